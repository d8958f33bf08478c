// Rich-text previews read through the codec: the refused kinds, undecodable bytes, and RTF and
// flat RTFD read into a shared document.
#include "core/model/ClipboardPreview.h"
#include "platform/richtext/RichText.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <optional>

using namespace lumetra;
using lumetra::test::LogCapture;

namespace {

// The messages logged since the test began.
QList<LogCapture::Message> richTextPreviewCaptured()
{
    return LogCapture::collected();
}

// The text of every run of the document that is written bold, in order.
QStringList boldRuns(const QTextDocument &document)
{
    QStringList runs;
    // Walks block by block, then fragment by fragment. A fragment is a stretch of text sharing one
    // character format, so an empty block adds nothing, and bold text broken by another format
    // change gives several entries.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Any weight from Bold upward counts, so heavier faces are listed too. Trimming drops
            // spaces that a reader may place on either side of the format change.
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontWeight() >= QFont::Bold)
                runs.append(fragment.text().trimmed());
        }
    }
    return runs;
}

} // namespace

// Each test function reads bytes through ClipboardRichTextPreview::make() and then checks both the
// returned optional and the log, since a refusal shows up as an empty result plus one critical
// message.
class TestRichTextPreview : public QObject {
    Q_OBJECT

    std::optional<LogCapture::Scope> m_log;

private Q_SLOTS:
    // Qt Test runs this before every data row as well as every plain test function, so the message
    // counts below start afresh for each row.
    void init()
    {
        m_log.emplace();
        QLoggingCategory::setFilterRules(QStringLiteral("com.lumetra.mac.*=true"));
    }

    // Runs even when a check has failed and returned early, so neither the capture nor the filter
    // rules carry over to the next row.
    void cleanup()
    {
        m_log.reset();
        // An empty rule string drops the rules set in init().
        QLoggingCategory::setFilterRules(QString());
    }

    void refusedKinds_data()
    {
        // Column names and types must match the QFETCH calls in refusedKinds(), which are resolved
        // at run time.
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("html") << ClipboardPreviewKind::html << "Unsupported rich text content type html";
        QTest::newRow("plainText") << ClipboardPreviewKind::plainText << "Unsupported rich text content type plainText";
        QTest::newRow("png") << ClipboardPreviewKind::png << "Unsupported rich text content type png";
        QTest::newRow("unknown") << ClipboardPreviewKind::unknown << "Unsupported rich text content type unknown";
    }

    void refusedKinds()
    {
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(QString, message);
        // Bytes that read fine as RTF: only the kind is refused.
        QVERIFY(!ClipboardRichTextPreview::make("{\\rtf1 fine}", kind));
        // Exactly one message: a second report of the same refusal would fail here as surely as a
        // silent one.
        QCOMPARE(richTextPreviewCaptured().size(), 1);
        QCOMPARE(richTextPreviewCaptured().at(0).type, QtCriticalMsg);
        QCOMPARE(richTextPreviewCaptured().at(0).category, QStringLiteral("com.lumetra.mac.app"));
        QCOMPARE(richTextPreviewCaptured().at(0).text, message);
    }

    void undecodableBytes_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain text as rtf") << ClipboardPreviewKind::rtf << QByteArray("just words");
        // No bytes at all is a decoding failure, not an empty preview.
        QTest::newRow("empty rtf") << ClipboardPreviewKind::rtf << QByteArray();
        QTest::newRow("plain text as rtfd") << ClipboardPreviewKind::rtfd << QByteArray("just words");
        // Valid RTF, but not a flat RTFD container: the kind decides which format is expected,
        // with no fallback to the other.
        QTest::newRow("rtf as rtfd") << ClipboardPreviewKind::rtfd << QByteArray("{\\rtf1 fine}");
    }

    void undecodableBytes()
    {
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(QByteArray, bytes);
        QVERIFY(!ClipboardRichTextPreview::make(bytes, kind));
        QCOMPARE(richTextPreviewCaptured().size(), 1);
        QCOMPARE(richTextPreviewCaptured().at(0).type, QtCriticalMsg);
        QCOMPARE(richTextPreviewCaptured().at(0).category, QStringLiteral("com.lumetra.mac.app"));
        // Only the prefix is compared, because the rest depends on the decoding error; on failure
        // the whole message is printed.
        QVERIFY2(
            richTextPreviewCaptured().at(0).text.startsWith(QStringLiteral("Rich text preview could not be decoded: ")),
            qPrintable(richTextPreviewCaptured().at(0).text));
        // The description of the error follows; the bytes themselves are never logged.
        QVERIFY(richTextPreviewCaptured().at(0).text.size() >
                QStringLiteral("Rich text preview could not be decoded: ").size());
        // The empty row is skipped because every string contains the empty string, which would
        // make this check fail whatever was logged.
        if (!bytes.isEmpty())
            QVERIFY(!richTextPreviewCaptured().at(0).text.contains(QString::fromUtf8(bytes)));
    }

    void rtfIsRead()
    {
        // The space before \b is text, while the one after it merely ends the control word. The
        // result is therefore "Hello world" with a single space, and only "world" is bold.
        const QByteArray bytes("{\\rtf1\\ansi Hello \\b world\\b0}");
        const auto preview = ClipboardRichTextPreview::make(bytes, ClipboardPreviewKind::rtf);
        QVERIFY(preview);
        // A successful read logs nothing in the captured categories.
        QVERIFY(richTextPreviewCaptured().isEmpty());
        QCOMPARE(preview->contentType, ClipboardPreviewKind::rtf);
        QCOMPARE(preview->fileItem, PreviewFile(bytes, QStringLiteral("rtf")));
        QVERIFY(preview->fileItem.filename.endsWith(QStringLiteral(".rtf")));
        QCOMPARE(preview->attributedString.plainText().trimmed(), QStringLiteral("Hello world"));
        // The document keeps the attributes, not only the characters.
        QCOMPARE(boldRuns(*preview->attributedString.clone()), QStringList{QStringLiteral("world")});
        // Wrapping the preview in the general item type must preserve its text and its kind.
        QCOMPARE(ClipboardItemPreview::richText(*preview).text()->trimmed(), QStringLiteral("Hello world"));
        QCOMPARE(ClipboardItemPreview::richText(*preview).kind(), ClipboardPreviewKind::rtf);
        // Read again, the same bytes give an equal preview; other bytes do not.
        QCOMPARE(ClipboardRichTextPreview::make(bytes, ClipboardPreviewKind::rtf), preview);
        QVERIFY(ClipboardRichTextPreview::make("{\\rtf1\\ansi Hello}", ClipboardPreviewKind::rtf) != preview);
    }

    void flatRtfdIsRead()
    {
        // The container is built in memory and written by the richtext module, so this is a round
        // trip: a failure below can come from the writer as well as from the reader.
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("inside a "));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText(QStringLiteral("container"), bold);
        const QByteArray bytes = richtext::writeDocument(document, richtext::DocumentType::rtfd);

        const auto preview = ClipboardRichTextPreview::make(bytes, ClipboardPreviewKind::rtfd);
        QVERIFY(preview);
        QVERIFY(richTextPreviewCaptured().isEmpty());
        QCOMPARE(preview->contentType, ClipboardPreviewKind::rtfd);
        QCOMPARE(preview->fileItem, PreviewFile(bytes, QStringLiteral("rtfd")));
        QVERIFY(preview->fileItem.filename.endsWith(QStringLiteral(".rtfd")));
        QCOMPARE(preview->attributedString.plainText().trimmed(), QStringLiteral("inside a container"));
        // Kept in a local so that the cloned document outlives both checks that read it.
        const auto copy = preview->attributedString.clone();
        QCOMPARE(copy->toPlainText().trimmed(), QStringLiteral("inside a container"));
        // The plain words come first in the document, so a bold format spread over the whole text
        // would show up here as a different run.
        QCOMPARE(boldRuns(*copy), QStringList{QStringLiteral("container")});
        QCOMPARE(ClipboardItemPreview::richText(*preview).kind(), ClipboardPreviewKind::rtfd);
    }
};

QTEST_MAIN(TestRichTextPreview)
#include "tst_richtextpreview.moc"
