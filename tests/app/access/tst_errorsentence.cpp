// The sentence shown for a failure: each family's own sentence, one per file-system code, a full disk
// however the engine or the files report it, a generic one for anything else, never the failure's own description, and
// none for a cancellation.
#include "app/access/ErrorSentence.h"
#include "core/model/SnippetRecord.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/sqlite/SqlConnection.h"

#include <sqlcipher/sqlite3.h>

#include <QSet>
#include <QTest>

#include <cerrno>
#include <stdexcept>

using namespace lumetra;

class TestErrorSentence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The row's tag also selects the failure that sentences() builds, so a new row needs a branch
    // there. Without one it falls through to the plain int at the end of the chain.
    void sentences_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::newRow("storage") << "Another copy of Lumetra is using this clipboard history. Quit that copy and "
                                    "try again.";
        QTest::newRow("authentication") << "Your identity couldn’t be verified. Try again.";
        QTest::newRow("no such item") << "The item doesn’t exist.";
        QTest::newRow("corrupt file") << "The file couldn’t be opened because it isn’t in the correct format.";
        // The quoted name is the one handed to shortcutConflict(), the only text from a failure
        // that a sentence in this table repeats.
        QTest::newRow("shortcut conflict") << "This shortcut is assigned to “Greeting”. Choose another combination.";
        QTest::newRow("decoding") << "The data couldn’t be read because it isn’t in the correct format.";
        // A full disk, however it is reported, says so; another engine failure does not.
        const QString full = QStringLiteral("The file couldn’t be saved because there isn’t enough space.");
        QTest::newRow("database full") << full;
        // This row and "other engine failure" share SQLITE_IOERR_WRITE and the same message. Only
        // the system error differs, EDQUOT against EIO, so the result code alone cannot tell a
        // full disk.
        QTest::newRow("quota exceeded on write") << full;
        QTest::newRow("file out of space") << full;
        // Counts as a full disk like the three rows before it, but keeps the longer sentence of
        // its own family.
        QTest::newRow("storage out of space")
            << "Lumetra couldn’t open your clipboard history because the disk is full. Free up some space and try "
               "again. Your saved data has been preserved.";
        QTest::newRow("other engine failure") << "The operation couldn’t be completed.";
        // A foreign failure's text may carry anything: it is never shown.
        QTest::newRow("anything else") << "The operation couldn’t be completed.";
        QTest::newRow("not even an exception") << "The operation couldn’t be completed.";
    }
    void sentences()
    {
        QFETCH(QString, expected);
        const QByteArray tag = QTest::currentDataTag();
        // The failures have unrelated types and meet only as std::exception_ptr, hence one chain
        // over the tag. Texts passed in here, such as "id 42" or "disk I/O error", are missing
        // from the expected sentences, so the exact comparison below also shows that they do not
        // leak.
        const std::exception_ptr failure =
            tag == "storage" ? std::make_exception_ptr(ClipboardStorageError::inUse())
            : tag == "authentication"
                ? std::make_exception_ptr(ItemAuthenticationError(ItemAuthenticationError::Case::failed))
            : tag == "no such item"      ? std::make_exception_ptr(FileError(FileErrorCode::fileNoSuchFile, "id 42"))
            : tag == "corrupt file"      ? std::make_exception_ptr(FileError(FileErrorCode::fileReadCorruptFile))
            : tag == "shortcut conflict" ? std::make_exception_ptr(SnippetSaveError::shortcutConflict("Greeting"))
            : tag == "decoding"      ? std::make_exception_ptr(DecodingError(DecodingError::Kind::dataCorrupted, "x"))
            : tag == "database full" ? std::make_exception_ptr(SqlError(SQLITE_FULL, "database or disk is full"))
            : tag == "quota exceeded on write"
                ? std::make_exception_ptr(SqlError(SQLITE_IOERR_WRITE, "disk I/O error", EDQUOT))
            : tag == "file out of space"    ? std::make_exception_ptr(FileError(FileErrorCode::fileWriteOutOfSpace))
            : tag == "storage out of space" ? std::make_exception_ptr(ClipboardStorageError::outOfSpace())
            : tag == "other engine failure"
                ? std::make_exception_ptr(SqlError(SQLITE_IOERR_WRITE, "disk I/O error", EIO))
            : tag == "anything else" ? std::make_exception_ptr(std::runtime_error("content: hunter2"))
                                     : std::make_exception_ptr(42);
        QVERIFY(!isCancellation(failure));
        QCOMPARE(errorSentence(failure), std::optional(expected));
        // The expectation comes from the tag: "database full", "quota exceeded on write" and the
        // two "out of space" rows must be recognised, the others must not. A new tag with one of
        // these words in it is expected to mean a full disk as well.
        QCOMPARE(isOutOfSpace(failure), tag.contains("full") || tag.contains("out of space") || tag.contains("quota"));
    }

    void cancellationsAreNeverShown()
    {
        // A cancellation arrives in two forms, as its own exception type and as a file error code,
        // and both have to be recognised.
        for (const std::exception_ptr &failure : {std::make_exception_ptr(OperationCancelled()),
                                                  std::make_exception_ptr(FileError(FileErrorCode::userCancelled))}) {
            QVERIFY(isCancellation(failure));
            QCOMPARE(errorSentence(failure), std::nullopt);
        }
        // A null pointer holds no failure: it is not a cancellation, and still there is nothing to
        // show.
        QVERIFY(!isCancellation(nullptr));
        QCOMPARE(errorSentence(nullptr), std::nullopt);
    }

    // Every code has a sentence of its own, none of them the log description.
    void everyFileCodeHasItsOwnSentence()
    {
        QSet<QString> seen;
        // Relies on the codes running from 0 without gaps up to userCancelled; a code placed after
        // it would not be checked. userCancelled itself is included, as fileErrorSentence() has
        // words for it even though errorSentence() gives none.
        for (int code = 0; code <= int(FileErrorCode::userCancelled); ++code) {
            const QString sentence = fileErrorSentence(FileErrorCode(code));
            QVERIFY2(sentence.endsWith(QLatin1Char('.')), qPrintable(sentence));
            QVERIFY(!sentence.contains(fileErrorCodeName(FileErrorCode(code))));
            // The set turns a sentence shared by two codes into a failure that prints the
            // sentence.
            QVERIFY2(!seen.contains(sentence), qPrintable(sentence));
            seen.insert(sentence);
        }
    }
};

QTEST_MAIN(TestErrorSentence)
#include "tst_errorsentence.moc"
