/*
 * Builds sample text previews and link cards, puts each in a padded frame of fixed size and hands
 * the frame to `save`. The two text previews use the data worker pool and come with a check that
 * waits for a first applied render, while the link cards come with none. Results are gathered
 * without stopping, so the remaining previews are still captured after one fails.
 */
#include "DetailPreviews.h"

#include "app/detail/ClipboardLinkPreview.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/PanelStyle.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// A document as it comes from a word processor made for a white page.
SharedRichTextDocument richSample()
{
    // The cursor edits the document through a plain pointer while the unique pointer owns it, so
    // all text must be inserted before ownership moves into the shared document at the end. Line
    // feeds in the inserted text start new paragraphs, which gives four here.
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    QTextCharFormat heading;
    // The heading is sized in pixels and the fine print below in points, so the sample covers both
    // ways a document can state a font size.
    heading.setProperty(QTextFormat::FontPixelSize, 22);
    heading.setFontWeight(QFont::Bold);
    heading.setForeground(QColor(0x1f, 0x2a, 0x44));
    cursor.insertText(QStringLiteral("Release notes\n"), heading);
    QTextCharFormat black;
    black.setForeground(QColor(Qt::black));
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    QTextCharFormat pale;
    pale.setForeground(QColor(0xdd, 0xdd, 0xdd));
    QTextCharFormat highlight;
    highlight.setForeground(QColor(Qt::black));
    highlight.setBackground(QColor(Qt::yellow));
    QTextCharFormat small;
    small.setFontPointSize(7);
    small.setForeground(QColor(0x55, 0x55, 0x55));
    // This format sets no foreground, unlike the runs around it, so the link's colour is left to
    // whatever renders it.
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://lumetra.example/notes"));
    cursor.insertText(QStringLiteral("Black text written for a white page, "), black);
    cursor.insertText(QStringLiteral("a warning in pure red, "), red);
    cursor.insertText(QStringLiteral("pale grey made for a dark page"), pale);
    cursor.insertText(QStringLiteral(" and "), black);
    cursor.insertText(QStringLiteral("a highlighted phrase"), highlight);
    cursor.insertText(QStringLiteral(".\n"), black);
    cursor.insertText(QStringLiteral("Fine print set in seven points grows to the body size.\n"), small);
    cursor.insertText(QStringLiteral("Read more in the "), black);
    cursor.insertText(QStringLiteral("full notes"), link);
    cursor.insertText(QStringLiteral("."), black);
    return SharedRichTextDocument(std::move(document));
}

// Returns a parentless frame for the caller to pass on. Adding the content to the layout makes it
// a child of the frame, so deleting the frame deletes both. The margins take 16 pixels from each
// side: a 440 by 260 frame leaves 408 by 228 for the content.
QWidget *framed(QWidget *content, QSize size)
{
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    frame->setAutoFillBackground(true);
    frame->resize(size);
    frame->setFixedSize(size);
    return frame;
}

} // namespace

bool captureDetailPreviews(WorkerPools &pools, const SavePreview &save)
{
    bool saved = true;
    {
        auto *preview = new ClipboardTextPreview(pools.data);
        preview->setInset(QSizeF(8, 8));
        preview->setContent(ClipboardTextPreviewContent::attributedText(richSample(), true));
        // The check below keeps this plain pointer, which is valid only until `save` deletes the
        // frame and the preview in it.
        ClipboardPreviewTextView *view = preview->textView();
        saved &= save(framed(preview, QSize(440, 260)), QStringLiteral("detail-rich-text"),
                      [view] { return view->appliedRenderCount() > 0; });
    }
    {
        auto *preview = new ClipboardTextPreview(pools.data);
        const QString code = QStringLiteral("$ git log --oneline -3\n"
                                            "8bae8e0 Link card: titles and fallbacks\n"
                                            "5125a6c Text preview: worker renders\n"
                                            "0027072 Legible rich-text previews\n"
                                            "$ ls -l\n"
                                            "drwxr-xr-x  5 user user 4096 src\n"
                                            "-rw-r--r--  1 user user  812 README.md");
        // The text colour is worked out here from the palette the preview has at this moment, so
        // the palette for the capture must be in place before this function runs.
        preview->setContent(ClipboardTextPreviewContent::plainText(code, panel::primaryLabelColor(preview->palette()),
                                                                   ClipboardFontDesign::monospaced));
        ClipboardPreviewTextView *view = preview->textView();
        saved &= save(framed(preview, QSize(440, 220)), QStringLiteral("detail-plain-monospaced"),
                      [view] { return view->appliedRenderCount() > 0; });
    }
    // An empty function is passed as the check, so `save` has to test it before calling; invoking
    // an empty `std::function` throws. The address has an escaped space and a long last part to
    // exercise the card's path text.
    saved &= save(
        framed(new ClipboardLinkPreview(QUrl(QStringLiteral("https://lumetra.example/guides/getting%20started/"
                                                            "keyboard-shortcuts-and-snippets-for-everyday-work.html"))),
               QSize(440, 300)),
        QStringLiteral("detail-link-with-path"), {});
    // The path here is just the root slash, which is the case the card has to treat as having no
    // path worth showing.
    saved &= save(framed(new ClipboardLinkPreview(QUrl(QStringLiteral("https://lumetra.example/"))), QSize(440, 260)),
                  QStringLiteral("detail-link-without-path"), {});
    return saved;
}

} // namespace lumetra
