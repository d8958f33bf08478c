/*
 * Shows a local file as an image, PDF pages, text, HTML, a folder listing or a card with its name
 * and icon. setFile starts scoped access and a load on the worker pool; apply then fills the
 * matching page of a stack and setShown announces it. After a resize, images are decoded and PDF
 * pages rendered again, each under a cancellation token. Changing the file goes through
 * showNothing, which replaces both token sources, so results that arrive late are dropped. The
 * work handed to the pool captures no widget.
 */
#include "app/detail/EmbeddedQuickLookPreview.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/files/Bookmark.h"
#include "platform/richtext/DisplayBounds.h"
#include "platform/richtext/RichText.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

namespace lumetra {

namespace quicklook {

// An image already decoded at the view's size, centred; drawn smaller while a larger view waits for
// its new decode.
class ImageView : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(QImage image)
    {
        m_image = std::move(image);
        update();
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal dpr = devicePixelRatioF();
        // Image pixels are device pixels, so they are divided by the ratio: 800 by 600 at ratio 2
        // is drawn 400 by 300. A larger image is shrunk into the view, here to 200 by 150 in a 200
        // by 200 view, but a smaller one is not enlarged.
        QSizeF shown = QSizeF(m_image.size()) / dpr;
        if (shown.width() > width() || shown.height() > height())
            shown = shown.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The pages of a PDF one below the other at the width of the view. Pages not rendered yet are
// blank paper; a page rendered at another width is drawn scaled until its new rendering comes.
class PdfPagesView : public QWidget {
public:
    static constexpr int margin = 12;
    static constexpr int spacing = 12;

    using QWidget::QWidget;

    void setPages(QList<QSizeF> sizes)
    {
        // Renderings are kept by page index, so those of the previous document must go with its
        // sizes.
        m_sizes = std::move(sizes);
        m_images.clear();
        relayout();
    }
    void clear() { setPages({}); }
    int pageCount() const { return m_sizes.size(); }
    int renderedCount() const { return int(m_images.size()); }

    // The width pages are drawn at, in logical pixels.
    int pageWidth() const { return std::max(1, width() - 2 * margin); }
    int pageDeviceWidth() const { return int(std::lround(pageWidth() * devicePixelRatioF())); }

    QRect pageRect(int page) const
    {
        // Each page's height follows its own proportions, so the position has to be summed from
        // the pages above. `page` must be a valid index.
        int y = margin;
        for (int i = 0; i < page; ++i)
            y += pageHeight(i) + spacing;
        return {margin, y, pageWidth(), pageHeight(page)};
    }

    // The pages that meet the band [top, top + height), and one more below.
    QList<int> pagesIn(int top, int height) const
    {
        QList<int> pages;
        int y = margin;
        for (int page = 0; page < m_sizes.size(); ++page) {
            const int bottom = y + pageHeight(page);
            // With pages 100 high, page 0 spans 12 to 112, page 1 124 to 224, and page 2 starts at
            // 236. A band from 0 to 130 takes 0 and 1 here, and 2 as the extra one, which is then
            // requested before it is scrolled to.
            if (bottom >= top && y <= top + height)
                pages.append(page);
            else if (y > top + height) {
                pages.append(page);
                break;
            }
            y = bottom + spacing;
        }
        return pages;
    }

    // An image of another width counts as missing, so a resize or a change of pixel ratio asks for
    // the page again while the old one is still drawn.
    bool needsRendering(int page) const
    {
        const auto found = m_images.find(page);
        return found == m_images.end() || found->second.width() != pageDeviceWidth();
    }

    void setPage(int page, QImage image)
    {
        if (page >= 0 && page < m_sizes.size() && !image.isNull()) {
            m_images[page] = std::move(image);
            update(pageRect(page));
        }
    }

    // Keeps only the renderings of pages near `pages`, so memory follows the view, not the file.
    void keepNear(const QList<int> &pages)
    {
        if (pages.isEmpty())
            return;
        // Two pages are kept on either side: with 4 to 6 asked for, 2 to 8 stay. Scrolling back a
        // little then needs no new rendering.
        const int first = pages.constFirst() - 2, last = pages.constLast() + 2;
        for (auto it = m_images.begin(); it != m_images.end();)
            it = it->first < first || it->first > last ? m_images.erase(it) : std::next(it);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            relayout();
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        int y = margin;
        for (int page = 0; page < m_sizes.size(); ++page) {
            const QRect rect(margin, y, pageWidth(), pageHeight(page));
            // QRect::bottom() is the last row inside the rectangle, so one is added to reach the
            // edge that pageRect counts from.
            y = rect.bottom() + 1 + spacing;
            if (!rect.intersects(event->rect()))
                continue;
            const auto found = m_images.find(page);
            if (found != m_images.end())
                painter.drawImage(rect, found->second);
            else
                painter.fillRect(rect, Qt::white);
            painter.setPen(panel::separatorColor(palette()));
            // The outline is drawn one pixel past the width and height given, so the rectangle is
            // reduced to keep it on the page.
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
    }

private:
    int pageHeight(int page) const
    {
        const QSizeF points = m_sizes[page];
        // A page of 600 by 800 points at a width of 300 is 400 high. At least one pixel remains
        // for very flat pages.
        return std::max(1, int(std::lround(pageWidth() * points.height() / points.width())));
    }

    void relayout()
    {
        int height = margin;
        for (int page = 0; page < m_sizes.size(); ++page)
            height += pageHeight(page) + spacing;
        // The sum ends with a spacing that no page follows, so the bottom margin takes its place.
        // It is set as the minimum height because the scroll area resizes this widget to its
        // viewport and scrolls once the minimum is larger.
        setMinimumHeight(m_sizes.isEmpty() ? 0 : height - spacing + margin);
        update();
    }

    QList<QSizeF> m_sizes;
    std::map<int, QImage> m_images;
};

// The fallback: the file type's icon, the name, and the size and kind below it.
class CardView : public QWidget {
public:
    explicit CardView(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(8);
        layout->addStretch(1);
        m_icon = new QLabel(this);
        m_icon->setAlignment(Qt::AlignCenter);
        m_name = new QLabel(this);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setAlignment(Qt::AlignCenter);
        m_name->setWordWrap(true);
        m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_details = new QLabel(this);
        m_details->setTextFormat(Qt::PlainText);
        m_details->setAlignment(Qt::AlignCenter);
        m_details->setWordWrap(true);
        for (QWidget *widget :
             {static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_details)})
            layout->addWidget(widget);
        layout->addStretch(1);
        restyle();
    }

    void setFacts(const CardFacts &facts)
    {
        m_facts = facts;
        m_name->setText(facts.name);
        QStringList details;
        if (!facts.sizeText.isEmpty())
            details.append(facts.sizeText);
        if (!facts.kindText.isEmpty())
            details.append(facts.kindText);
        m_details->setText(details.join(QStringLiteral(" \u00b7 ")));
        restyle();
    }
    QString title() const { return m_name->text(); }

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
            restyle();
    }

private:
    // Runs at construction, for new facts and on palette or font changes, since the label colours
    // and the drawn symbol are fixed when they are made and do not follow the palette.
    void restyle()
    {
        m_name->setFont(panel::styleFont(panel::TextStyle::headline));
        m_details->setFont(panel::styleFont(panel::TextStyle::callout));
        QPalette secondary = m_details->palette();
        secondary.setColor(QPalette::WindowText, panel::secondaryLabelColor(palette()));
        m_details->setPalette(secondary);
        constexpr int side = 64;
        QIcon icon;
        // The first name the icon theme knows wins, the specific one before the generic; with
        // neither, a folder or document symbol is drawn instead.
        for (const QString &name : {m_facts.iconName, m_facts.genericIconName}) {
            if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
                icon = QIcon::fromTheme(name);
                break;
            }
        }
        const qreal dpr = devicePixelRatioF();
        QPixmap pixmap = icon.isNull()
                             ? panel::symbolPixmap(m_facts.isFolder ? QStringLiteral("folder") : QStringLiteral("doc"),
                                                   side, panel::secondaryLabelColor(palette()), dpr)
                             : icon.pixmap(QSize(side, side), dpr);
        m_icon->setPixmap(pixmap);
    }

    CardFacts m_facts;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_details = nullptr;
};

// An HTML page for reading only: links are not followed, and nothing the page names is loaded
// (the document refuses every resource; this view refuses them too, so nothing falls back to the
// browser's own file loading).
class HtmlView : public QTextBrowser {
public:
    explicit HtmlView(QWidget *parent) : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
    }
    void setPage(std::unique_ptr<QTextDocument> document)
    {
        // The previous document has to outlive setDocument, because the browser still points to it
        // until the new one is in place. It is deleted when this function returns.
        std::unique_ptr<QTextDocument> previous = std::move(m_document);
        m_document = std::move(document);
        setDocument(m_document ? m_document.get() : new QTextDocument(this));
        // The margin belongs to the document, so every new page needs it set again. The call is
        // qualified because the parameter hides the method's name.
        QTextBrowser::document()->setDocumentMargin(kPageMargin);
    }
    // The page's text keeps off the edges of the view, as the folder page's list does.
    static constexpr int kPageMargin = 12;
    QVariant loadResource(int, const QUrl &) override { return {}; }

private:
    std::unique_ptr<QTextDocument> m_document;
};

} // namespace quicklook

namespace {

EmbeddedQuickLookPreview::ScopedAccess platformAccess()
{
    return {[](const QUrl &url) { return Bookmark::startAccessing(url.toLocalFile()); },
            [](const QUrl &url) { Bookmark::stopAccessing(url.toLocalFile()); }};
}

QLabel *secondaryLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(panel::styleFont(panel::TextStyle::callout));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, panel::secondaryLabelColor(parent->palette()));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

// m_load and m_render both start from m_lifetime's token but are replaced separately later. If
// `access` has no start callback, both callbacks come from the platform, so its stop is not used
// either.
EmbeddedQuickLookPreview::EmbeddedQuickLookPreview(WorkerPool &pool, const CancellationToken &parent,
                                                   QWidget *parentWidget, ScopedAccess access)
    : QWidget(parentWidget), m_pool(pool), m_lifetime(parent), m_load(m_lifetime.token()), m_render(m_lifetime.token()),
      m_access(access.start ? std::move(access) : platformAccess())
{
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_blank = new QWidget(m_stack);
    m_image = new quicklook::ImageView(m_stack);

    m_pdfScroll = new QScrollArea(m_stack);
    m_pdfScroll->setWidgetResizable(true);
    m_pdfScroll->setFrameShape(QFrame::NoFrame);
    m_pdfScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pdf = new quicklook::PdfPagesView(m_pdfScroll);
    m_pdfScroll->setWidget(m_pdf);
    connect(m_pdfScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { requestPdfPages(); });

    m_textPage = new QWidget(m_stack);
    auto *textLayout = new QVBoxLayout(m_textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(4);
    m_text = new QPlainTextEdit(m_textPage);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(panel::monospacedFont(12));
    m_text->document()->setDocumentMargin(quicklook::HtmlView::kPageMargin);
    m_textCut = secondaryLabel(m_textPage);
    m_textCut->setText(strings::text("Only the beginning of this file is shown."));
    m_textCut->setContentsMargins(8, 0, 8, 6);
    textLayout->addWidget(m_text, 1);
    textLayout->addWidget(m_textCut);

    m_html = new quicklook::HtmlView(m_stack);

    m_folderPage = new QWidget(m_stack);
    auto *folderLayout = new QVBoxLayout(m_folderPage);
    folderLayout->setContentsMargins(12, 12, 12, 12);
    folderLayout->setSpacing(8);
    m_folderTitle = new QLabel(m_folderPage);
    m_folderTitle->setTextFormat(Qt::PlainText);
    m_folderTitle->setFont(panel::styleFont(panel::TextStyle::headline));
    m_folder = new QListWidget(m_folderPage);
    m_folder->setFrameShape(QFrame::NoFrame);
    m_folder->setSelectionMode(QAbstractItemView::NoSelection);
    m_folder->setFocusPolicy(Qt::NoFocus);
    folderLayout->addWidget(m_folderTitle);
    folderLayout->addWidget(m_folder, 1);

    m_cardView = new quicklook::CardView(m_stack);

    for (QWidget *page : {m_blank, static_cast<QWidget *>(m_image), static_cast<QWidget *>(m_pdfScroll), m_textPage,
                          static_cast<QWidget *>(m_html), m_folderPage, static_cast<QWidget *>(m_cardView)})
        m_stack->addWidget(page);

    m_resizeSettle = new QTimer(this);
    // Each resize starts the timer anew, so a drag leads to one decode or render, 120 ms after the
    // last change.
    m_resizeSettle->setSingleShot(true);
    m_resizeSettle->setInterval(120);
    connect(m_resizeSettle, &QTimer::timeout, this, [this] {
        if (m_shown == Shown::pdf)
            requestPdfPages();
        if (m_shown != Shown::image || !m_previewItem)
            return;
        const QSize original = m_image->property("originalSize").toSize();
        // Works out the size a decode would give now: 4000 by 3000 in an 800 by 800 area becomes
        // 800 by 600, while an image that fits keeps its own size. The lower bound keeps a very
        // thin image from scaling to nothing.
        const QSize target = original.width() > deviceSize().width() || original.height() > deviceSize().height()
                                 ? original.scaled(deviceSize(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
                                 : original;
        if (target != m_image->image().size()) {
            m_load = CancellationSource(m_lifetime.token());
            decodeAgain(m_previewItem->toLocalFile(), deviceSize(), m_load.token());
        }
    });
}

EmbeddedQuickLookPreview::~EmbeddedQuickLookPreview()
{
    if (m_accessedURL)
        m_access.stop(*m_accessedURL);
}

// A new holder with the same URL only replaces the old one, leaving the preview as it is. For
// another URL the view switches first, so the old file is still held while its access is stopped
// and its load cancelled. After takeDown there is no old URL, and even the same file loads anew.
void EmbeddedQuickLookPreview::setFile(std::shared_ptr<ClipboardPreparedFile> file)
{
    if (!file) {
        takeDown();
        return;
    }
    const std::optional<QUrl> oldURL = m_file ? std::optional<QUrl>(m_file->url()) : std::nullopt;
    const QUrl &newURL = file->url();
    if (!oldURL || *oldURL != newURL) {
        beginAccessing(newURL);
        setPreviewItem(newURL);
    }
    // Replaces the holder: the file held before is released here.
    m_file = std::move(file);
}

// Access is not ended here: m_accessedURL stays until another URL replaces it or the view is
// destroyed.
void EmbeddedQuickLookPreview::takeDown()
{
    showNothing();
    m_previewItem.reset();
    m_file.reset();
}

void EmbeddedQuickLookPreview::beginAccessing(const QUrl &url)
{
    if (m_accessedURL == url)
        return;
    if (m_accessedURL)
        m_access.stop(*m_accessedURL);
    // A refused start leaves the field empty, so stop is called only for a start that succeeded.
    // The preview is tried either way.
    m_accessedURL = m_access.start(url) ? std::optional<QUrl>(url) : std::nullopt;
}

void EmbeddedQuickLookPreview::setPreviewItem(const QUrl &url)
{
    // Comes first, because it replaces m_load; the token passed to load below has to be from the
    // new source.
    showNothing();
    m_previewItem = url;
    ++m_previewItemChanges;
    setShown(Shown::loading);
    load(url, deviceSize(), m_load.token());
}

void EmbeddedQuickLookPreview::showNothing()
{
    // Cancels what is under way for the previous URL and lets go of what it showed.
    m_load = CancellationSource(m_lifetime.token());
    m_render = CancellationSource(m_lifetime.token());
    // A cancelled render leaves this flag as it was, so it is cleared here; otherwise
    // requestPdfPages would turn down the next PDF.
    m_rendering = false;
    m_pdfSource.reset();
    m_pdf->clear();
    m_image->setImage({});
    m_text->clear();
    m_html->setPage(nullptr);
    m_folder->clear();
    m_stack->setCurrentWidget(m_blank);
    setShown(Shown::nothing);
}

void EmbeddedQuickLookPreview::setShown(Shown shown)
{
    // A repeated state is not announced, except `nothing`, which showNothing reports each time it
    // clears the view.
    if (m_shown == shown && shown != Shown::nothing)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

QSize EmbeddedQuickLookPreview::deviceSize() const
{
    // At least one pixel each way, so a view that has no size yet still asks for a size above
    // zero.
    const qreal dpr = devicePixelRatioF();
    return QSize(std::max(1, int(std::lround(width() * dpr))), std::max(1, int(std::lround(height() * dpr))));
}

// The parameters are values because they must outlast the caller across the co_await. The view
// itself may be destroyed meanwhile, so `self` is checked before a member is used after it.
QCoro::Task<> EmbeddedQuickLookPreview::load(QUrl url, QSize size, CancellationToken token)
{
    const QPointer<EmbeddedQuickLookPreview> self(this);
    const QString path = url.toLocalFile();
    try {
        const auto work = [path, size](std::stop_token stop) { return quicklook::loadContent(path, size, stop); };
        quicklook::LoadedContent content = co_await runBlocking(m_pool, token, work);
        // The work may finish although its token was replaced; such a result belongs to an earlier
        // URL and must not cover the current one.
        if (!self || token.isCancelled())
            co_return;
        apply(std::move(content));
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const std::exception &error) {
        qCWarning(appLog) << "Could not preview a file:" << errorDescription(error);
        if (!self || token.isCancelled())
            co_return;
        quicklook::CardFacts facts;
        facts.name = url.fileName();
        showCard(facts);
    }
}

QCoro::Task<> EmbeddedQuickLookPreview::decodeAgain(QString path, QSize size, CancellationToken token)
{
    const QPointer<EmbeddedQuickLookPreview> self(this);
    // Counted rather than flagged, since a second resize can start a decode while a cancelled one
    // is still ending. isSettled waits until all have ended.
    ++m_decodes;
    QImage image;
    try {
        const auto work = [path, size] { return quicklook::decodeImage(path, size); };
        image = co_await runBlocking(m_pool, token, work);
    } catch (const OperationCancelled &) {
    } catch (const std::exception &error) {
        qCWarning(appLog) << "Could not preview a file:" << errorDescription(error);
    }
    if (!self)
        co_return;
    // Reached after success, failure and cancellation alike, so the count goes down in each case.
    --m_decodes;
    if (token.isCancelled() || image.isNull())
        co_return;
    m_image->setImage(std::move(image));
    Q_EMIT shownChanged();
}

void EmbeddedQuickLookPreview::apply(quicklook::LoadedContent content)
{
    using quicklook::Kind;
    m_card = content.card;
    switch (content.kind) {
    case Kind::image:
        // The decoded image may be smaller than the file's, so the full size is kept for the
        // resize timer to compute from.
        m_image->setProperty("originalSize", content.imageSize);
        m_image->setImage(std::move(content.image));
        m_stack->setCurrentWidget(m_image);
        setShown(Shown::image);
        return;
    case Kind::pdf:
        m_pdfSource = std::move(content.pdf);
        m_pdf->setPages(m_pdfSource->pageSizes());
        m_stack->setCurrentWidget(m_pdfScroll);
        m_pdfScroll->verticalScrollBar()->setValue(0);
        // The state has to be pdf before requestPdfPages, which otherwise returns at once. Scroll
        // signals sent while the pages are being set are ignored for the same reason.
        setShown(Shown::pdf);
        requestPdfPages();
        return;
    case Kind::text:
        m_text->setPlainText(content.text);
        m_textCut->setVisible(content.cut);
        m_stack->setCurrentWidget(m_textPage);
        setShown(Shown::text);
        return;
    case Kind::html:
        // Reading happens here, not in the load, so its failures have to be caught here; the card
        // then takes the page's place.
        try {
            richtext::DisplayDocument page = richtext::readDisplayDocument(content.html, richtext::DocumentType::html);
            // Laid out here, on the GUI thread: long paragraphs and unbroken runs are bounded first.
            page.document->setUndoRedoEnabled(false);
            richtext::boundForDisplay(*page.document);
            m_html->setPage(std::move(page.document));
            m_stack->setCurrentWidget(m_html);
            setShown(Shown::html);
        } catch (const std::exception &) {
            showCard(content.card);
        }
        return;
    case Kind::folder: {
        m_folderTitle->setText(content.card.name);
        const QColor tint = panel::secondaryLabelColor(palette());
        const QIcon folderIcon(panel::symbolPixmap(QStringLiteral("folder"), 16, tint, devicePixelRatioF()));
        const QIcon fileIcon(panel::symbolPixmap(QStringLiteral("doc"), 16, tint, devicePixelRatioF()));
        for (const quicklook::FolderEntry &entry : std::as_const(content.entries))
            new QListWidgetItem(entry.isFolder ? folderIcon : fileIcon, entry.name, m_folder);
        // A cut listing gets the note that more exists, even if no entry came with it; the empty
        // text is for complete listings.
        if (content.entries.isEmpty() || content.cut) {
            auto *note = new QListWidgetItem(content.cut ? strings::text("More items are not shown.")
                                                         : strings::text("This folder is empty."),
                                             m_folder);
            note->setForeground(tint);
            note->setData(Qt::UserRole, true); // a note, not a name
        }
        m_stack->setCurrentWidget(m_folderPage);
        setShown(Shown::folder);
        return;
    }
    case Kind::card:
        break;
    }
    showCard(content.card);
}

void EmbeddedQuickLookPreview::showCard(const quicklook::CardFacts &facts)
{
    m_card = facts;
    m_cardView->setFacts(facts);
    m_stack->setCurrentWidget(m_cardView);
    setShown(Shown::card);
}

void EmbeddedQuickLookPreview::requestPdfPages()
{
    // One batch runs at a time. Scrolling during it is not lost, because renderPdfPages calls this
    // again when it is done and the visible pages are worked out afresh.
    if (m_shown != Shown::pdf || !m_pdfSource || m_rendering)
        return;
    const QScrollBar *bar = m_pdfScroll->verticalScrollBar();
    const QList<int> visible = m_pdf->pagesIn(bar->value(), m_pdfScroll->viewport()->height());
    m_pdf->keepNear(visible);
    QList<int> missing;
    for (const int page : visible) {
        if (m_pdf->needsRendering(page))
            missing.append(page);
    }
    if (missing.isEmpty())
        return;
    m_rendering = true;
    renderPdfPages(m_pdfSource, missing, m_pdf->pageDeviceWidth(), m_render.token());
}

// The shared pointer keeps the PDF alive for the worker even after showNothing has dropped
// m_pdfSource.
QCoro::Task<> EmbeddedQuickLookPreview::renderPdfPages(std::shared_ptr<quicklook::PdfSource> pdf, QList<int> pages,
                                                       int width, CancellationToken token)
{
    const QPointer<EmbeddedQuickLookPreview> self(this);
    try {
        const auto work = [pdf, pages, width](std::stop_token stop) {
            QList<QImage> images;
            for (const int page : pages) {
                // Cancellation takes effect between pages; one that has begun is finished.
                if (stop.stop_requested())
                    throw OperationCancelled();
                images.append(pdf->render(page, width));
            }
            return images;
        };
        const QList<QImage> images = co_await runBlocking(m_pool, token, work);
        if (!self || token.isCancelled())
            co_return;
        // Cleared before requestPdfPages below, which would return at once otherwise. A cancelled
        // batch returns earlier, as the flag may by then stand for a newer one.
        m_rendering = false;
        for (qsizetype i = 0; i < pages.size(); ++i)
            m_pdf->setPage(pages[i], images[i]);
        Q_EMIT shownChanged();
        // The view may have moved or changed width meanwhile.
        requestPdfPages();
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const std::exception &error) {
        qCWarning(appLog) << "Could not preview a file:" << errorDescription(error);
        // After a failure nothing is requested at once; the next scroll or settled resize tries
        // again.
        if (self && !token.isCancelled())
            m_rendering = false;
    }
}

void EmbeddedQuickLookPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_shown == Shown::image || m_shown == Shown::pdf)
        m_resizeSettle->start();
}

QImage EmbeddedQuickLookPreview::shownImage() const
{
    return m_shown == Shown::image ? m_image->image() : QImage();
}

QString EmbeddedQuickLookPreview::shownText() const
{
    if (m_shown == Shown::text)
        return m_text->toPlainText();
    if (m_shown == Shown::html)
        return m_html->toPlainText();
    return {};
}

bool EmbeddedQuickLookPreview::isTextCut() const
{
    // isHidden tells whether the note itself was hidden, where isVisible would also be false while
    // the window is not shown.
    return m_shown == Shown::text && !m_textCut->isHidden();
}

QStringList EmbeddedQuickLookPreview::shownNames() const
{
    QStringList names;
    if (m_shown != Shown::folder)
        return names;
    for (int row = 0; row < m_folder->count(); ++row) {
        // Notes carry true under this role; names have no value there, which reads as false.
        if (!m_folder->item(row)->data(Qt::UserRole).toBool())
            names.append(m_folder->item(row)->text());
    }
    return names;
}

QString EmbeddedQuickLookPreview::cardTitle() const
{
    return m_shown == Shown::card ? m_cardView->title() : QString();
}

int EmbeddedQuickLookPreview::pdfPageCount() const
{
    return m_shown == Shown::pdf ? m_pdf->pageCount() : 0;
}

int EmbeddedQuickLookPreview::renderedPdfPages() const
{
    return m_shown == Shown::pdf ? m_pdf->renderedCount() : 0;
}

bool EmbeddedQuickLookPreview::isSettled() const
{
    // A pending resize timer counts as unsettled, since its decode or render has not begun yet.
    if (m_shown == Shown::loading || m_rendering || m_decodes > 0 || m_resizeSettle->isActive())
        return false;
    if (m_shown != Shown::pdf)
        return true;
    const QList<int> visible =
        m_pdf->pagesIn(m_pdfScroll->verticalScrollBar()->value(), m_pdfScroll->viewport()->height());
    // Covers pages that no batch is fetching, such as those that went stale with a new width; the
    // page below the view counts too.
    return std::none_of(visible.cbegin(), visible.cend(), [this](int page) { return m_pdf->needsRendering(page); });
}

} // namespace lumetra
