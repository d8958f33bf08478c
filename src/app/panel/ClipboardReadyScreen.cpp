/*
 * Lays out a header row above a list and a detail area, and carries changes both ways between them
 * and the model. Signals of the model, its coordinator and its current search rebuild the header,
 * move the list and choose the detail page; keys go through `decide`, which only judges, and
 * `perform`, which acts on the model. Connections to a search have the search field as their
 * context, so they end when the field is replaced. Showing the screen starts the secure-preview
 * refresh and an application-wide event filter, hiding it stops both, and `detach` cuts the
 * model's signals off for good.
 */
#include "app/panel/ClipboardReadyScreen.h"

#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SecureItemLockedView.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/detail/ClipboardDetailView.h"
#include "app/panel/ClipboardListView.h"
#include "app/panel/ClipboardPresentationModifier.h"
#include "app/panel/ClipboardSearchField.h"
#include "app/panel/ClipboardShortcutBindings.h"
#include "app/panel/ClipboardViewState.h"
#include "app/tasks/Job.h"
#include "app/ui/AppCommand.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "platform/support/LogCategories.h"
#include "platform/support/SignalWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumetra {

namespace {

using PresentationKind = ClipboardStateCoordinator::Presentation::Kind;

// The model's secure-preview refresh, nothing once the model is gone.
QCoro::Task<> refreshSecurePreview(QPointer<ClipboardModel> model, CancellationToken token)
{
    if (!model)
        co_return;
    co_await model->refreshSecurePreview(std::move(token));
}

// The default padding of the panel's blocks.
constexpr int kPadding = 12;

// A one-pixel line in the separator colour, drawn over the panel's background.
class Divider : public QWidget {
public:
    Divider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent)
    {
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is read at each paint, so the line follows a change of the palette.
        painter.fillRect(rect(), panel::separatorColor(palette()));
    }
};

// A borderless header button: the symbol, the title and the shortcut's text in the secondary colour.
// The button registers no shortcut: the panel's shortcut bindings carry it.
QPushButton *headerButton(AppCommand command, const QString &symbol, const QString &title,
                          const QString &accessibleName, const QString &help, std::function<void()> action,
                          QWidget *parent)
{
    auto *button = new AppCommandButton(command, false, std::move(action), QString(), parent);
    button->setFlat(true);
    // A click leaves the focus where it is, so typing goes on in the search field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(accessibleName);
    button->setToolTip(help);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(6);
    const QColor primary = panel::primaryLabelColor(button->palette());
    const QColor secondary = panel::secondaryLabelColor(button->palette());
    auto *icon = new QLabel(button);
    icon->setPixmap(panel::symbolPixmap(symbol, 16, primary, button->devicePixelRatioF()));
    auto *label = new QLabel(title, button);
    label->setObjectName(QStringLiteral("title"));
    // A command without a shortcut keeps an empty label, so the row has the same three parts for
    // each button.
    const auto combination = keyboardShortcut(command);
    auto *shortcut = new QLabel(combination ? combination->displayText() : QString(), button);
    shortcut->setObjectName(QStringLiteral("shortcut"));
    QPalette shortcutColours = shortcut->palette();
    shortcutColours.setColor(QPalette::WindowText, secondary);
    shortcut->setPalette(shortcutColours);
    for (QLabel *part : {icon, label, shortcut}) {
        // The labels lie on top of the button and would otherwise take the presses and hovering
        // meant for it.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(part);
    }
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A push button's own size hint does not count labels laid out inside it, so the size comes
    // from the layout, once all three parts are in. It is fixed from then on.
    button->setFixedSize(layout->sizeHint());
    return button;
}

} // namespace

// Builds the widgets, connects the signals, then pulls the model's state once at the end, because
// the signals report only later changes. `m_modelGuard` is the pointer to ask whether the model
// still exists; `m_model` itself does not turn null.
ClipboardReadyScreen::ClipboardReadyScreen(ClipboardModel *model, const ClipboardViewServices &services,
                                           std::function<void(bool)> onHide, QWidget *parent)
    : QWidget(parent), m_model(model), m_modelGuard(model), m_unlockSession(services.unlockSession),
      m_onHide(std::move(onHide)), m_lifetime(services.lifetime), m_boundShortcuts(panelBoundShortcuts()),
      m_header(new QWidget(this)), m_detailArea(new QStackedWidget(this))
{
    // A click on a free spot gives the screen the focus, so that its `keyPressEvent` gets the keys
    // that follow.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Block 1: the header row above its divider, both inset by the padding.
    auto *headerBlock = new QVBoxLayout;
    headerBlock->setContentsMargins(kPadding, 0, kPadding, 0);
    headerBlock->setSpacing(0);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, kPadding, 0, kPadding);
    headerRow->setSpacing(12);
    headerBlock->addWidget(m_header);
    headerBlock->addWidget(new Divider(Qt::Horizontal, this));
    layout->addLayout(headerBlock);

    // The recording status under the header, shown only while copies fail for lack of space.
    m_recordingStatus = new QLabel(ClipboardModel::diskFullSentence(), this);
    m_recordingStatus->setObjectName(QStringLiteral("recordingStatus"));
    m_recordingStatus->setTextFormat(Qt::PlainText);
    m_recordingStatus->setWordWrap(true);
    m_recordingStatus->setContentsMargins(kPadding, kPadding / 2, kPadding, kPadding / 2);
    // Set by hand for the state found now; the connection below covers the changes after it.
    m_recordingStatus->setVisible(model->isDiskFull());
    layout->addWidget(m_recordingStatus);
    connect(model, &ClipboardModel::diskFullChanged, m_recordingStatus, &QLabel::setVisible);

    // Block 2: the list, the divider, the detail area.
    auto *split = new QHBoxLayout;
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    // The list keeps the callback and may ask for a hint after the model has gone, so the callback
    // holds a guarded pointer.
    const QPointer<ClipboardModel> weakModel(model);
    m_list = new ClipboardListView(this);
    m_list->setShortcutHint([weakModel](int index) -> std::optional<QString> {
        return weakModel ? weakModel->shortcutHint(index) : std::nullopt;
    });
    // The list's requests reach the model while it exists.
    connect(m_list, &ClipboardListView::visibleItemIDsChanged, model, &ClipboardModel::setVisibleItemIDs);
    // With the model as the context, the connection ends when the model is destroyed, which is
    // what keeps the captured raw pointer valid.
    connect(m_list, &ClipboardListView::selectRequested, model,
            [model](const ClipboardRecord &record) { model->select(record); });
    connect(m_list, &ClipboardListView::actionRequested, model, &ClipboardModel::performActionOnRecord);
    connect(m_list, &ClipboardListView::newSnippetRequested, model,
            [model] { model->handleAction(ClipboardItemAction::newSnippet); });
    connect(m_list, &ClipboardListView::retryLoadingRequested, model, &ClipboardModel::retryLoadingItems);
    m_list->setFixedWidth(listWidth);
    m_list->setIcons(services.icons, services.lifetime);
    split->addWidget(m_list);
    auto *dividerColumn = new QVBoxLayout;
    dividerColumn->setContentsMargins(0, kPadding, 0, kPadding);
    dividerColumn->addWidget(new Divider(Qt::Vertical, this));
    split->addLayout(dividerColumn);
    split->addWidget(m_detailArea, 1);
    layout->addLayout(split, 1);

    // The detail area's four cases.
    const auto makeLockedPlaceholder = [this](bool authenticating, ClipboardDetailView::UnlockItem onUnlock,
                                              QWidget *parent) {
        auto *view = new SecureItemLockedView(parent);
        view->setAuthenticating(authenticating);
        view->setOnUnlock(std::move(onUnlock));
        // The latest placeholder is the one that `perform` presses and whose keys `updateDetail`
        // turns on and off. The detail view decides when to make one, so the pointer can be null
        // or turn null at any time.
        m_lockedView = view;
        const QPointer<SecureItemLockedView> weak(view);
        // The detail view may keep this setter longer than the placeholder lives; it then does
        // nothing.
        return ClipboardDetailView::LockedPlaceholder{view, [weak](bool isAuthenticating) {
                                                          if (weak)
                                                              weak->setAuthenticating(isAuthenticating);
                                                      }};
    };
    m_detail = new ClipboardDetailView(services.detail, makeLockedPlaceholder, m_detailArea);
    connect(m_detail, &ClipboardDetailView::actionTriggered, model,
            [model](ClipboardItemAction action, int itemIndex) { model->performAction(action, itemIndex, false); });
    m_detail->setOnUnlockItem(
        [this](std::shared_ptr<ItemAuthenticationRequest> request) { return unlock(std::move(request)); });
    connect(m_detail, &ClipboardDetailView::infoDismissed, model, [model] { model->setInfoPresented(false); });
    m_loading = new QWidget(m_detailArea);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    auto *spinner = new QProgressBar(m_loading);
    // A range from 0 to 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(60);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_detailState = new panel::EmptyStateWidget(m_detailArea);
    m_detailArea->addWidget(m_detail);
    m_detailArea->addWidget(m_loading);
    m_detailArea->addWidget(m_detailState);

    // Follow the model.
    ClipboardStateCoordinator *coordinator = model->coordinator();
    // The header goes first: `rebuildHeader` hands the new search to the list and connects to it,
    // before the selection and the details are read from that search.
    connect(model, &ClipboardModel::searchChanged, this, [this] {
        rebuildHeader();
        followSelection();
        updateDetail();
    });
    connect(model, &ClipboardModel::arePreviewsActiveChanged, this, &ClipboardReadyScreen::updateDetail);
    connect(model, &ClipboardModel::isCommandOnlyPressedChanged, this, [this] {
        m_list->setCommandOnlyPressed(m_model->isCommandOnlyPressed());
        m_list->refreshBadges();
    });
    connect(model, &ClipboardModel::visibleItemIDsChanged, m_list, &ClipboardListView::refreshBadges);
    connect(model, &ClipboardModel::storageLifecycleChanged, this, &ClipboardReadyScreen::followBlocked);
    connect(coordinator, &ClipboardStateCoordinator::phaseChanged, this, [this] {
        followBlocked();
        updateDetail();
    });
    // The presentation counts for both: it can block the list, and it carries the item that the
    // info popover shows.
    connect(coordinator, &ClipboardStateCoordinator::presentationChanged, this, [this] {
        followBlocked();
        updateDetail();
    });
    if (ItemUnlockSession *session = services.unlockSession) {
        connect(session, &ItemUnlockSession::entriesChanged, this, &ClipboardReadyScreen::updateDetail);
        connect(session, &ItemUnlockSession::revisionChanged, this, &ClipboardReadyScreen::updateDetail);
    }

    // The presentations other than the info popover and the snippet deletion, on this screen only.
    if (services.pools && services.telemetry)
        m_presentations = new ClipboardPresentationModifier(this, model, m_onHide, services.share, *services.pools,
                                                            *services.telemetry, services.lifetime);
    // The shortcut bindings live with this screen: not on the opening and unavailable screens.
    attachBindings();
    // The selected secure entry's unlocked details, refreshed while the screen shows.
    m_previewRefresh = std::make_unique<KeyedTask<SecurePreviewRequest>>(
        m_lifetime, [weakModel](CancellationToken token) { return refreshSecurePreview(weakModel, std::move(token)); });
    connect(model, &ClipboardModel::securePreviewChanged, this, [this] {
        // A hidden screen sets no key, so nothing is refreshed; `showEvent` takes up the request
        // that is current by then. The detail area is updated in either case.
        if (isVisible())
            m_previewRefresh->setKey(m_model->securePreviewRequest());
        updateDetail();
    });
    connect(model, &QObject::destroyed, this, [this] { m_previewRefresh->stop(); });

    // Taken before the first signals arrive, so that the selection found at the start does not
    // count as a change, which would close an info popover.
    m_selectedID = model->selectedItemID();
    rebuildHeader();
    m_list->setCommandOnlyPressed(model->isCommandOnlyPressed());
    followBlocked();
    updateDetail();
}

ClipboardReadyScreen::~ClipboardReadyScreen()
{
    // The filter sits on the application object, so it is taken off by hand; the flag says whether
    // it is there.
    if (m_filterInstalled)
        qApp->removeEventFilter(this);
    // The bindings are made for the window rather than for this screen, so they are deleted here
    // explicitly. Bindings already gone read as null, and deleting null does nothing.
    delete m_bindings.data();
}

ClipboardShortcutBindings *ClipboardReadyScreen::shortcutBindings() const
{
    return m_bindings;
}

// Runs in the constructor and again at each show. The first run makes the bindings for the window
// the screen has then; later runs move the same object to the current window. After `detach`, or
// without a model, it does nothing.
void ClipboardReadyScreen::attachBindings()
{
    if (m_detached || !m_modelGuard)
        return;
    // Bindings made before the screen had its window move over, never remade here: this runs
    // while a window is being shown, and that show walks a copy of the window's children, so a
    // child deleted now would be a dangling pointer in its walk.
    if (m_bindings)
        m_bindings->moveTo(window());
    else
        m_bindings = new ClipboardShortcutBindings(m_model, window());
}

// Takes the screen out of service while it still exists as a widget: the shortcuts, the refresh,
// the event filter and the model's signals end here. It can run twice, since each step finds its
// work done already.
void ClipboardReadyScreen::detach()
{
    // Stays set for good, so that a later show brings back neither the bindings nor the refresh.
    m_detached = true;
    delete m_bindings.data();
    // Stopped here directly, because the connection that stops it when the model is destroyed is
    // itself cut below.
    m_previewRefresh->stop();
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
    if (!m_modelGuard)
        return;
    // Some connections have the screen as their receiver and others the search field, so both are
    // cut for each sender. A session that was not given or has gone is null and is skipped.
    for (QObject *sender :
         std::initializer_list<QObject *>{m_model, m_model->coordinator(), m_unlockSession.data(), m_fieldSearch}) {
        if (!sender)
            continue;
        QObject::disconnect(sender, nullptr, this, nullptr);
        if (m_field)
            QObject::disconnect(sender, nullptr, m_field, nullptr);
    }
}

SecureItemLockedView *ClipboardReadyScreen::lockedView() const
{
    return m_lockedView;
}

// The widgets in the order of the row: Back, field and New for snippets, or field and Snippets for
// the history. Layout items that hold no widget are left out.
QList<QWidget *> ClipboardReadyScreen::headerWidgets() const
{
    QList<QWidget *> widgets;
    QLayout *row = m_header->layout();
    for (int index = 0; index < row->count(); ++index) {
        if (QWidget *widget = row->itemAt(index)->widget())
            widgets.append(widget);
    }
    return widgets;
}

// Swaps the field and its buttons when the model has moved to another search object, in three
// steps: retire the old widgets, build the new row from its start to its end, then connect the new
// search. It also runs once in the constructor, when there is nothing to retire.
void ClipboardReadyScreen::rebuildHeader()
{
    ClipboardSearchModel *search = m_model->search();
    // The same search keeps its field, and with it the cursor, the focus and any composition in
    // progress.
    if (m_field && m_fieldSearch == search)
        return;
    // A new field for each search model object: a mode switch replaces the field, and with it the
    // buttons around it.
    // The old ones go at once from the header and later from memory: the switch may come from
    // their own key press or click.
    auto *row = static_cast<QHBoxLayout *>(m_header->layout());
    const auto retire = [this, row](QWidget *widget) {
        if (!widget)
            return;
        // The widget lives on until the event loop deletes it, and a signal of the old search
        // could still reach it in between; cutting the connections now prevents that.
        if (m_fieldSearch)
            QObject::disconnect(m_fieldSearch, nullptr, widget, nullptr);
        row->removeWidget(widget);
        widget->hide();
        // Out of the header at once, so that the old widget is no longer among its children while
        // it waits for deletion.
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    // Addresses of the members, so that each one is cleared as its button is retired. Only the
    // buttons of the mode before exist; the null ones pass through `retire` without effect.
    for (QPushButton **button : {&m_back, &m_snippets, &m_newSnippet}) {
        retire(*button);
        *button = nullptr;
    }
    retire(m_field);
    m_field = nullptr;
    m_fieldSearch = search;
    const QPointer<ClipboardModel> weakModel(m_model);
    // The mode decides the row: snippets have Back before the field and New after it, the history
    // has only Snippets after it. Widgets are added in that order, since the row places them as
    // they come.
    const bool snippets = search->source() == ClipboardDataSource::snippets;
    if (snippets) {
        m_back = headerButton(
            AppCommand::switchClipboardCollection, QStringLiteral("chevron.left"), strings::text("Back"),
            strings::text("Back to Clipboard"),
            helpText(AppCommand::switchClipboardCollection, strings::text("Back to Clipboard")),
            [weakModel] {
                if (weakModel)
                    weakModel->setMode(ClipboardDataSource::history);
            },
            m_header);
        row->addWidget(m_back);
    }
    m_field = new ClipboardSearchField(m_header);
    if (snippets)
        m_field->setPlaceholder(strings::text("Search snippets…"), QStringLiteral("text.quote"));
    else
        m_field->setPlaceholder(strings::text("Search history and snippets…"), QStringLiteral("magnifyingglass"));
    m_field->setModel(search);
    m_field->setKeyHook([this](QKeyEvent *event, bool perform) {
        // The field asks the same rules as the screen, under its own path. A key that belongs to a
        // shortcut binding is reported as such and not acted on here, so that it is not carried
        // out twice.
        const PanelKeyDecision decision = decide(PanelKeyPath::searchField, *event);
        if (decision.toBinding)
            return ClipboardSearchField::KeyAnswer::shortcut;
        if (!decision.taken)
            return ClipboardSearchField::KeyAnswer::declined;
        // When `perform` is false the field only wants to know the answer, and nothing may happen.
        // The parameter hides the method of the same name, hence `this->`.
        if (perform)
            this->perform(decision);
        return ClipboardSearchField::KeyAnswer::taken;
    });
    // The text submission copies, except while the locked placeholder shows: its own button answers
    // Return, and a copy would start a second authentication.
    connect(m_field, &QLineEdit::returnPressed, m_model, [model = m_model] {
        if (!panel::isShowingLockedPreview(*model))
            model->handleAction(ClipboardItemAction::copy);
    });
    row->addWidget(m_field, 1);
    if (snippets) {
        m_newSnippet = headerButton(
            AppCommand::newSnippet, QStringLiteral("plus"), strings::interface("New"),
            strings::interface("New Snippet"), helpText(AppCommand::newSnippet),
            [weakModel] {
                if (weakModel)
                    weakModel->handleAction(ClipboardItemAction::newSnippet);
            },
            m_header);
        row->addWidget(m_newSnippet);
    } else {
        m_snippets = headerButton(
            AppCommand::switchClipboardCollection, QStringLiteral("text.quote"), strings::text("Snippets"),
            strings::text("Snippets"),
            helpText(AppCommand::switchClipboardCollection, strings::text("Browse and manage saved snippets")),
            [weakModel] {
                if (weakModel)
                    weakModel->setMode(ClipboardDataSource::snippets);
            },
            m_header);
        row->addWidget(m_snippets);
    }
    // The list gets the same search object as the field, so that the query and the rows belong
    // together.
    m_list->setSearch(search);
    // The detail area follows the new search.
    connect(search, &ClipboardSearchModel::selectionChanged, m_field, [this] {
        // The selection goes first: it may close the info popover, and `updateDetail` then reads
        // the model with the popover already closed.
        followSelection();
        updateDetail();
    });
    connect(search, &ClipboardSearchModel::selectedDetailsChanged, m_field, [this] { updateDetail(); });
    connect(search, &ClipboardSearchModel::snapshotChanged, m_field, [this] {
        followSelection();
        updateDetail();
    });
    connect(search, &ClipboardSearchModel::queryRequestChanged, m_field, [this] { updateDetail(); });
    // Focus left the field and nothing else of the panel holds it: the screen takes the keys.
    connect(search, &ClipboardSearchModel::isFocusedChanged, m_field, [this] {
        if (!m_model->search()->isFocused() && isVisible() && !QApplication::focusWidget())
            setFocus();
    });
}

// Closes the info popover when another item is selected. Several signals lead here for one change,
// and new rows often keep the selection, so the ID is compared with the one last seen and an equal
// one does nothing.
void ClipboardReadyScreen::followSelection()
{
    const std::optional<QUuid> selected = m_model->selectedItemID();
    if (selected == m_selectedID)
        return;
    // Stored before the popover is closed, because that can change the presentation and start
    // further updates while this call is still running.
    m_selectedID = selected;
    m_model->setInfoPresented(false);
}

// Whether the model is blocked can change with the storage, the phase or the presentation, so the
// signals of all three lead here and the model's answer is read afresh.
void ClipboardReadyScreen::followBlocked()
{
    m_list->setBlocked(m_model->isBlocked());
}

// Chooses the detail page from the model's present state alone, without looking at the page shown
// before. It can therefore be called after any change, in any order and more than once.
void ClipboardReadyScreen::updateDetail()
{
    const ClipboardSearchModel *search = m_model->search();
    const std::optional<ClipboardEntryDetails> &selected = search->selectedDetails();
    Detail shown;
    // The first case that fits wins. Details at hand are shown even while a selection is loading,
    // but not while previews are inactive. With no details, nothing loading and an item selected,
    // the first three fail and the preview is unavailable; with no item selected, the third case
    // applies.
    if (selected && m_model->arePreviewsActive())
        shown = Detail::details;
    else if (m_model->isLoadingSelection())
        shown = Detail::loading;
    else if (!m_model->selectedItemID())
        shown = Detail::nothingSelected;
    else
        shown = Detail::unavailable;
    m_detailShown = shown;
    switch (shown) {
    case Detail::details: {
        const ClipboardStateCoordinator *coordinator = m_model->coordinator();
        // Built anew from the details each time, so that an unlocked item or an info item from the
        // selection before cannot stay behind in the fields filled below.
        ClipboardDetailViewInputs inputs(*selected);
        inputs.listItem = search->item(selected->id());
        inputs.unlockedItem = m_model->unlockedPreviewDetails();
        inputs.isAuthenticatingItem = coordinator->phase().isAuthenticating();
        // The presentation holds the details it was opened with, so the popover's item comes from
        // there and not from the current selection. They may be read only while the kind is info.
        if (coordinator->presentation().kind == PresentationKind::info)
            inputs.infoItem = *coordinator->presentation().get<ClipboardEntryDetails>();
        inputs.canChangeProtection = !m_model->isBlocked();
        inputs.isInfoPresented = m_model->isInfoPresented();
        m_detail->setInputs(inputs);
        m_detailArea->setCurrentWidget(m_detail);
        break;
    }
    case Detail::loading:
        m_detailArea->setCurrentWidget(m_loading);
        break;
    case Detail::nothingSelected:
        m_detailState->setSymbol(QStringLiteral("doc.on.clipboard"));
        m_detailState->setTitle(search->source() == ClipboardDataSource::snippets ? strings::text("Snippet Preview")
                                                                                  : strings::text("Clipboard Preview"));
        m_detailState->setDescription(strings::text("Select a history item or snippet to preview it."));
        m_detailArea->setCurrentWidget(m_detailState);
        break;
    case Detail::unavailable:
        m_detailState->setSymbol(QStringLiteral("doc"));
        m_detailState->setTitle(strings::text("Preview Unavailable"));
        m_detailState->setDescription(strings::text("Select another item or try again."));
        m_detailArea->setCurrentWidget(m_detailState);
        break;
    }
    // A milestone for tests that drive the panel from outside: the selected item shows locked, and
    // Return unlocks it.
    const std::optional<QUuid> locked = shown == Detail::details && panel::isShowingLockedPreview(*m_model)
                                            ? std::optional(selected->id())
                                            : std::nullopt;
    // Logged once for each time an item comes to show locked: repeated updates find the same ID
    // and stay silent, while an item that was unlocked in between has left an empty value and is
    // logged again.
    if (locked && locked != m_shownLocked)
        qCDebug(appLog(), "Selected item shown locked");
    m_shownLocked = locked;
    // A placeholder left from the selection before (a query's rows or a row's details on their way)
    // takes no keys: Return then copies what the search selects.
    if (m_lockedView)
        m_lockedView->setKeysEnabled(locked.has_value());
}

// Waits for the coordinator's task to end, then copies the item that was unlocked. It takes
// guarded pointers and no `this`, because the screen, the model and the coordinator can each go
// during the wait.
QCoro::Task<> ClipboardReadyScreen::copyAfterUnlock(QPointer<ClipboardReadyScreen> screen, CancellationToken token)
{
    if (!screen || !screen->m_modelGuard)
        co_return;
    const QPointer<ClipboardModel> model(screen->m_model);
    // Remembered before the wait, so that a selection that moved on meanwhile can be told from the
    // one the person meant.
    const std::optional<QUuid> selected = model->selectedItemID();
    const QPointer<ClipboardStateCoordinator> coordinator = model->coordinator();
    // The phase can change several times during one task, so each signal only prompts another look
    // at whether a task is left. Without a task the loop is skipped and no signal is waited for.
    while (coordinator && coordinator->hasTask() && !token.isCancelled())
        co_await waitForSignal(coordinator.data(), &ClipboardStateCoordinator::phaseChanged);
    // Cleared before the checks, so that the next Return can start a new wait even when this one
    // copies nothing.
    if (screen)
        screen->m_copyAfterUnlock.reset();
    // Only onto the item that was unlocked: a cancelled or failed unlock, a selection that moved on
    // or a panel that went copies nothing.
    if (!screen || !model || token.isCancelled() || !screen->isVisible() || model->selectedItemID() != selected ||
        !model->unlockedPreviewDetails())
        co_return;
    model->handleAction(ClipboardItemAction::copy);
}

// Starts the unlock through the model and answers with its error once the coordinator has no task
// left. The screen's own members are used only before the first wait; after it everything goes
// through guarded pointers, and a model that has gone answers nothing.
QCoro::Task<std::optional<QString>> ClipboardReadyScreen::unlock(std::shared_ptr<ItemAuthenticationRequest> request)
{
    const QPointer<ClipboardModel> model(m_model);
    model->handleAction(ClipboardItemAction::unlock, std::move(request));
    // Wait for the unlock's job to end.
    QPointer<ClipboardStateCoordinator> coordinator = model->coordinator();
    while (coordinator && coordinator->hasTask())
        co_await waitForSignal(coordinator.data(), &ClipboardStateCoordinator::phaseChanged);
    if (!model)
        co_return std::nullopt;
    co_return model->unlockError();
}

// Judges a key without acting on it, so the field can also ask about a key that it does not want
// carried out. The path says who asks, and the state is read from the model at each call. Without
// a field, nothing counts as being composed.
PanelKeyDecision ClipboardReadyScreen::decide(PanelKeyPath path, const QKeyEvent &event) const
{
    const PanelKeyState state = panel::panelKeyState(*m_model, m_field && m_field->isComposing(), m_boundShortcuts);
    return decidePanelKey(path, {event.key(), event.modifiers(), event.text()}, state);
}

// Carries out a decision made by `decide`, whether the key came through the search field or
// through the screen itself, so both behave alike.
void ClipboardReadyScreen::perform(const PanelKeyDecision &decision)
{
    switch (decision.action) {
    case PanelKeyAction::none:
        break;
    case PanelKeyAction::endReveal:
        m_model->finishReveal(true);
        break;
    case PanelKeyAction::copySelection:
        m_model->handleAction(ClipboardItemAction::copy);
        break;
    case PanelKeyAction::pressUnlock:
        // Goes through the placeholder's own button, so that Return takes the same way as a click.
        // A placeholder that has gone makes this a no-op.
        if (m_lockedView)
            m_lockedView->clickPrimaryButton();
        break;
    case PanelKeyAction::copyAfterUnlock:
        // One copy however often Return is pressed meanwhile.
        if (!m_copyAfterUnlock)
            m_copyAfterUnlock =
                startJob(m_lifetime, &ClipboardReadyScreen::copyAfterUnlock, QPointer<ClipboardReadyScreen>(this));
        break;
    case PanelKeyAction::moveUp:
        m_model->search()->moveSelection(-1);
        break;
    case PanelKeyAction::moveDown:
        m_model->search()->moveSelection(1);
        break;
    case PanelKeyAction::appendToQuery:
        m_model->search()->appendToQuery(decision.text);
        break;
    case PanelKeyAction::showHistory:
        m_model->setMode(ClipboardDataSource::history);
        break;
    case PanelKeyAction::hide:
        // True asks for the query to be cleared along with hiding the panel, unlike the hiding
        // after an export, which passes false.
        if (m_onHide)
            m_onHide(true);
        break;
    case PanelKeyAction::openContextMenu:
        openContextMenu();
        break;
    }
}

void ClipboardReadyScreen::openContextMenu()
{
    // What the Menu key does: a keyboard context-menu event at the focus widget's cursor, which
    // travels up to the screen when the widget has no menu of its own.
    QWidget *focus = QApplication::focusWidget();
    // Only a widget inside this screen is used. A widget is not its own ancestor, so when the
    // screen itself has the focus the list gets the event, as it does when the focus is elsewhere
    // or nowhere.
    QWidget *target = focus && isAncestorOf(focus) ? focus : m_list;
    if (!target)
        return;
    // The rectangle is in the target's own coordinates. A cursor that is scrolled out of view
    // would put the menu outside the widget, so the widget's centre is used then.
    QPoint position = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    if (!target->rect().contains(position))
        position = target->rect().center();
    // The event carries the point twice, in the target's coordinates and on the screen. It is sent
    // and not posted, so it is handled before this function returns and can live on the stack.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, position, target->mapToGlobal(position));
    QCoreApplication::sendEvent(target, &event);
}

void ClipboardReadyScreen::contextMenuEvent(QContextMenuEvent *event)
{
    // A keyboard request that no widget on the way answered: the selected row's menu.
    if (event->reason() == QContextMenuEvent::Keyboard && m_list && m_list->popUpSelectedRowMenu())
        event->accept();
    else
        event->ignore();
}

void ClipboardReadyScreen::keyPressEvent(QKeyEvent *event)
{
    // Keys reach this handler when the screen has the focus or when a child has ignored them. The
    // event is accepted before the action runs, so that it does not travel on to the parents.
    const PanelKeyDecision decision = decide(PanelKeyPath::readyScreen, *event);
    if (!decision.taken) {
        // Passed on to the view layer's other handlers.
        event->ignore();
        return;
    }
    event->accept();
    perform(decision);
}

void ClipboardReadyScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window may have changed since the screen was made.
    attachBindings();
    // Set anew at each show, because hiding stopped the refresh and the request may have changed
    // while the screen was hidden.
    if (m_modelGuard && !m_detached)
        m_previewRefresh->setKey(m_model->securePreviewRequest());
    // The modifier observer: the keyboard as it is now, then every press and release.
    m_model->setCommandOnlyPressed(isCommandOnly(QGuiApplication::queryKeyboardModifiers()));
    // The flag pairs each installation with one removal, whichever of hiding, `detach` and the
    // destructor comes first.
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
}

// Undoes what `showEvent` started, except for the bindings, which stay with the window until
// `detach` or the destructor.
void ClipboardReadyScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_previewRefresh->stop();
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
    // Without the filter, the release of a key held while hiding would go unseen, so the state is
    // set back here; the next show reads the keyboard afresh.
    if (m_modelGuard)
        m_model->setCommandOnlyPressed(false);
}

// Watches the modifiers of the whole application and consumes nothing itself: each event goes on
// to the base class, whatever was read from it.
bool ClipboardReadyScreen::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Key events reach the application filter once for the window and again for each widget on
        // their way; one reading per event is enough, and the modifiers are the same for all.
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter also sees objects that are not widgets and keys of other windows; both are
        // passed over. A key event's modifiers are those right after it, so releasing the last
        // modifier reads as none held.
        if (widget && m_modelGuard && widget->window() == window())
            m_model->setCommandOnlyPressed(isCommandOnly(static_cast<QKeyEvent *>(event)->modifiers()));
        break;
    }
    // The release of a key held while switching to another window goes to that window, so the
    // state would otherwise stay as if the key were still down.
    case QEvent::WindowDeactivate:
        if (watched == window() && m_modelGuard)
            m_model->setCommandOnlyPressed(false);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumetra
