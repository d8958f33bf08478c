/*
 * Shows the clips of a search as a list driven by hover and click, with overlays for the empty,
 * loading and error states and an accessible tree of its rows. The selection lives in the search,
 * not in Qt's selection model: pointer events only emit requests, and followSelection repaints and
 * scrolls once the search reports a change. The delegate asks for a row's state while painting, so
 * a changed flag needs no more than a viewport update. Scrolling, resizing and resets lead to
 * updateVisibleItems, which publishes the clips in view. Hover is held back while rows move under
 * a resting pointer.
 */
#include "app/panel/ClipboardListView.h"

#include "app/clipboard/ClipboardActionListView.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/panel/ClipboardListModel.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHelpEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

namespace lumetra {

namespace {

// One row of the list for assistive technology: a heading for a section header, a list item for a
// row of a clip, named by its text and described by its markers and badge.
class RowAccessible : public QAccessibleInterface {
public:
    // Bound to a row number, not to a clip: after the list changes, the same object describes
    // whatever now stands at that row, and turns invalid once the row is past the end.
    RowAccessible(ClipboardListView *view, int row) : m_view(view), m_row(row) {}

    bool isValid() const override { return m_view && m_row < m_view->listModel()->rowCount(); }
    // A row has no QObject behind it, so assistive technology reaches it through its parent's
    // child list.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

    QAccessible::Role role() const override
    {
        return isValid() && m_view->listModel()->isHeader(m_row) ? QAccessible::Heading : QAccessible::ListItem;
    }

    // Works from the model and the badge at each call, so nothing has to be refreshed here when
    // the list changes. A secure clip with a subtitle and a badge is described by all three, in
    // that order, joined by commas.
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const ClipboardListModel *model = m_view->listModel();
        if (model->isHeader(m_row))
            return kind == QAccessible::Name ? model->headerText(m_row) : QString();
        const std::optional<ClipboardListItem> item = model->item(m_row);
        if (!item)
            return {};
        const std::optional<ClipboardListBadge> badge = m_view->badge(m_row);
        switch (kind) {
        case QAccessible::Name:
            return item->title();
        case QAccessible::Description: {
            QStringList parts;
            if (item->record().isSecure)
                parts.append(strings::interface("Secure Item"));
            if (const std::optional<QString> subtitle = item->subtitle())
                parts.append(*subtitle);
            if (badge)
                parts.append(badge->label);
            return parts.join(QStringLiteral(", "));
        }
        case QAccessible::Help:
            return badge ? badge->label : QString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_view->visualRect(m_view->listModel()->index(m_row));
        // visualRect answers in viewport coordinates, while accessibility wants screen
        // coordinates.
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool header = m_view->listModel()->isHeader(m_row);
        state.selectable = !header;
        state.selected = !header && m_view->isSelectedRow(m_row);
        const QRect shown = m_view->visualRect(m_view->listModel()->index(m_row));
        state.invisible = !m_view->isVisible();
        // A row scrolled out of view is off screen but not invisible; only a hidden list makes its
        // rows invisible.
        state.offscreen = !shown.intersects(m_view->viewport()->rect());
        return state;
    }

private:
    QPointer<ClipboardListView> m_view;
    int m_row;
};

// Builds the row objects on first request and keeps their identifiers by row number. Qt's
// accessibility cache holds the registered objects, so the destructor has to delete them there.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(ClipboardListView *view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ListAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    ClipboardListView *view() const { return static_cast<ClipboardListView *>(object()); }

    int childCount() const override { return view()->listModel()->rowCount(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The same row must give the same object again, or indexOfChild, which compares pointers,
        // would not find it.
        if (const auto found = m_rows.constFind(index); found != m_rows.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto *row = new RowAccessible(view(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> m_rows;
};

QAccessibleInterface *listAccessibleFactory(const QString &className, QObject *object)
{
    // Qt tries factories with the class names up an object's inheritance chain; a null answer lets
    // it go on to other factories and base classes.
    if (className == QLatin1String(ClipboardListView::staticMetaObject.className()) && object && object->isWidgetType())
        return new ListAccessible(static_cast<ClipboardListView *>(object));
    return nullptr;
}

} // namespace

ClipboardListView::ClipboardListView(QWidget *parent)
    : QListView(parent), m_model(new ClipboardListModel(this)), m_emptyState(new panel::EmptyStateWidget(this)),
      m_progress(new QProgressBar(this))
{
    // Factories are global to the process, so a static initialiser installs this one just once,
    // however many lists are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(listAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    m_delegate = new ClipboardListDelegate(
        m_model,
        [this](int row) {
            return ClipboardListDelegate::RowState{isSelectedRow(row), badge(row)};
        },
        [this](const QString &bundleID) { return m_model->sourceIcon(bundleID); }, this);
    setModel(m_model);
    setItemDelegate(m_delegate);

    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The panel's keys belong to the search field and the panel: the list is never focused.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    // Qt's own selection stays off, because the selected row is the one whose clip the search
    // names.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSpacing(2);
    // Rows stand kListPadding inside the list's sides, where the panel's rounded bottom corner
    // (radius 28) still reaches 8.4 px above its edge: the list ends a little higher, so that the
    // last row, scrolled to the end, is never cut by the corner.
    setViewportMargins(0, 0, 0, kBottomInset);
    // Without tracking, move events come only while a button is held, and hover could not select.
    setMouseTracking(true);
    setAccessibleName(strings::text("Clipboard Items"));

    // Equal minimum and maximum turn the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    m_progress->hide();

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ClipboardListView::updateVisibleItems);
    // The range changes when the content or the viewport changes height, which can bring rows into
    // view without moving the scroll position.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &ClipboardListView::updateVisibleItems);
    // Dragging the scroll bar slides rows too, so hover waits until the pointer leaves the place
    // where the drag began.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { suspendHover(QCursor::pos()); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &ClipboardListView::updateVisibleItems);
    connect(m_model, &ClipboardListModel::iconLoaded, viewport(), qOverload<>(&QWidget::update));
    updateOverlay();
}

ClipboardListView::~ClipboardListView() = default;

ClipboardSearchModel *ClipboardListView::search() const
{
    return m_search;
}

void ClipboardListView::setSearch(ClipboardSearchModel *search)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_searchConnections))
        disconnect(connection);
    // Emptied as well as disconnected, since a null search leaves the list without new
    // connections.
    m_searchConnections.clear();
    m_search = search;
    // The model follows the rows first, so that the list's slots below see the new rows.
    m_model->setSearch(search);
    if (search) {
        m_searchConnections = {
            connect(search, &ClipboardSearchModel::selectionChanged, this, &ClipboardListView::followSelection),
            connect(search, &ClipboardSearchModel::selectedDetailsChanged, viewport(), qOverload<>(&QWidget::update)),
            connect(search, &ClipboardSearchModel::snapshotChanged, this, &ClipboardListView::updateOverlay),
            connect(search, &ClipboardSearchModel::queryRequestChanged, this, &ClipboardListView::updateOverlay),
        };
    }
    updateOverlay();
    viewport()->update();
}

void ClipboardListView::setIcons(SourceAppIcons *icons, const CancellationToken &lifetime)
{
    m_model->setIcons(icons, lifetime);
    viewport()->update();
}

// While blocked, the list shows no badges, a click copies nothing, hover selects nothing and the
// context menu may not change protection. The menu itself still opens.
void ClipboardListView::setBlocked(bool blocked)
{
    if (blocked == m_blocked)
        return;
    m_blocked = blocked;
    viewport()->update();
}

void ClipboardListView::setCommandOnlyPressed(bool pressed)
{
    if (pressed == m_commandOnlyPressed)
        return;
    m_commandOnlyPressed = pressed;
    viewport()->update();
}

void ClipboardListView::refreshBadges()
{
    viewport()->update();
}

// A header has no item and so is not selected. With nothing selected the search's identifier is
// empty, and an empty optional equals no row's identifier.
bool ClipboardListView::isSelectedRow(int row) const
{
    const std::optional<ClipboardListItem> item = m_model->item(row);
    return item && m_search && m_search->selectedItemID() == item->id();
}

// Gathers the facts anew at each call and leaves the choice to clipboardListBadge. Painting,
// tooltips and accessibility all come here, so they agree on the badge.
std::optional<ClipboardListBadge> ClipboardListView::badge(int row) const
{
    const std::optional<ClipboardListItem> item = m_model->item(row);
    if (!item || !m_search)
        return std::nullopt;
    ClipboardBadgeFacts facts;
    facts.isSelected = isSelectedRow(row);
    facts.isCommandOnlyPressed = m_commandOnlyPressed;
    facts.isBlocked = m_blocked;
    // The hint is asked for by the position among the search's rows, so headers do not use up
    // numbers: with headers at rows 0 and 3, row 5 asks for position 3. The index is present
    // because the row has an item.
    if (!m_blocked && m_shortcutHint)
        facts.numberHint = m_shortcutHint(*m_model->itemIndex(row));
    const std::optional<ClipboardEntryDetails> &details = m_search->selectedDetails();
    // The loaded details may still be those of an earlier selection, so their identifier is
    // compared with this row's.
    facts.detailsBelongToRow = details && details->id() == item->id();
    facts.hasTypingContent = item->typingContent().has_value();
    return clipboardListBadge(facts);
}

bool ClipboardListView::isRowHalfVisible(int row) const
{
    const QRect rect = visualRect(m_model->index(row));
    if (!rect.isValid() || rect.height() <= 0)
        return false;
    // Doubling avoids the rounding of a halved odd height. Of a 41-pixel row, 21 visible pixels
    // count as half (42 against 41), and 20 do not.
    return rect.intersected(viewport()->rect()).height() * 2 >= rect.height();
}

// Scrolls only when less than half of the selected row shows, so hovering a row cut by the edge
// does not make the list jump.
void ClipboardListView::followSelection()
{
    viewport()->update();
    if (!m_search)
        return;
    const std::optional<QUuid> id = m_search->selectedItemID();
    if (!id)
        return;
    const std::optional<int> row = m_model->rowOf(*id);
    if (!row || isRowHalfVisible(*row))
        return;
    // The rows move under the pointer while the list scrolls itself: hover stays off until the
    // event loop has delivered what the scroll caused.
    m_hoverEnabled = false;
    scrollTo(m_model->index(*row), QAbstractItemView::EnsureVisible);
    // Queued, so that it runs after this call has returned; with the view as its context, it is
    // dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { m_hoverEnabled = true; }, Qt::QueuedConnection);
}

// Collects the clips of which at least half shows and reports them only when the set differs from
// the last one, so that scrolling by a few pixels does not signal each time. A hidden list is
// skipped, and showEvent catches up.
void ClipboardListView::updateVisibleItems()
{
    if (!isVisible())
        return;
    QSet<QUuid> visible;
    const int count = m_model->rowCount();
    const int height = viewport()->height();
    // The first row whose bottom lies inside the viewport, by bisection over the row positions.
    int low = 0, high = count;
    // Relies on row positions growing with the row number. With four rows whose bottoms are at
    // -80, -38, 4 and 46, it tests row 2, then row 1, and ends at 2. Long lists thus need few
    // position lookups.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QRect rect = visualRect(m_model->index(middle));
        if (rect.isValid() && rect.bottom() < 0)
            low = middle + 1;
        else
            high = middle;
    }
    for (int row = low; row < count; ++row) {
        const QRect rect = visualRect(m_model->index(row));
        // Rows further down lie lower still, so the walk ends at the first one below the viewport.
        if (!rect.isValid() || rect.top() >= height)
            break;
        // Headers have no item and are left out.
        if (const std::optional<ClipboardListItem> item = m_model->item(row); item && isRowHalfVisible(row))
            visible.insert(item->id());
    }
    if (visible == m_visibleIDs)
        return;
    m_visibleIDs = visible;
    Q_EMIT visibleItemIDsChanged(m_visibleIDs);
    // The number hints count from the first visible row.
    viewport()->update();
}

// Takes a global position. Moves reported at exactly this point are ignored, and the first move
// elsewhere lifts the suspension.
void ClipboardListView::suspendHover(QPoint at)
{
    m_suspendedAt = at;
}

// The common hit test for hover, click and context menu, in viewport coordinates. Empty space,
// headers and the gaps around rows give nothing.
std::optional<int> ClipboardListView::itemRowAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || m_model->isHeader(index.row()))
        return std::nullopt;
    // The row's rounded shape is its hit area: the list's padding around it is not.
    if (!ClipboardListDelegate::rowRect(visualRect(index)).contains(position))
        return std::nullopt;
    return index.row();
}

// Picks one state by precedence, stores it and shows the matching widgets. An error is shown once
// no query is running, even over rows still in the list. Existing rows otherwise hide every
// overlay, so a new query does not flash the busy bar over them.
void ClipboardListView::updateOverlay()
{
    Overlay overlay = Overlay::noHistory;
    if (m_search) {
        const ClipboardSearchResults &results = m_search->snapshot();
        if (!m_search->isQueryInFlight() && results.error)
            overlay = Overlay::error;
        else if (!m_search->items().isEmpty())
            overlay = Overlay::none;
        else if (m_search->isQueryInFlight())
            overlay = Overlay::loading;
        else if (m_search->source() == ClipboardDataSource::snippets && results.query.isEmpty())
            overlay = Overlay::noSnippets;
        else if (!results.query.isEmpty())
            overlay = Overlay::noResults;
    }
    // Stored before the button is wired, as the click handler reads it to tell which request to
    // emit.
    m_overlay = overlay;

    QPushButton *button = nullptr;
    switch (overlay) {
    case Overlay::error:
        m_emptyState->setSymbol(QString());
        // The error can be read without a check, because this state is chosen only when the
        // snapshot holds one.
        m_emptyState->setTitle(*m_search->snapshot().error);
        m_emptyState->setDescription(QString());
        button = m_emptyState->setAction(strings::text("Try Again"));
        button->setAccessibleName(QString());
        break;
    case Overlay::noSnippets:
        m_emptyState->setSymbol(QStringLiteral("text.quote"));
        m_emptyState->setTitle(strings::text("No Snippets Yet"));
        m_emptyState->setDescription(strings::text("Create your first snippet, or save a history item."));
        button = m_emptyState->setAction(strings::interface("New"));
        button->setAccessibleName(strings::interface("New Snippet"));
        break;
    case Overlay::noResults:
        m_emptyState->setSymbol(QStringLiteral("magnifyingglass"));
        m_emptyState->setTitle(strings::text("No Results for “%1”").arg(m_search->snapshot().query));
        m_emptyState->setDescription(strings::text("Check the spelling or try a new search."));
        m_emptyState->setAction(QString());
        break;
    case Overlay::noHistory:
        m_emptyState->setSymbol(QStringLiteral("clipboard"));
        m_emptyState->setTitle(strings::text("No Clipboard History"));
        m_emptyState->setDescription(strings::text("Copy text, links, or files to see them here."));
        m_emptyState->setAction(QString());
        break;
    case Overlay::none:
    case Overlay::loading:
        break;
    }
    // The property marks a button already connected. When setAction hands the same button back on
    // a later update, a second connection would emit the request twice for one click. One handler
    // serves both states, since it looks at the current overlay when clicked.
    if (button && !button->property("lumetraWired").toBool()) {
        button->setProperty("lumetraWired", true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_overlay == Overlay::error)
                Q_EMIT retryLoadingRequested();
            else if (m_overlay == Overlay::noSnippets)
                Q_EMIT newSnippetRequested();
        });
    }
    const bool showsState = overlay != Overlay::none && overlay != Overlay::loading;
    // An error over a stale list hides the rows behind it.
    m_emptyState->setAutoFillBackground(overlay == Overlay::error && m_search && !m_search->items().isEmpty());
    m_emptyState->setVisible(showsState);
    m_progress->setVisible(overlay == Overlay::loading);
    layoutOverlay();
}

void ClipboardListView::layoutOverlay()
{
    // The overlays are children of the list and not of its viewport, so they need the viewport's
    // geometry in the list's coordinates, which leaves out the bottom margin.
    const QRect area = viewport()->geometry();
    m_emptyState->setGeometry(area);
    QRect progress(QPoint(), m_progress->size());
    progress.moveCenter(area.center());
    m_progress->setGeometry(progress);
}

// Gives null for a header or a row out of range. The caller shows the menu and arranges its
// deletion; until then the list owns it.
QMenu *ClipboardListView::makeContextMenu(int row)
{
    const std::optional<ClipboardListItem> shown = m_model->item(row);
    if (!shown)
        return nullptr;
    const ClipboardListItem item = *shown;
    // The item is copied before this signal and the row number is not used after it, since a
    // receiver may change the rows and the number could then stand for another clip.
    Q_EMIT selectRequested(item.record());

    ClipboardActionListView actions;
    actions.facts.contentType = item.record().previewKind;
    actions.facts.isSnippet = item.isSnippet();
    actions.facts.canEditContent = item.isTextContent();
    actions.facts.canTypeContent = item.typingContent().has_value();
    actions.facts.canConvertToPlainText = item.canConvertToPlainText();
    actions.facts.canRevertToRichText = item.canRevertToRichText();
    actions.itemCount = item.itemCount();
    // The typed-text row is no stored entry: it has no protection to switch.
    if (!ClipboardListModel::isTypedText(item))
        actions.isSecure = item.record().isSecure;
    actions.canChangeProtection = !m_blocked;
    const QPointer<ClipboardListView> self(this);
    const ClipboardRecord record = item.record();
    // The handler keeps the record by value, so the chosen action concerns the clip the menu was
    // opened on even if the list has changed meanwhile. The guarded pointer covers a list
    // destroyed before the action runs.
    actions.actionHandler = [self, record](ClipboardItemAction action) {
        if (self)
            Q_EMIT self->actionRequested(action, record);
    };
    auto *menu = new QMenu(this);
    actions.addTo(menu);
    return menu;
}

QString ClipboardListView::toolTipAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    const std::optional<ClipboardListItem> item = index.isValid() ? m_model->item(index.row()) : std::nullopt;
    if (!item)
        return {};
    const QRect rect = visualRect(index);
    const std::optional<ClipboardListBadge> shownBadge = badge(index.row());
    const ClipboardItemLabel label = ClipboardListDelegate::labelFor(*item);
    // The same delegate functions that place the label and the badge are used here, with the
    // badge's room taken off. A different layout would show tips beside the parts they belong to.
    const ClipboardItemLabel::Layout parts = label.layout(ClipboardListDelegate::labelRect(rect, shownBadge));
    if (shownBadge && ClipboardListDelegate::badgeRect(rect, *shownBadge).contains(position))
        return shownBadge->label;
    // The application's name and the item's title are another program's text.
    if (label.icon() == ClipboardItemLabel::Icon::sourceApp && parts.icon.contains(position))
        return ui::plainToolTip(label.sourceApp->name);
    if (parts.title.contains(position))
        return ui::plainToolTip(label.title);
    return {};
}

bool ClipboardListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        // Moving onto a spot without a tip must also remove the one still showing from the last
        // spot.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        // Reported as handled, so that the base view does not look for a tooltip of its own.
        return true;
    }
    return QListView::viewportEvent(event);
}

void ClipboardListView::mousePressEvent(QMouseEvent *event)
{
    // No selection, no focus, no drag: a press only marks the row a click may copy.
    m_pressedRow = event->button() == Qt::LeftButton ? itemRowAt(event->position().toPoint()) : std::nullopt;
    event->accept();
}

void ClipboardListView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Taken and cleared first, so that no early return below leaves a pressed row behind for a
    // later release.
    const std::optional<int> pressed = std::exchange(m_pressedRow, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed || m_blocked)
        return;
    // A click needs press and release on the same row: pressing row 4 and letting go on row 5, or
    // on a header, copies nothing. The pressed row holds a value here, so an empty hit differs
    // from it.
    if (itemRowAt(event->position().toPoint()) != pressed)
        return;
    if (const std::optional<ClipboardListItem> item = m_model->item(*pressed))
        Q_EMIT actionRequested(ClipboardItemAction::copy, item->record());
}

void ClipboardListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Rows have no double-click action; the second click of a pair copies nothing more.
    event->accept();
}

// Asks for the hovered row to be selected, and does nothing on the row already selected, so moves
// within a row do not repeat the request.
void ClipboardListView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (m_blocked || !m_hoverEnabled)
        return;
    const QPoint at = event->globalPosition().toPoint();
    // A move event at the suspended point means the rows moved and the pointer did not.
    if (m_suspendedAt && *m_suspendedAt == at)
        return;
    m_suspendedAt.reset();
    const std::optional<int> row = itemRowAt(event->position().toPoint());
    if (!row || isSelectedRow(*row))
        return;
    if (const std::optional<ClipboardListItem> item = m_model->item(*row))
        Q_EMIT selectRequested(item->record());
}

void ClipboardListView::wheelEvent(QWheelEvent *event)
{
    // Rows slide under a resting pointer while the list scrolls: hover selects again only once
    // the pointer moves.
    suspendHover(event->globalPosition().toPoint());
    QListView::wheelEvent(event);
}

// Looks for the selected row by walking the model, and returns the open menu, or null when no row
// is selected. The menu deletes itself on closing, so a caller must not keep the pointer beyond
// that.
QMenu *ClipboardListView::popUpSelectedRowMenu()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!isSelectedRow(row))
            continue;
        const QModelIndex index = m_model->index(row, 0);
        // Scrolled first, because the menu's place is computed from where the row stands
        // afterwards.
        scrollTo(index);
        QMenu *menu = makeContextMenu(row);
        if (!menu)
            return nullptr;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QRect rect = visualRect(index);
        // Opens near the row's start, half its height in and vertically centred: a row 44 pixels
        // high puts the menu 22 pixels from its left edge.
        menu->popup(viewport()->mapToGlobal(QPoint(rect.left() + rect.height() / 2, rect.center().y())));
        return menu;
    }
    return nullptr;
}

void ClipboardListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu asked for by key belongs to the selected row, wherever the pointer rests. Without one
    // the event is ignored, so that a parent may take it.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (!popUpSelectedRowMenu())
            event->ignore();
        return;
    }
    const std::optional<int> row = itemRowAt(event->pos());
    if (!row)
        return;
    QMenu *menu = makeContextMenu(*row);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ClipboardListView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, so that the overlays and the visible rows are worked out from the
    // new viewport size.
    QListView::resizeEvent(event);
    layoutOverlay();
    updateVisibleItems();
}

void ClipboardListView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // A window mapped under a resting pointer gets enter and move events at that pointer; they
    // must not select the row under it in place of the first row.
    suspendHover(QCursor::pos());
    layoutOverlay();
    // Scrolls and resets that came while the list was hidden were skipped, so the visible clips
    // are worked out now.
    updateVisibleItems();
}

void ClipboardListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        // The cached heights must go before the new layout, which asks the delegate for sizes and
        // would otherwise get those of the old font.
        m_delegate->invalidateSizes();
        scheduleDelayedItemsLayout();
    }
}

void ClipboardListView::keyPressEvent(QKeyEvent *event)
{
    // Never moves the selection or searches by keys.
    event->ignore();
}

} // namespace lumetra
