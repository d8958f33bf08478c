// Rich-text previews read through the codec: the refused kinds, undecodable bytes, and RTF and
// flat RTFD read into a shared document.
#include "core/model/ClipboardPreview.h"
#include "platform/richtext/RichText.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

using namespace lumetra;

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
    }

    void rtfIsRead()
    {
    }

    void flatRtfdIsRead()
    {
    }
};

QTEST_MAIN(TestRichTextPreview)
#include "tst_richtextpreview.moc"
