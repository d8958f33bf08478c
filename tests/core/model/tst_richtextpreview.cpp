// Rich-text previews read through the codec: the refused kinds, undecodable bytes, and RTF and
// flat RTFD read into a shared document.
// Until the codec is merged these tests compile as skips (LUMETRA_RICHTEXT_CODEC_MISSING).
#include "core/model/ClipboardPreview.h"
#include "platform/richtext/RichText.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

using namespace lumetra;

Q_DECLARE_METATYPE(lumetra::ClipboardPreviewKind)

class TestRichTextPreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusedKinds_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("html") << ClipboardPreviewKind::html << "Unsupported rich text content type html";
        QTest::newRow("plainText") << ClipboardPreviewKind::plainText << "Unsupported rich text content type plainText";
        QTest::newRow("png") << ClipboardPreviewKind::png << "Unsupported rich text content type png";
    }

    void refusedKinds()
    {
#ifdef LUMETRA_RICHTEXT_CODEC_MISSING
        QSKIP("rich-text codec not yet merged");
#else
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(QString, message);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
        QCOMPARE(ClipboardRichTextPreview::make("{\\rtf1 fine}", kind), std::nullopt);
#endif
    }

    void undecodableBytes_data()
    {
        QTest::addColumn<ClipboardPreviewKind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain text as rtf") << ClipboardPreviewKind::rtf << QByteArray("just words");
        QTest::newRow("empty rtf") << ClipboardPreviewKind::rtf << QByteArray();
        QTest::newRow("plain text as rtfd") << ClipboardPreviewKind::rtfd << QByteArray("just words");
    }

    void undecodableBytes()
    {
#ifdef LUMETRA_RICHTEXT_CODEC_MISSING
        QSKIP("rich-text codec not yet merged");
#else
        QFETCH(ClipboardPreviewKind, kind);
        QFETCH(QByteArray, bytes);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Rich text preview could not be decoded: ")));
        QCOMPARE(ClipboardRichTextPreview::make(bytes, kind), std::nullopt);
#endif
    }

    void rtfIsRead()
    {
#ifdef LUMETRA_RICHTEXT_CODEC_MISSING
        QSKIP("rich-text codec not yet merged");
#else
        const QByteArray bytes("{\\rtf1\\ansi Hello \\b world\\b0}");
        const auto preview = ClipboardRichTextPreview::make(bytes, ClipboardPreviewKind::rtf);
        QVERIFY(preview);
        QCOMPARE(preview->contentType, ClipboardPreviewKind::rtf);
        QCOMPARE(preview->fileItem, PreviewFile(bytes, QStringLiteral("rtf")));
        QCOMPARE(preview->attributedString.plainText().trimmed(), QStringLiteral("Hello world"));
        QCOMPARE(ClipboardItemPreview::richText(*preview).text()->trimmed(), QStringLiteral("Hello world"));
        // Read again, the same bytes give an equal preview.
        QCOMPARE(ClipboardRichTextPreview::make(bytes, ClipboardPreviewKind::rtf), preview);
#endif
    }

    void flatRtfdIsRead()
    {
#ifdef LUMETRA_RICHTEXT_CODEC_MISSING
        QSKIP("rich-text codec not yet merged");
#else
        QTextDocument document;
        document.setPlainText(QStringLiteral("inside a container"));
        const QByteArray bytes = richtext::writeDocument(document, richtext::DocumentType::rtfd);
        const auto preview = ClipboardRichTextPreview::make(bytes, ClipboardPreviewKind::rtfd);
        QVERIFY(preview);
        QCOMPARE(preview->contentType, ClipboardPreviewKind::rtfd);
        QVERIFY(preview->fileItem.filename.endsWith(QStringLiteral(".rtfd")));
        QCOMPARE(preview->attributedString.plainText().trimmed(), QStringLiteral("inside a container"));
        QCOMPARE(preview->attributedString.clone()->toPlainText().trimmed(), QStringLiteral("inside a container"));
#endif
    }
};

QTEST_MAIN(TestRichTextPreview)
#include "tst_richtextpreview.moc"
