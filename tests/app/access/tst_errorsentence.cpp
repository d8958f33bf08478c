// The sentence shown for a failure: each family's own sentence, one per file-system code, a
// generic one for anything else, never the failure's own description, and none for a cancellation.
#include "app/access/ErrorSentence.h"
#include "core/model/SnippetRecord.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/ItemAuthenticationRequest.h"

#include <QSet>
#include <QTest>

#include <stdexcept>

using namespace lumetra;

class TestErrorSentence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sentences_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::newRow("storage") << "Another copy of Lumetra is using this clipboard history. Quit that copy and "
                                    "try again.";
        QTest::newRow("authentication") << "Your identity couldn’t be verified. Try again.";
        QTest::newRow("no such item") << "The item doesn’t exist.";
        QTest::newRow("corrupt file") << "The file couldn’t be opened because it isn’t in the correct format.";
        QTest::newRow("shortcut conflict") << "This shortcut is assigned to “Greeting”. Choose another combination.";
        QTest::newRow("decoding") << "The data couldn’t be read because it isn’t in the correct format.";
        // A foreign failure's text may carry anything: it is never shown.
        QTest::newRow("anything else") << "The operation couldn’t be completed.";
        QTest::newRow("not even an exception") << "The operation couldn’t be completed.";
    }
    void sentences()
    {
        QFETCH(QString, expected);
        const QByteArray tag = QTest::currentDataTag();
        const std::exception_ptr failure =
            tag == "storage" ? std::make_exception_ptr(ClipboardStorageError::inUse())
            : tag == "authentication"
                ? std::make_exception_ptr(ItemAuthenticationError(ItemAuthenticationError::Case::failed))
            : tag == "no such item"      ? std::make_exception_ptr(FileError(FileErrorCode::fileNoSuchFile, "id 42"))
            : tag == "corrupt file"      ? std::make_exception_ptr(FileError(FileErrorCode::fileReadCorruptFile))
            : tag == "shortcut conflict" ? std::make_exception_ptr(SnippetSaveError::shortcutConflict("Greeting"))
            : tag == "decoding"      ? std::make_exception_ptr(DecodingError(DecodingError::Kind::dataCorrupted, "x"))
            : tag == "anything else" ? std::make_exception_ptr(std::runtime_error("content: hunter2"))
                                     : std::make_exception_ptr(42);
        QVERIFY(!isCancellation(failure));
        QCOMPARE(errorSentence(failure), std::optional(expected));
    }

    void cancellationsAreNeverShown()
    {
        for (const std::exception_ptr &failure : {std::make_exception_ptr(OperationCancelled()),
                                                  std::make_exception_ptr(FileError(FileErrorCode::userCancelled))}) {
            QVERIFY(isCancellation(failure));
            QCOMPARE(errorSentence(failure), std::nullopt);
        }
        QVERIFY(!isCancellation(nullptr));
        QCOMPARE(errorSentence(nullptr), std::nullopt);
    }

    // Every code has a sentence of its own, none of them the log description.
    void everyFileCodeHasItsOwnSentence()
    {
        QSet<QString> seen;
        for (int code = 0; code <= int(FileErrorCode::userCancelled); ++code) {
            const QString sentence = fileErrorSentence(FileErrorCode(code));
            QVERIFY2(sentence.endsWith(QLatin1Char('.')), qPrintable(sentence));
            QVERIFY(!sentence.contains(fileErrorCodeName(FileErrorCode(code))));
            QVERIFY2(!seen.contains(sentence), qPrintable(sentence));
            seen.insert(sentence);
        }
    }
};

QTEST_MAIN(TestErrorSentence)
#include "tst_errorsentence.moc"
