/*
 * Shows an entry's first item either as a prepared file or as a symbol with text, one of the two
 * at a time. setContent() stores the entry, redraws through refresh() and, while the widget is
 * visible, gives the keyed task the first item's preview; showEvent() does so for content set
 * while hidden. load() then waits for the worker pool, stores the preview and its file together in
 * m_loaded and refreshes again. readyFile() compares that pair with the current preview, so a file
 * of earlier content is not drawn for new content.
 */
#include "app/editor/ClipboardEditorPreview.h"

#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/detail/SnippetFileSummary.h"
#include "app/tasks/RunBlocking.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "core/history/ClipboardOutputPreparation.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int previewSymbolPixels = 34;
// Used twice: limitedText() cuts the text to this many lines, and restyle() caps the label's
// height at the same count, because word wrap can turn one long line into several.
constexpr int previewTextLines = 4;

} // namespace

// Members initialise in the order of their declaration. m_lifetime reads the member m_services,
// because the parameter has been moved from by then, and m_load takes its token from m_lifetime.
// Reordering these fields in the header would break this.
ClipboardEditorPreview::ClipboardEditorPreview(ClipboardDetailServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_lifetime(m_services.lifetime),
      m_load(m_lifetime.token(), [this](CancellationToken token) { return load(token); })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    m_quickLook = new EmbeddedQuickLookPreview(*m_services.pool, m_lifetime.token(), this, m_services.scopedAccess);
    m_quickLook->hide();
    layout->addWidget(m_quickLook, 1);

    m_placeholder = new QWidget(this);
    auto *placeholderLayout = new QVBoxLayout(m_placeholder);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);
    placeholderLayout->setSpacing(12);
    placeholderLayout->addStretch(1);
    m_symbol = new QLabel(m_placeholder);
    m_symbol->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(m_symbol);
    m_text = new QLabel(m_placeholder);
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_text->setWordWrap(true);
    // Copied text may contain markup; as plain text it is shown literally instead of being
    // rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    placeholderLayout->addWidget(m_text);
    placeholderLayout->addStretch(1);
    // Same stretch as the file view: whichever of the two is visible takes the free height.
    layout->addWidget(m_placeholder, 1);

    m_summary = new SnippetFileSummary(*m_services.pool, m_lifetime.token(), m_services.linkedFileStatus, this);
    layout->addWidget(m_summary);

    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setWordWrap(true);
    layout->addWidget(m_caption);

    // Both calls write to the widgets made above, so they come last. Without content, refresh()
    // shows the placeholder with an empty text.
    restyle();
    refresh();
}

ClipboardEditorPreview::~ClipboardEditorPreview()
{
    // Stopped while the members that load() uses still exist.
    m_load.stop();
    m_lifetime.cancel();
}

void ClipboardEditorPreview::setContent(const ClipboardEntryDetails &content)
{
    if (m_content && *m_content == content)
        return;
    m_content = content;
    m_summary->setContent(content);
    // A stored file of another preview leaves the screen now, before the next load starts.
    refresh();
    // A hidden view just remembers its content, so stepping through entries without showing them
    // prepares no files.
    if (isVisible())
        m_load.setKey(currentPreview());
}

ClipboardItemPreview ClipboardEditorPreview::currentPreview() const
{
    return m_content ? m_content->preview.primaryItem() : ClipboardItemPreview::unavailable();
}

std::shared_ptr<ClipboardPreparedFile> ClipboardEditorPreview::readyFile() const
{
    // After a change of content the old pair stays in m_loaded until the next load() resets it;
    // this comparison keeps its file off the screen meanwhile.
    if (!m_loaded || !(m_loaded->first == currentPreview()))
        return nullptr;
    return m_loaded->second;
}

bool ClipboardEditorPreview::showsFile() const
{
    // isHidden() reports an explicit hide(), so the answer does not depend on whether the parent
    // window is on screen.
    return !m_quickLook->isHidden() && m_quickLook->file() != nullptr;
}

QString ClipboardEditorPreview::shownText() const
{
    return m_placeholder->isHidden() ? QString() : m_text->text();
}

QString ClipboardEditorPreview::captionText() const
{
    return m_caption->text();
}

QString ClipboardEditorPreview::limitedText(const QString &text)
{
    // Five lines "a" to "e" split into five parts and are cut to "a" to "d". An empty text splits
    // into one empty part and comes back empty.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > previewTextLines)
        lines.resize(previewTextLines);
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> ClipboardEditorPreview::load(CancellationToken token)
{
    // The widget may be destroyed during the wait below, so members are touched afterwards only if
    // this pointer is still set.
    const QPointer<ClipboardEditorPreview> self(this);
    m_loaded.reset();
    refresh();
    // A copy, because the content may change during the wait and the file has to be stored under
    // the preview it was made for.
    const ClipboardItemPreview preview = currentPreview();
    std::shared_ptr<ClipboardPreparedFile> file;
    try {
        // Runs on a worker thread, so it captures copies of the function and the preview, and not
        // the widget.
        const auto prepare = [prepareFile = m_services.prepareFile, preview](std::stop_token stop) {
            return prepareFile(preview, stop);
        };
        file = co_await runBlocking(*m_services.pool, token, prepare);
    } catch (...) {
        // A preview without a file (plain text, unavailable, unreadable data) keeps the symbol and
        // the text; a cancelled load stores nothing.
        co_return;
    }
    if (!self || token.isCancelled())
        co_return;
    m_loaded = std::make_pair(preview, std::move(file));
    // The view is updated before the signal, so a receiver already finds the file shown.
    refresh();
    Q_EMIT fileLoaded();
}

void ClipboardEditorPreview::refresh()
{
    if (std::shared_ptr<ClipboardPreparedFile> file = readyFile()) {
        // Shown first, so that the file is drawn for the view's own size.
        m_placeholder->hide();
        m_quickLook->show();
        m_quickLook->setFile(std::move(file));
    } else {
        m_quickLook->takeDown();
        m_quickLook->hide();
        m_placeholder->show();
    }
    m_text->setText(m_content ? limitedText(m_content->preview.textRepresentation) : QString());
    const bool snippet = m_content && m_content->snippetRecord().has_value();
    m_caption->setText(
        snippet ? strings::text("This content is preserved as saved. You can change its name and settings here.")
                : strings::text("The copied content is preserved. You can change its security setting here."));
}

void ClipboardEditorPreview::restyle()
{
    const QColor secondary = panel::secondaryLabelColor(palette());
    m_symbol->setPixmap(
        panel::symbolPixmap(QStringLiteral("doc.richtext"), previewSymbolPixels, secondary, devicePixelRatioF()));
    QFont text = panel::styleFont(panel::TextStyle::body);
    m_text->setFont(text);
    // With a line spacing of 16 the limit is 16 * 4 + 2 = 66 pixels.
    m_text->setMaximumHeight(QFontMetrics(text).lineSpacing() * previewTextLines + 2);
    m_caption->setFont(panel::styleFont(panel::TextStyle::caption));
    // Changes the label's own palette; setting one on this widget would send a PaletteChange back
    // to changeEvent() and so to restyle().
    QPalette colours = m_caption->palette();
    colours.setColor(QPalette::WindowText, secondary);
    m_caption->setPalette(colours);
}

void ClipboardEditorPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_load.setKey(currentPreview());
}

void ClipboardEditorPreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_load.stop();
}

void ClipboardEditorPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol is a pixmap drawn in a fixed colour, so it does not follow a new palette by
    // itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

} // namespace lumetra
