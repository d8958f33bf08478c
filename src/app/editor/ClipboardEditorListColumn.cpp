/*
 * Carries state from the editor model to the widgets and the person's input back to the model.
 * Model signals end in scheduleSync, which queues one sync for a burst of changes; sync updates
 * the rows first, then the picker, search text and enabled state, and last the selection and
 * overlay, because these two read the new rows. Input takes the opposite way, through the handlers
 * connected in the constructor. m_followingModel is set while widgets are changed from the model,
 * so that the signals this causes are not taken for input.
 */
#include "app/editor/ClipboardEditorListColumn.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/clipboard/ClipboardActionListView.h"
#include "app/detail/DetailStrings.h"
#include "app/editor/ClipboardEditorListModel.h"
#include "app/editor/ClipboardEditorListView.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorRowDelegate.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SourceAppIcons.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace lumetra {

// The order of the tests decides when several hold: an empty snippet list with a filter on and the
// query "abc" gives noMatchingSnippets, since the filter is tested before the query.
ClipboardEditorListColumn::Overlay ClipboardEditorListColumn::overlayFor(bool hasRows, bool isLoading,
                                                                         ClipboardDataSource source, bool filterOn,
                                                                         const QString &query)
{
    if (hasRows)
        return Overlay::none;
    if (isLoading)
        return Overlay::loading;
    // A filter counts for snippets alone: with History shown, a filter still switched on falls
    // through to the query test.
    if (source == ClipboardDataSource::snippets && filterOn)
        return Overlay::noMatchingSnippets;
    if (!query.isEmpty())
        return Overlay::noResults;
    // An empty collection is told by the detail column.
    return Overlay::none;
}

// The initializers build on each other in the order the members are declared: the list takes
// m_rows, the buttons take m_picker as parent, and the empty state and the busy bar take m_list.
ClipboardEditorListColumn::ClipboardEditorListColumn(ClipboardEditorModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_rows(new ClipboardEditorListModel(this)),
      m_list(new ClipboardEditorListView(m_rows, this)), m_picker(new QWidget(this)),
      m_history(new QPushButton(strings::text("History"), m_picker)),
      m_snippets(new QPushButton(strings::text("Snippets"), m_picker)), m_search(new QLineEdit(this)),
      m_emptyState(new panel::EmptyStateWidget(m_list)), m_busy(new QProgressBar(m_list))
{
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    // A pixmap can arrive after its rows were painted, so the viewport is painted again.
    connect(&m_iconPixmaps, &SourceAppPixmaps::loaded, this, [this] { m_list->viewport()->update(); });

    // The collection picker: two exclusive buttons; the group is named for assistive technology.
    m_picker->setAccessibleName(strings::text("Collection"));
    auto *pickerLayout = new QHBoxLayout(m_picker);
    pickerLayout->setContentsMargins(12, 12, 12, 12);
    pickerLayout->setSpacing(0);
    auto *group = new QButtonGroup(m_picker);
    group->setExclusive(true);
    for (QAbstractButton *button : {m_history, m_snippets}) {
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        group->addButton(button);
        pickerLayout->addWidget(button, 1);
    }
    // toggled also follows setChecked, so the colours stay right when sync changes the picker and
    // not just after a click.
    for (QAbstractButton *button : {m_history, m_snippets})
        connect(button, &QAbstractButton::toggled, this, &ClipboardEditorListColumn::restylePicker);
    restylePicker();
    // setChecked does not emit clicked, so bringing the picker in line with the model does not
    // choose a collection again.
    connect(m_history, &QAbstractButton::clicked, this, [this] { chooseCollection(ClipboardDataSource::history); });
    connect(m_snippets, &QAbstractButton::clicked, this, [this] { chooseCollection(ClipboardDataSource::snippets); });

    m_search->setPlaceholderText(strings::text("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(strings::text("Search"));
    // textChanged is emitted for setText too; without the flag, sync would send the model's own
    // query back to it.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_followingModel)
            m_model.setQuery(text);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_picker);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 8);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    layout->addWidget(m_list, 1);

    // A range from 0 to 0 makes the bar show activity without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 6);
    m_busy->hide();
    m_emptyState->hide();
    m_emptyState->setFont(panel::styleFont(panel::TextStyle::callout));
    // The empty state and the busy bar lie over the list outside any layout, so eventFilter places
    // them again when the viewport is resized.
    m_list->viewport()->installEventFilter(this);

    // A view gets a new selection model whenever setModel is called on it, so this connection
    // holds for the model the list has now.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ClipboardEditorListColumn::reportUserSelection);
    connect(m_list, &ClipboardEditorListView::deleteRequested, this, &ClipboardEditorListColumn::deleteRequested);
    connect(m_list, &ClipboardEditorListView::moveRequested, this, &ClipboardEditorListColumn::move);
    connect(m_list, &ClipboardEditorListView::contextMenuRequested, this,
            [this](const QSet<QUuid> &ids, const QPoint &at) {
                if (QMenu *menu = makeContextMenu(ids, this)) {
                    // popup returns while the menu is still open, so the menu has to delete itself
                    // once it closes.
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(at);
                }
            });

    // Every model change that can change the rows, the selection or the column's state.
    ClipboardEditorModel *source = &m_model;
    // The braced list needs signals of one member-pointer type; a signal with other parameters
    // needs a connect of its own.
    for (const auto signal :
         {&ClipboardEditorModel::historyItemsChanged, &ClipboardEditorModel::sourceChanged,
          &ClipboardEditorModel::queryChanged, &ClipboardEditorModel::showsOnlySnippetsWithShortcutsChanged,
          &ClipboardEditorModel::showsOnlyProtectedSnippetsChanged, &ClipboardEditorModel::isLoadingChanged,
          &ClipboardEditorModel::selectionPhaseChanged, &ClipboardEditorModel::commitPhaseChanged}) {
        connect(source, signal, this, &ClipboardEditorListColumn::scheduleSync);
    }
    connect(source, &ClipboardEditorModel::draftChanged, this, &ClipboardEditorListColumn::followDraft);
    // The selection is shown at once and again by the queued sync, because an identifier just
    // selected may belong to a row that setRows has yet to bring in.
    connect(source, &ClipboardEditorModel::selectedIDsChanged, this, [this] {
        syncSelection();
        scheduleSync();
    });
    connect(&m_model.library(), &SnippetLibrary::snapshotChanged, this, &ClipboardEditorListColumn::scheduleSync);
    // followDraft queues a sync, but the direct call after it clears the flag, so the queued one
    // finds nothing to do.
    followDraft();
    sync();
}

ClipboardEditorListColumn::~ClipboardEditorListColumn() = default;

void ClipboardEditorListColumn::setIcons(SourceAppIcons *icons, const CancellationToken &lifetime)
{
    m_iconPixmaps.reset(icons, lifetime);
    m_list->rowDelegate()->setIconSource([this](const QString &bundleID) { return m_iconPixmaps.pixmap(bundleID); });
    m_list->viewport()->update();
}

// Moves the connections from the previous draft to the current one, which may be null. The old
// ones go first, so an earlier draft no longer triggers syncs and the same draft is not connected
// twice. The target slot is looked up by its text signature, so scheduleSync has to stay a
// declared slot without parameters.
void ClipboardEditorListColumn::followDraft()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_draftConnections))
        disconnect(connection);
    m_draftConnections.clear();
    m_followedDraft = m_model.draft();
    if (ClipboardEditorDraft *draft = m_followedDraft) {
        // The draft's row shows its name, flags, shortcut and texts: any of its changes may change it.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("scheduleSync()"));
        const QMetaObject *type = draft->metaObject();
        // Starting after QObject's own methods leaves out destroyed. A parameterless signal added
        // to the draft's class is followed without a change here; one with parameters is passed
        // over.
        for (int i = QObject::staticMetaObject.methodCount(); i < type->methodCount(); ++i) {
            if (type->method(i).methodType() == QMetaMethod::Signal && type->method(i).parameterCount() == 0)
                m_draftConnections.append(connect(draft, type->method(i), this, slot));
        }
        if (ClipboardTextEditorModel *text = draft->textModel()) {
            // The buffers are objects of their own, so the loop over the draft's signals does not
            // reach their changes.
            for (const std::unique_ptr<ClipboardTextBuffer> &buffer : text->buffers()) {
                m_draftConnections.append(connect(buffer.get(), &ClipboardTextBuffer::textChanged, this,
                                                  &ClipboardEditorListColumn::scheduleSync));
                m_draftConnections.append(connect(buffer.get(), &ClipboardTextBuffer::retainedRichTextChanged, this,
                                                  &ClipboardEditorListColumn::scheduleSync));
            }
        }
    }
    scheduleSync();
}

// If three model signals arrive in one turn of the event loop, the first sets the flag and queues
// the call, and the other two return at once: one sync runs for all three.
void ClipboardEditorListColumn::scheduleSync()
{
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct sync in the meantime has cleared the flag and done the work already.
            if (m_syncScheduled)
                sync();
        },
        Qt::QueuedConnection);
}

void ClipboardEditorListColumn::sync()
{
    // Cleared before the work starts, so that a change signalled during it queues another sync.
    m_syncScheduled = false;
    {
        // Removing selected rows and setting the search text emit the same signals as the person's
        // actions.
        QScopedValueRollback following(m_followingModel, true);
        m_rows->setRows(m_model.visibleItems());
        const bool reorder = m_model.canReorder();
        // The model's item flags and the view's own switch both have to allow a drag.
        m_rows->setDragEnabled(reorder);
        m_list->setDragEnabled(reorder);

        const bool history = m_model.source() == ClipboardDataSource::history;
        // An exclusive group ignores the unchecking of its checked button, and checking one button
        // unchecks the other, so these two calls come out right in either direction.
        m_history->setChecked(history);
        m_snippets->setChecked(!history);
        // setText moves the cursor to the end and drops the undo history, so it is left out when
        // the field already holds the query, as it does after typing.
        if (m_search->text() != m_model.query())
            m_search->setText(m_model.query());

        // No input while a commit runs; the list gets its focus back afterwards.
        const bool enabled = m_model.commitPhase() == ClipboardEditorModel::CommitPhase::idle;
        if (enabled != m_list->isEnabled()) {
            // Read before the list is disabled, since a disabled widget loses the focus.
            if (!enabled)
                m_hadListFocus = m_list->hasFocus();
            m_list->setEnabled(enabled);
            // The exchange clears the mark, so the focus is given back once for each time it was
            // noted.
            if (enabled && std::exchange(m_hadListFocus, false))
                m_list->setFocus(Qt::OtherFocusReason);
        }
    }
    syncSelection();
    updateOverlay();
}

void ClipboardEditorListColumn::syncSelection()
{
    const QSet<QUuid> &wanted = m_model.selectedIDs();
    QList<int> rows;
    for (const QUuid &id : wanted) {
        // A selected identifier without a row, for example one hidden by the search, is passed
        // over here and stays selected in the model.
        if (const std::optional<int> row = m_rows->rowOf(id))
            rows.append(*row);
    }
    std::sort(rows.begin(), rows.end());
    {
        QScopedValueRollback following(m_followingModel, true);
        QItemSelectionModel *selection = m_list->selectionModel();
        QItemSelection shown;
        // Neighbouring rows are joined into one range, which needs the sorted order. Rows 2, 3, 4,
        // 7 give two ranges: end runs from 1 to 3 while each row follows the last, so 2 to 4 is
        // selected, then 7 alone.
        for (qsizetype i = 0; i < rows.size();) {
            qsizetype end = i + 1;
            while (end < rows.size() && rows.at(end) == rows.at(end - 1) + 1)
                ++end;
            shown.select(m_rows->index(rows.at(i)), m_rows->index(rows.at(end - 1)));
            i = end;
        }
        // An unchanged selection is left alone. A wanted identifier without a row keeps the two
        // sets different, so the same selection is then applied again, unreported because of the
        // flag.
        if (m_list->selectedIDs() != QSet<QUuid>(wanted.begin(), wanted.end()) ||
            selection->selectedRows().size() != rows.size())
            selection->select(shown, QItemSelectionModel::ClearAndSelect);
        // Arrow keys start from the current index, so it follows a single selected row. NoUpdate
        // keeps this call from changing the selection.
        if (rows.size() == 1 && selection->currentIndex().row() != rows.front())
            selection->setCurrentIndex(m_rows->index(rows.front()), QItemSelectionModel::NoUpdate);
    }
    // A newly single selected row is scrolled into view, as little as needed.
    const std::optional<QUuid> single = wanted.size() == 1 ? std::optional(*wanted.begin()) : std::nullopt;
    // Comparing with the last single selection keeps a sync made for another reason, such as an
    // edited name, from pulling the list back after the person has scrolled away.
    if (single != m_singleSelection) {
        m_singleSelection = single;
        if (single && rows.size() == 1)
            m_list->scrollTo(m_rows->index(rows.front()), QAbstractItemView::EnsureVisible);
    }
}

void ClipboardEditorListColumn::reportUserSelection()
{
    if (m_followingModel)
        return;
    // The call after this reads the model's selection, so a receiver has to hand the new one over
    // before the emit returns, as a direct connection allows.
    Q_EMIT selectionChangedByUser(m_list->selectedIDs());
    // The list shows what the model holds: a change the model refused (a discard confirmation
    // waits) is taken back.
    syncSelection();
}

void ClipboardEditorListColumn::focusList()
{
    m_list->setFocus(Qt::OtherFocusReason);
}

void ClipboardEditorListColumn::chooseCollection(ClipboardDataSource source)
{
    // The click has already checked its button, so if the model keeps its collection the picker
    // must be set back below.
    m_model.selectCollection(source);
    // The picker shows the model's collection, also when it did not change.
    const bool history = m_model.source() == ClipboardDataSource::history;
    m_history->setChecked(history);
    m_snippets->setChecked(!history);
}

void ClipboardEditorListColumn::move(const std::set<qsizetype> &offsets, qsizetype destination)
{
    // Asked again at the drop, because the list's drag setting dates from the last sync and the
    // model may have changed since.
    if (!m_model.canReorder())
        return;
    // The model reports its own failure; the list follows the stored order when it reloads.
    m_model.commit(ClipboardEditorCommitAction::moveSnippets(offsets, destination));
}

void ClipboardEditorListColumn::restylePicker()
{
    // A checked push button is drawn sunken, which some palettes (dark ones) draw darker than an
    // unchecked one, so that the side not chosen looks lit. The chosen side takes the accent.
    const QPalette base = palette();
    for (QAbstractButton *button : {m_history, m_snippets}) {
        // Starting from the column's palette each time gives the side no longer chosen its plain
        // colours back and keeps the fill adjustment from adding up.
        QPalette colors = base;
        if (button->isChecked()) {
            // The Disabled group keeps the plain colours.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                // The style draws a button's face up to half as light again as its colour: the
                // fill keeps 4.5:1 against the label also where it is drawn lighter.
                const QColor label = base.color(group, QPalette::HighlightedText);
                QColor fill = base.color(group, QPalette::Highlight);
                // A light label needs a darker fill and a dark label a lighter one. The lighter
                // drawing lowers the contrast for a light label only, so only then is it counted
                // in.
                const bool lightLabel = label.lightness() > fill.lightness();
                const auto drawn = [lightLabel](const QColor &face) { return lightLabel ? face.lighter(150) : face; };
                // Each step changes the brightness by a factor of 1.08, at most about 3.4 in
                // sixteen steps. The limit also ends the loop where steps have no effect: black on
                // black stays black, as lighter multiplies a brightness of zero.
                for (int step = 0; step < 16 && appearance::contrastRatio(label, drawn(fill)) < 4.5; ++step)
                    fill = lightLabel ? fill.darker(108) : fill.lighter(108);
                colors.setColor(group, QPalette::Button, fill);
                colors.setColor(group, QPalette::ButtonText, label);
            }
        }
        button->setPalette(colors);
    }
}

void ClipboardEditorListColumn::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The buttons hold colours set by hand, which do not follow a new palette by themselves.
    // Setting theirs sends the event to the buttons and not to this widget, so this does not
    // repeat itself.
    if (event->type() == QEvent::PaletteChange)
        restylePicker();
}

QMenu *ClipboardEditorListColumn::makeContextMenu(const QSet<QUuid> &ids, QWidget *parent)
{
    if (ids.isEmpty())
        return nullptr;
    if (ids.size() == 1) {
        if (!m_rowMenuFactory)
            return nullptr;
        // The factory gets the row as the model has it now, not the list's copy, which may wait
        // for a sync. A row no longer visible gives no menu.
        for (const ClipboardEditorListItem &row : m_model.visibleItems()) {
            if (row.id == *ids.begin())
                return m_rowMenuFactory(row, parent);
        }
        return nullptr;
    }
    auto *menu = new QMenu(parent);
    QAction *remove = menu->addAction(detail::countText("Delete %lld Items…", ids.size()));
    markDestructive(remove, menu);
    // Taken when the menu is made; a commit that starts while it is open does not change it.
    remove->setEnabled(m_model.commitPhase() == ClipboardEditorModel::CommitPhase::idle);
    // The menu may stay open after this function returns, so the action keeps its own copy of the
    // identifiers and a pointer that turns null if the model is destroyed.
    const QPointer<ClipboardEditorModel> model(&m_model);
    connect(remove, &QAction::triggered, menu, [model, ids] {
        if (model)
            model->perform(ClipboardEditorAction::remove(ids));
    });
    return menu;
}

void ClipboardEditorListColumn::updateOverlay()
{
    const bool filterOn = m_model.showsOnlySnippetsWithShortcuts() || m_model.showsOnlyProtectedSnippets();
    m_overlay = overlayFor(m_rows->rowCount() > 0, m_model.isLoading(), m_model.source(), filterOn, m_model.query());
    switch (m_overlay) {
    case Overlay::noMatchingSnippets:
        m_emptyState->setSymbol(QStringLiteral("line.3.horizontal.decrease"));
        m_emptyState->setTitle(strings::text("No Matching Snippets"));
        m_emptyState->setDescription(strings::text("Try a different search or clear the filters."));
        // This runs at every sync, so the button is made and connected just while there is none.
        if (!m_emptyState->actionButton()) {
            QPushButton *clear = m_emptyState->setAction(strings::text("Clear Filters"));
            connect(clear, &QPushButton::clicked, this, [this] { m_model.clearFilters(); });
        }
        break;
    case Overlay::noResults:
        m_emptyState->setSymbol(QStringLiteral("magnifyingglass"));
        m_emptyState->setTitle(strings::text("No Results for “%1”").arg(m_model.query()));
        m_emptyState->setDescription(strings::text("Check the spelling or try a new search."));
        m_emptyState->setAction(QString());
        break;
    case Overlay::none:
    case Overlay::loading:
        break;
    }
    m_emptyState->setVisible(m_overlay == Overlay::noMatchingSnippets || m_overlay == Overlay::noResults);
    m_busy->setVisible(m_overlay == Overlay::loading);
    layoutOverlay();
}

// The viewport and both overlay widgets are children of the list, so its geometry can be used
// unconverted. In a viewport of 270 by 400 at the origin the centre is (134, 199), and the 48 by 6
// bar starts at (111, 197).
void ClipboardEditorListColumn::layoutOverlay()
{
    const QRect area = m_list->viewport()->geometry();
    m_emptyState->setGeometry(area);
    QRect busy(QPoint(), m_busy->size());
    busy.moveCenter(area.center());
    m_busy->setGeometry(busy);
}

bool ClipboardEditorListColumn::eventFilter(QObject *watched, QEvent *event)
{
    // The base class's result is returned after the layout, so the viewport still gets its resize
    // event.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        layoutOverlay();
    return QWidget::eventFilter(watched, event);
}

} // namespace lumetra
