/*
 * Turns one set of inputs into the visible pane: a locked placeholder, a single preview or a
 * lazily built list, with the footer below. Inputs enter through setInputs, and refresh compares
 * them with keys of what is on screen, so that unchanged widgets stay. Otherwise clearContent
 * takes the old widgets down before makeItemPreview makes new ones and clipped wraps them. List
 * rows are made later, on scrolling, and read the inputs held at that time. Actions leave as
 * signals, unlock requests through a stored function.
 */
#include "app/detail/ClipboardDetailView.h"

#include "app/detail/ClipboardDetailFooter.h"
#include "app/detail/ClipboardLinkPreview.h"
#include "app/detail/ClipboardNativePreviewView.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/detail/DetailStrings.h"
#include "app/detail/ElidedLabel.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"

#include <QEvent>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace lumetra {

namespace {

// The padding around the preview and the footer.
constexpr int kPadding = 12;
constexpr int kCornerRadius = 12;
constexpr int kRowSpacing = 6;
constexpr int kRowPreviewMinimum = 80;
constexpr int kRowPreviewMaximum = 200;
// Set by makeItemPreview on plain-text views only and read by clipped, because rich text uses the
// same widget class and does get the rounded clip.
constexpr char kPlainTextProperty[] = "lumetraPlainText";

// A container that shows its one child clipped to a rounded rectangle.
class RoundedClip : public QWidget {
public:
    RoundedClip(QWidget *child, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        child->setParent(this);
        layout->addWidget(child);
    }

protected:
    // The mask is a fixed region in widget coordinates, so it has to be computed again for each
    // new size; a stale one would cut the child at the old bounds.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// The height a row's preview gets: a short text only what it needs, everything else the most.
int rowPreviewHeight(const ClipboardItemPreview &preview, const QFontMetrics &metrics)
{
    if (const auto *text = preview.get<ClipboardItemPreview::PlainText>()) {
        // Only newline characters count, not wrapped lines, and the cap of 20 keeps the product
        // small for huge texts. With a line spacing of 17, 3 lines give 59 and are raised to 80,
        // 10 lines give 178, and 20 or more give 348, cut to 200.
        const qsizetype lines = std::min<qsizetype>(text->text.count(QLatin1Char('\n')) + 1, 20);
        return std::clamp(int(lines) * metrics.lineSpacing() + 8, kRowPreviewMinimum, kRowPreviewMaximum);
    }
    if (preview.isUnavailable())
        return 120;
    return kRowPreviewMaximum;
}

// Unlocks through `onUnlock`, the pane's function at the time of the request; nothing without one.
QCoro::Task<std::optional<QString>> forwardUnlock(ClipboardDetailView::UnlockItem onUnlock,
                                                  std::shared_ptr<ItemAuthenticationRequest> request)
{
    // Both parameters are taken by value, so they live in the coroutine frame across the
    // suspension; replacing the pane's function meanwhile does not pull this one away.
    if (!onUnlock)
        co_return std::nullopt;
    std::optional<QString> error = co_await onUnlock(std::move(request));
    co_return error;
}

} // namespace

namespace detail {

// A vertical list of captioned item previews in a scroll area; a row's preview is made only once
// the row comes into view, so a clip of thousands of items builds one screenful.
class LazyItemList : public QScrollArea {
public:
    using MakePreview = std::function<QWidget *(int index, QWidget *parent)>;

    LazyItemList(QList<int> previewHeights, MakePreview makePreview, QWidget *parent)
        : QScrollArea(parent), m_heights(std::move(previewHeights)), m_make(std::move(makePreview)),
          m_rows(size_t(m_heights.size()))
    {
        setFrameShape(QFrame::NoFrame);
        // The indicator shows whenever the rows overflow; rows that fit show no empty scroll bar.
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The canvas has no layout to suggest a size, so layoutCanvas gives it one by hand: the
        // viewport's width and the summed row heights.
        setWidgetResizable(false);
        m_canvas = new QWidget;
        m_canvas->setObjectName(QStringLiteral("item-list-canvas"));
        setWidget(m_canvas);
        viewport()->setAutoFillBackground(false);
        // setWidget turns background filling on for the widget it is given, so this must come
        // after it.
        m_canvas->setAutoFillBackground(false);
        m_captionFont = panel::styleFont(panel::TextStyle::caption);
        m_captionHeight = QFontMetrics(m_captionFont).height();
        int y = 0;
        // Running sum of the row tops. With a caption height of 14 and previews of 80 and 200, the
        // rows are 112 and 232 high, the tops 0 and 118, and the total 350, as the gap after the
        // last row is taken off again. An empty list would come out at -6, hence the floor of 0.
        for (const int height : std::as_const(m_heights)) {
            m_tops.push_back(y);
            y += rowHeight(height) + kRowSpacing;
        }
        m_total = std::max(0, y - kRowSpacing);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleRows(); });
    }

    int builtRows() const
    {
        return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.widget; }));
    }
    QWidget *preview(int index) const
    {
        return index >= 0 && size_t(index) < m_rows.size() ? m_rows[size_t(index)].preview.data() : nullptr;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        layoutCanvas();
    }
    void showEvent(QShowEvent *event) override
    {
        QScrollArea::showEvent(event);
        // buildVisibleRows does nothing while the list is hidden, so the first screenful is built
        // from here.
        layoutCanvas();
    }
    // The rows follow the viewport's width, which shrinks when the scroll bar appears.
    bool viewportEvent(QEvent *event) override
    {
        const bool handled = QScrollArea::viewportEvent(event);
        if (event->type() == QEvent::Resize)
            layoutCanvas();
        return handled;
    }
    void changeEvent(QEvent *event) override
    {
        QScrollArea::changeEvent(event);
        // Captions hold an explicit colour and would not follow a theme change by themselves. Rows
        // not built yet get the current colour in build.
        if (event->type() == QEvent::PaletteChange)
            for (const Row &row : m_rows)
                if (row.caption)
                    styleCaption(row.caption);
    }

private:
    struct Row {
        QPointer<QWidget> widget;
        QPointer<QLabel> caption;
        QPointer<QWidget> preview;
    };

    // Must add up to what build lays out: the caption, the spacing, then a frame of top padding
    // plus preview.
    int rowHeight(int previewHeight) const { return m_captionHeight + kRowSpacing + kPadding + previewHeight; }

    // Places built rows only; the others take their geometry in build. Tops and heights do not
    // depend on the width, so they stay as constructed. The closing call is needed because a
    // taller viewport can uncover rows without any scrolling.
    void layoutCanvas()
    {
        const int width = viewport()->width();
        m_canvas->resize(width, m_total);
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].widget)
                m_rows[i].widget->setGeometry(0, m_tops[i], width, rowHeight(m_heights[qsizetype(i)]));
        }
        buildVisibleRows();
    }

    void buildVisibleRows()
    {
        if (!isVisible() || m_rows.empty())
            return;
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        // The first row whose end lies below the top of the view.
        auto first = std::upper_bound(m_tops.begin(), m_tops.end(), top);
        // upper_bound finds the first row starting after the top edge, so the one before it is
        // where building starts. With tops 0, 118 and 236, a scroll value of 120 finds index 2 and
        // starts at 1; 115, in the gap below the first row, still starts at 0.
        size_t index = first == m_tops.begin() ? 0 : size_t(first - m_tops.begin()) - 1;
        for (; index < m_rows.size() && m_tops[index] < bottom; ++index)
            build(index);
    }

    void build(size_t index)
    {
        Row &row = m_rows[index];
        if (row.widget)
            return;
        auto *widget = new QWidget(m_canvas);
        auto *layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kRowSpacing);
        auto *caption = new QLabel(detail::countText("Item %lld", qint64(index) + 1), widget);
        caption->setContentsMargins(kPadding, 0, kPadding, 0);
        styleCaption(caption);
        layout->addWidget(caption);
        auto *frame = new QWidget(widget);
        auto *padding = new QVBoxLayout(frame);
        padding->setContentsMargins(kPadding, kPadding, kPadding, 0);
        QWidget *preview = m_make(int(index), frame);
        padding->addWidget(preview);
        frame->setFixedHeight(kPadding + m_heights[qsizetype(index)]);
        layout->addWidget(frame);
        widget->setGeometry(0, m_tops[index], viewport()->width(), rowHeight(m_heights[qsizetype(index)]));
        // Children added to a parent that is already visible stay hidden until shown explicitly.
        widget->show();
        row.widget = widget;
        row.caption = caption;
        row.preview = preview;
    }

    void styleCaption(QLabel *caption) const
    {
        caption->setFont(m_captionFont);
        QPalette colours = caption->palette();
        colours.setColor(QPalette::WindowText, panel::secondaryLabelColor(palette()));
        caption->setPalette(colours);
    }

    // Must stay declared before m_rows, whose initializer reads the size from this member because
    // the constructor's parameter has been moved from by then.
    QList<int> m_heights;
    MakePreview m_make;
    std::vector<Row> m_rows;
    std::vector<int> m_tops;
    int m_total = 0;
    QWidget *m_canvas = nullptr;
    QFont m_captionFont;
    int m_captionHeight = 0;
};

} // namespace detail

ClipboardDetailView::ClipboardDetailView(ClipboardDetailServices services, MakeLockedPlaceholder makeLockedPlaceholder,
                                         QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_makeLockedPlaceholder(std::move(makeLockedPlaceholder))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("detail-preview-area"));
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_areaLayout = new QVBoxLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_area, 1);

    auto *footerPadding = new QVBoxLayout;
    footerPadding->setContentsMargins(kPadding, 0, kPadding, kPadding);
    m_footer = new ClipboardDetailFooter(m_services, this);
    footerPadding->addWidget(m_footer);
    stack->addLayout(footerPadding);
    // Every footer action concerns the clip as a whole.
    connect(m_footer, &ClipboardDetailFooter::actionTriggered, this,
            [this](ClipboardItemAction action) { sendAction(action, 0); });
    connect(m_footer, &ClipboardDetailFooter::infoDismissed, this, &ClipboardDetailView::infoDismissed);
}

ClipboardDetailView::~ClipboardDetailView() = default;

// The identifier check keeps an unlocked copy left over from an earlier selection from being shown
// for the clip now selected. The result refers into `inputs`, so it must not outlive them.
const ClipboardEntryDetails &ClipboardDetailView::displayedItem(const Inputs &inputs)
{
    if (inputs.unlockedItem && inputs.unlockedItem->id() == inputs.item.id())
        return *inputs.unlockedItem;
    return inputs.item;
}

// A clip without items that is not secure does not count as locked and goes on to the preview
// path.
bool ClipboardDetailView::isLocked(const Inputs &inputs)
{
    return inputs.item.isSecure() && displayedItem(inputs).items.isEmpty();
}

const QSet<QString> &ClipboardDetailView::monospacedSourceApps()
{
    // Terminals, developer tools and Git clients, by desktop-file id.
    static const QSet<QString> apps = {
        QStringLiteral("org.gnome.Console"),
        QStringLiteral("Alacritty"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("dev.warp.Warp"),
        QStringLiteral("hyper"),
        QStringLiteral("tabby"),
        QStringLiteral("org.gnome.Builder"),
        QStringLiteral("jetbrains-studio"),
        QStringLiteral("com.visualstudio.code"),
        QStringLiteral("github-desktop"),
        QStringLiteral("gitkraken"),
        QStringLiteral("sublime_text"),
        QStringLiteral("org.gnome.Terminal"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("xterm"),
        QStringLiteral("code"),
    };
    return apps;
}

void ClipboardDetailView::setInputs(const Inputs &inputs)
{
    if (m_inputs && *m_inputs == inputs)
        return;
    m_inputs = inputs;
    refresh();
}

// Runs in two steps: first the preview area, rebuilt only if its key differs, then the footer,
// which gets fresh inputs each time. A change to the info card or list row alone therefore leaves
// the preview widgets, and the list's scroll position, untouched.
void ClipboardDetailView::refresh()
{
    if (!m_inputs)
        return;
    const Inputs &inputs = *m_inputs;
    const ClipboardEntryDetails &displayed = displayedItem(inputs);
    const bool locked = isLocked(inputs);

    if (locked) {
        const std::pair<QUuid, bool> key(inputs.item.id(), !inputs.item.itemRecord.isHistory());
        if (m_shown == Shown::locked && m_placeholderKey == key) {
            if (m_placeholder.setAuthenticating)
                m_placeholder.setAuthenticating(inputs.isAuthenticatingItem);
        } else {
            // Must come before the assignments below, as it resets both m_shown and the key.
            clearContent();
            m_shown = Shown::locked;
            m_placeholderKey = key;
            if (m_makeLockedPlaceholder) {
                // The placeholder may call this after the pane is destroyed, hence the guarded
                // pointer; forwardUnlock then gets an empty function and answers with no error
                // text. Because m_onUnlockItem is read inside the call, a function set after the
                // placeholder was made is still used.
                const QPointer<ClipboardDetailView> self(this);
                UnlockItem unlock = [self](std::shared_ptr<ItemAuthenticationRequest> request) {
                    return forwardUnlock(self ? self->m_onUnlockItem : UnlockItem(), std::move(request));
                };
                m_placeholder = m_makeLockedPlaceholder(inputs.isAuthenticatingItem, std::move(unlock), m_area);
                if (m_placeholder.widget) {
                    // The whole area: the placeholder centres its content itself. Placed at its
                    // size hint, it would be as narrow as a wrapped label's hint, and its prompt would
                    // wrap with room to spare.
                    m_areaLayout->addWidget(m_placeholder.widget);
                    m_placeholder.widget->show();
                }
            }
        }
    } else {
        const std::optional<QString> &bundleID = displayed.context().sourceAppBundleID;
        // Holds what the previews take from the inputs: content, concealment and font. The clip's
        // identifier is left out, so two clips with equal values share the widgets. Any further
        // input that makeItemPreview starts to use must be added here, or the old preview stays on
        // screen.
        ContentKey key{displayed.preview, inputs.item.isSecure(),
                       bundleID && monospacedSourceApps().contains(*bundleID)};
        if (!(m_contentKey == key) || m_shown == Shown::locked || m_shown == Shown::nothing) {
            clearContent();
            m_contentKey = key;
            const ClipboardPreview &preview = displayed.preview;
            if (preview.itemCount() >= 2) {
                m_shown = Shown::list;
                QList<int> heights;
                const QFontMetrics metrics(panel::bodyFont());
                for (const ClipboardItemPreview &item : preview.items)
                    heights.append(rowPreviewHeight(item, metrics));
                // Captured by value, since rows can be made long after this call, when m_inputs
                // may hold another set. A later set keeps this list only if its key is equal, so
                // the secure and font flags that makeItemPreview reads then still match.
                const QList<ClipboardItemPreview> items = preview.items;
                auto *list = new detail::LazyItemList(
                    heights,
                    [this, items](int index, QWidget *parent) {
                        return clipped(makeItemPreview(items.at(index), index, nullptr), parent);
                    },
                    m_area);
                m_list = list;
                m_content = list;
            } else {
                m_shown = Shown::single;
                auto *padded = new QWidget(m_area);
                auto *padding = new QVBoxLayout(padded);
                padding->setContentsMargins(kPadding, kPadding, kPadding, 0);
                m_single = makeItemPreview(preview.primaryItem(), 0, nullptr);
                padding->addWidget(clipped(m_single, padded));
                m_content = padded;
            }
            m_areaLayout->addWidget(m_content);
            m_content->show();
        }
    }

    ClipboardDetailFooterInputs footer(displayed);
    footer.sourceApp = inputs.item.sourceApp;
    footer.isLocked = locked;
    footer.listItem = inputs.listItem;
    footer.infoItem = inputs.infoItem;
    footer.canChangeProtection = inputs.canChangeProtection;
    footer.isInfoPresented = inputs.isInfoPresented;
    m_footer->setInputs(footer);
}

void ClipboardDetailView::clearContent()
{
    // Views may be the sender of the call that led here (a link card's click): they go later.
    for (QWidget *widget : {m_content.data(), m_placeholder.widget}) {
        if (!widget)
            continue;
        m_areaLayout->removeWidget(widget);
        // Hidden at once, because deletion waits for the event loop and the replacement is shown
        // before that.
        widget->hide();
        widget->deleteLater();
    }
    m_placeholder = {};
    m_placeholderKey.reset();
    m_contentKey.reset();
    // The guarded pointers clear themselves only on actual deletion; until then singlePreview,
    // itemList and rowPreview would hand out the discarded widgets.
    m_content = nullptr;
    m_single = nullptr;
    m_list = nullptr;
    m_shown = Shown::nothing;
}

// Wraps a preview made without a parent and hands its ownership to the wrapper. In both branches
// the preview is the wrapper's only child widget, which rowPreview relies on.
QWidget *ClipboardDetailView::clipped(QWidget *preview, QWidget *parent)
{
    // Plain text draws no background and starts at the very edge: a rounded clip would only cut
    // the corners off its first and last glyphs.
    if (qobject_cast<ClipboardTextPreview *>(preview) && preview->property(kPlainTextProperty).toBool()) {
        auto *holder = new QWidget(parent);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        preview->setParent(holder);
        layout->addWidget(preview);
        return holder;
    }
    return new RoundedClip(preview, parent);
}

// Tries the kinds one after another and falls through to the empty state. It dereferences
// m_inputs, so it may run only after setInputs; its callers, refresh and the list made there,
// ensure that.
QWidget *ClipboardDetailView::makeItemPreview(const ClipboardItemPreview &preview, int index, QWidget *parent)
{
    const Inputs &inputs = *m_inputs;
    const bool concealed = inputs.item.isSecure();
    if (const auto *text = preview.get<ClipboardItemPreview::PlainText>()) {
        auto *view = new ClipboardTextPreview(*m_services.pool, parent);
        view->setProperty(kPlainTextProperty, true);
        // The same test as in refresh; the two must agree, or the key would not notice a change of
        // font.
        const std::optional<QString> &bundleID = displayedItem(inputs).context().sourceAppBundleID;
        const bool monospaced = bundleID && monospacedSourceApps().contains(*bundleID);
        view->setConcealed(concealed);
        view->setInset(QSizeF(0, 0));
        // The colour is fixed into the content here, which is why changeEvent rebuilds the preview
        // when the palette changes.
        view->setContent(ClipboardTextPreviewContent::plainText(text->text, panel::primaryLabelColor(palette()),
                                                                monospaced ? ClipboardFontDesign::monospaced
                                                                           : ClipboardFontDesign::standard));
        return view;
    }
    if (const auto *link = preview.get<ClipboardItemPreview::Url>()) {
        auto *view = new ClipboardLinkPreview(link->url, parent);
        // The index is captured because several link cards can be on screen in a list, and the
        // receiver has to know which item's link was clicked.
        connect(view, &ClipboardLinkPreview::openRequested, this,
                [this, index] { sendAction(ClipboardItemAction::openURL, index); });
        return view;
    }
    if (const auto *file = preview.get<ClipboardFilePreview>()) {
        auto *stack = new QWidget(parent);
        auto *layout = new QVBoxLayout(stack);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new ClipboardNativePreviewView(m_services, preview, stack), 1);
        auto *path = new detail::ElidedLabel(stack);
        path->setObjectName(QStringLiteral("file-path"));
        path->setFont(panel::monospacedFont(panel::pixelSize(panel::bodyFont())));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setFullText(file->displayPath());
        path->setToolTip(ui::plainToolTip(file->displayPath()));
        path->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        path->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        layout->addWidget(path);
        return stack;
    }
    if (const auto *rich = preview.get<ClipboardRichTextPreview>()) {
        auto *view = new ClipboardTextPreview(*m_services.pool, parent);
        view->setConcealed(concealed);
        view->setInset(QSizeF(8, 8));
        view->setContent(ClipboardTextPreviewContent::attributedText(rich->attributedString, true));
        return view;
    }
    if (preview.get<ClipboardDataPreview>())
        return new ClipboardNativePreviewView(m_services, preview, parent);
    auto *none = new panel::EmptyStateWidget(parent);
    none->setSymbol(QStringLiteral("doc"));
    none->setTitle(strings::text("No Preview"));
    none->setDescription(strings::text("This clip doesn’t have a supported preview."));
    return none;
}

void ClipboardDetailView::sendAction(ClipboardItemAction action, int index)
{
    Q_EMIT actionTriggered(action, index);
}

// Defined here rather than in the class, since converting to QScrollArea needs the complete
// LazyItemList type.
QScrollArea *ClipboardDetailView::itemList() const
{
    return m_list.data();
}

int ClipboardDetailView::builtRowCount() const
{
    return m_list ? m_list->builtRows() : 0;
}

// The list knows only the wrapper made by clipped, so the item's preview is taken from its direct
// children. For a file item that is the stack of preview and path line.
QWidget *ClipboardDetailView::rowPreview(int index) const
{
    if (!m_list)
        return nullptr;
    QWidget *clip = m_list->preview(index);
    return clip && !clip->children().isEmpty() ? clip->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly)
                                               : nullptr;
}

void ClipboardDetailView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Plain text is drawn in the palette's primary colour.
    if (event->type() == QEvent::PaletteChange && m_shown != Shown::locked) {
        // With the key gone, refresh sees a difference and makes the content anew; a list then
        // starts again at its top. Before the first setInputs, refresh returns without doing
        // anything.
        m_contentKey.reset();
        refresh();
    }
}

} // namespace lumetra
