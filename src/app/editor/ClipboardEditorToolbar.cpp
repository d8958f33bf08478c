/*
 * Builds a fixed toolbar whose items mirror the editor model and turn clicks into calls on that
 * model. Model signals lead to scheduleRefresh(), which queues a single refresh() however many
 * signals arrive before it runs. refresh() first moves the draft connections to the current draft
 * through followDraft(), then sets visibility, enabled state, symbols and check marks. The
 * item-actions menu stands outside that path and is rebuilt from the draft each time it opens.
 * Each button carries its symbol's name as a dynamic property, so a palette or style change can
 * redraw it.
 */
#include "app/editor/ClipboardEditorToolbar.h"

#include "app/access/ClipboardTextBuffer.h"
#include "app/access/ClipboardTextEditorModel.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/ui/AppCommand.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QSizePolicy>
#include <QToolButton>

namespace lumetra {

namespace {

// The name of the symbol a button shows, kept on the button so that it is drawn again in the
// colours of a new palette.
const char kSymbolProperty[] = "symbol";

// The pixmap is fixed at the icon size, text colour and pixel ratio the button has at the time of
// the call, so a later change of these shows only after another call.
void showEditorSymbol(QAbstractButton *button, const QString &symbol)
{
    // Stored before drawing and whatever the drawing yields, so symbolOf() reports the name even
    // when the fallback icon is used.
    button->setProperty(kSymbolProperty, symbol);
    // Symbols are single-colour shapes: drawn in the button's text colour, they read in light and dark.
    const QPixmap shape = panel::symbolPixmap(
        symbol, button->iconSize().width(), button->palette().color(QPalette::ButtonText), button->devicePixelRatioF());
    button->setIcon(shape.isNull() ? panel::symbolIcon(symbol) : QIcon(shape));
}

QToolButton *makeEditorToolButton(const QString &objectName, const QString &text, const QString &symbol,
                                  QWidget *parent)
{
    // The parent owns the button; callers keep plain pointers and never delete it.
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setAccessibleName(text);
    // Must come before showEditorSymbol(), which takes the pixmap's width from the icon size.
    button->setIconSize(QSize(20, 20));
    showEditorSymbol(button, symbol);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

// What the item-actions menu offers for the draft's texts.
struct ToolbarConversions {
    // True when at least one buffer is rich text now.
    bool toPlainText = false;
    // True when at least one buffer is plain now but still holds the rich text it had.
    bool toRichText = false;
};

// Both flags can be set at once: a draft with one rich buffer and one plain buffer that retains
// rich text offers both conversions. A plain buffer with nothing retained adds neither.
ToolbarConversions toolbarConversions(const ClipboardEditorDraft &draft)
{
    ToolbarConversions conversions;
    if (draft.contentState() != ClipboardEditorDraft::ContentState::editable || !draft.textModel())
        return conversions;
    for (const std::unique_ptr<ClipboardTextBuffer> &buffer : draft.textModel()->buffers()) {
        if (buffer->isRichText())
            conversions.toPlainText = true;
        else if (buffer->retainedRichText())
            conversions.toRichText = true;
    }
    return conversions;
}

} // namespace

// Adds the items in their order from leading to trailing, connects the model's signals, then
// refreshes directly so that the toolbar matches the model before the event loop runs. The model
// is dereferenced here, so it must not be null.
ClipboardEditorToolbar::ClipboardEditorToolbar(ClipboardEditorModel *model, QWidget *parent)
    : QToolBar(parent), m_model(model)
{
    setObjectName(QStringLiteral("clipboard-editor-toolbar"));
    setMovable(false);
    setFloatable(false);
    // The window's context menu offers no entry that hides it.
    toggleViewAction()->setVisible(false);
    // With this policy a right click ends at the toolbar; NoContextMenu would hand it on to the
    // parent window.
    setContextMenuPolicy(Qt::PreventContextMenu);

    // The filters lead; the other items keep to the trailing end.
    const QString filterTitle = strings::interface("Filter Snippets");
    m_filterButton = makeEditorToolButton(QStringLiteral("snippet-filters"), filterTitle,
                                          QStringLiteral("line.3.horizontal.decrease.circle"), this);
    m_filterButton->setToolTip(filterTitle);
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    m_filterMenu = new QMenu(m_filterButton);
    m_hasShortcut = m_filterMenu->addAction(strings::text("Has Shortcut"));
    m_hasShortcut->setCheckable(true);
    m_protected = m_filterMenu->addAction(strings::text("Protected"));
    m_protected->setCheckable(true);
    m_filterSeparator = m_filterMenu->addSeparator();
    m_clearFilters = m_filterMenu->addAction(strings::text("Clear Filters"));
    m_filterButton->setMenu(m_filterMenu);
    // toggled also fires when code calls setChecked(), which is why refresh() blocks the signals
    // of both toggles while it copies the model's flags into them.
    connect(m_hasShortcut, &QAction::toggled, this,
            [this](bool on) { m_model->setShowsOnlySnippetsWithShortcuts(on); });
    connect(m_protected, &QAction::toggled, this, [this](bool on) { m_model->setShowsOnlyProtectedSnippets(on); });
    // Leaves the check marks alone: they follow when the model reports its changed flags and
    // refresh() runs.
    connect(m_clearFilters, &QAction::triggered, this, [this] { m_model->clearFilters(); });
    // A widget in a QToolBar is shown and hidden through the action that addWidget() returns, not
    // through the widget itself, so that action is kept.
    m_filterItem = addWidget(m_filterButton);

    auto *spacer = new QWidget(this);
    // The empty widget takes up the spare width, so the items after it stay at the far end even
    // while the filter item is hidden.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    m_itemActionsButton = makeEditorToolButton(QStringLiteral("item-actions"), strings::text("Item Actions"),
                                               QStringLiteral("ellipsis.circle"), this);
    m_itemActionsButton->setToolTip(m_itemActionsButton->text());
    m_itemActionsButton->setPopupMode(QToolButton::InstantPopup);
    m_itemActionsMenu = new QMenu(m_itemActionsButton);
    m_itemActionsButton->setMenu(m_itemActionsMenu);
    // The menu starts empty. aboutToShow is emitted before the menu appears, so the entries are in
    // place by the time it is drawn.
    connect(m_itemActionsMenu, &QMenu::aboutToShow, this, &ClipboardEditorToolbar::fillItemActionsMenu);
    m_itemActionsItem = addWidget(m_itemActionsButton);

    m_deleteButton = makeEditorToolButton(QStringLiteral("delete-item"), strings::interface("Delete"),
                                          QStringLiteral("trash"), this);
    m_deleteButton->setToolTip(strings::text("Delete the selected items"));
    connect(m_deleteButton, &QToolButton::clicked, this, &ClipboardEditorToolbar::deleteSelection);
    addWidget(m_deleteButton);

    // Ctrl+N belongs to the menu command; the button only names it in its tooltip.
    m_newSnippetButton = new AppCommandButton(
        AppCommand::newSnippet, false, [this] { m_model->perform(ClipboardEditorAction::newSnippet()); },
        strings::interface("New"), this);
    m_newSnippetButton->setObjectName(QStringLiteral("new-snippet"));
    // This button is not made by makeEditorToolButton(), so its symbol, object name and accessible
    // name are set here, and the symbol is drawn at the button's own icon size.
    showEditorSymbol(m_newSnippetButton, QStringLiteral("plus"));
    m_newSnippetButton->setFlat(true);
    m_newSnippetButton->setAccessibleName(strings::interface("New Snippet"));
    m_newSnippetButton->setToolTip(helpText(AppCommand::newSnippet, strings::text("Create a snippet")));
    addWidget(m_newSnippetButton);

    // The slot takes no arguments because refresh() reads everything from the model again; which
    // signal fired makes no difference.
    const auto schedule = [this] { scheduleRefresh(); };
    connect(m_model, &ClipboardEditorModel::sourceChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::draftChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::selectedIDsChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::historyItemsChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::queryChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::showsOnlySnippetsWithShortcutsChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::showsOnlyProtectedSnippetsChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::selectionPhaseChanged, this, schedule);
    connect(m_model, &ClipboardEditorModel::commitPhaseChanged, this, schedule);
    connect(&m_model->library(), &SnippetLibrary::snapshotChanged, this, schedule);
    connect(&m_model->unlockSession(), &ItemUnlockSession::entriesChanged, this, schedule);
    // Called directly rather than queued; this also makes the first followDraft() call, which
    // connects a draft that is already open.
    refresh();
}

ClipboardEditorToolbar::~ClipboardEditorToolbar() = default;

// Gives an empty string for a widget that never got a symbol. The pointer must not be null.
QString ClipboardEditorToolbar::symbolOf(const QWidget *button)
{
    return button->property(kSymbolProperty).toString();
}

void ClipboardEditorToolbar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    // The colour is baked into the pixmaps, so they have to be drawn again when the palette or
    // style changes; other change events leave them valid.
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange)
        return;
    const QList<QAbstractButton *> buttons{m_filterButton, m_itemActionsButton, m_deleteButton, m_newSnippetButton};
    for (QAbstractButton *button : buttons) {
        // The members start as null and are filled one by one in the constructor, so an event that
        // arrives before it ends can find some of them unset.
        if (button)
            showEditorSymbol(button, symbolOf(button));
    }
}

void ClipboardEditorToolbar::scheduleRefresh()
{
    // A refresh already in the queue will read the latest state when it runs, so a second one
    // would add nothing.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued, so it runs after the code that emitted the signal has returned. Qt drops the call if
    // the toolbar is destroyed first.
    QMetaObject::invokeMethod(this, &ClipboardEditorToolbar::refresh, Qt::QueuedConnection);
}

void ClipboardEditorToolbar::refresh()
{
    // Cleared before any work, so a change signalled during the refresh queues another one. After
    // a direct call an earlier queued refresh still runs and just repeats the same assignments.
    m_refreshPending = false;
    // Comes first so that the connections belong to the same draft whose state is shown below.
    followDraft();
    using SelectionPhase = ClipboardEditorModel::SelectionPhase;
    const bool committing = m_model->commitPhase() != ClipboardEditorModel::CommitPhase::idle;
    const SelectionPhase selection = m_model->selectionPhase();

    const bool withShortcut = m_model->showsOnlySnippetsWithShortcuts();
    const bool onlyProtected = m_model->showsOnlyProtectedSnippets();
    const bool filtered = withShortcut || onlyProtected;
    m_filterItem->setVisible(m_model->source() == ClipboardDataSource::snippets);
    // Stricter than the item actions below: the filters need an idle selection, while the item
    // actions are held back only by loading. A commit in progress disables both.
    m_filterButton->setEnabled(!committing && selection == SelectionPhase::idle);
    const QString filterSymbol = filtered ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                          : QStringLiteral("line.3.horizontal.decrease.circle");
    // Redraws only on a real change. Turning on the first filter switches to the filled symbol;
    // turning on the second gives the same name and skips the drawing.
    if (symbolOf(m_filterButton) != filterSymbol)
        showEditorSymbol(m_filterButton, filterSymbol);
    m_filterButton->setAccessibleDescription(filtered ? strings::text("Filters active")
                                                      : strings::text("All snippets"));
    {
        // The toggles show the model's flags; only the user's clicks write them.
        const QSignalBlocker shortcutBlocker(m_hasShortcut);
        const QSignalBlocker protectedBlocker(m_protected);
        m_hasShortcut->setChecked(withShortcut);
        m_protected->setChecked(onlyProtected);
    }
    // The separator goes together with Clear Filters, so no loose line is left at the end of the
    // menu.
    m_filterSeparator->setVisible(filtered);
    m_clearFilters->setVisible(filtered);

    const ClipboardEditorDraft *draft = m_model->draft();
    // The item needs an open draft that is neither a new snippet nor locked.
    m_itemActionsItem->setVisible(draft && !draft->isNewSnippet() && !m_model->isDraftLocked());
    m_itemActionsButton->setEnabled(!committing && selection != SelectionPhase::loading);

    // Depends on the visible selection, not on whether selectedIDs() is empty, so edits and
    // queries that move rows in or out of the list must schedule a refresh too.
    m_deleteButton->setEnabled(m_model->hasVisibleSelection());
}

// Reconnects only when the model's draft is another object. m_followedDraft is a QPointer and
// turns null when its draft is deleted, so a new draft at the same address is not taken for the
// old one.
void ClipboardEditorToolbar::followDraft()
{
    ClipboardEditorDraft *draft = m_model->draft();
    if (draft == m_followedDraft)
        return;
    // The slots are lambdas, which cannot be disconnected by name, so the stored connection
    // handles are the way to drop them. Handles of an already deleted draft are harmless here.
    for (const QMetaObject::Connection &connection : std::as_const(m_draftConnections))
        disconnect(connection);
    m_draftConnections.clear();
    // Recorded before the null check, so having no draft is remembered as well and the old one is
    // let go.
    m_followedDraft = draft;
    if (!draft)
        return;
    // The draft's edits can move its own row in or out of the filtered list (Delete follows).
    const auto schedule = [this] { scheduleRefresh(); };
    m_draftConnections.append(connect(draft, &ClipboardEditorDraft::nameChanged, this, schedule));
    m_draftConnections.append(connect(draft, &ClipboardEditorDraft::requiresAuthenticationChanged, this, schedule));
    m_draftConnections.append(connect(draft, &ClipboardEditorDraft::shortcutChanged, this, schedule));
    // A draft without a text model is followed through the three signals above alone.
    if (draft->textModel()) {
        for (const std::unique_ptr<ClipboardTextBuffer> &buffer : draft->textModel()->buffers()) {
            // The text only matters to a search.
            m_draftConnections.append(connect(buffer.get(), &ClipboardTextBuffer::textChanged, this, [this] {
                // The query is tested at each edit, not when connecting, so starting or clearing a
                // search needs no new connections.
                if (!m_model->query().isEmpty())
                    scheduleRefresh();
            }));
        }
    }
}

void ClipboardEditorToolbar::fillItemActionsMenu()
{
    // clear() deletes the actions the menu owns, and their connections go with them, so entries do
    // not pile up from one opening to the next.
    m_itemActionsMenu->clear();
    const ClipboardEditorDraft *draft = m_model->draft();
    if (!draft || draft->isNewSnippet())
        return;
    // Exactly one of the two entries appears, depending on whether the draft's entry is a snippet.
    if (draft->entryIsSnippet()) {
        connect(m_itemActionsMenu->addAction(strings::interface("Duplicate")), &QAction::triggered, this,
                [this] { m_model->perform(ClipboardEditorAction::duplicateSnippet()); });
    } else {
        connect(m_itemActionsMenu->addAction(strings::interface("Save as Snippet")), &QAction::triggered, this,
                [this] { m_model->perform(ClipboardEditorAction::saveAsSnippet()); });
    }
    // Worked out at each opening, so the entries fit the buffers as they are now. The lambdas
    // capture only the toolbar, so no pointer to the draft is kept after this call.
    const ToolbarConversions conversions = toolbarConversions(*draft);
    if (conversions.toPlainText) {
        connect(m_itemActionsMenu->addAction(strings::text("Convert to Plain Text")), &QAction::triggered, this,
                [this] { m_model->perform(ClipboardEditorAction::convertText(true)); });
    }
    if (conversions.toRichText) {
        connect(m_itemActionsMenu->addAction(strings::text("Revert to Rich Text")), &QAction::triggered, this,
                [this] { m_model->perform(ClipboardEditorAction::convertText(false)); });
    }
}

void ClipboardEditorToolbar::deleteSelection()
{
    // The model keeps the visible rows among them and asks for the confirmation.
    m_model->perform(ClipboardEditorAction::remove(m_model->selectedIDs()));
}

} // namespace lumetra
