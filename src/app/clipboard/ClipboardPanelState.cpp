/*
 * Holds the clipboard panel's view state: which list is shown, which rows are on screen, whether
 * previews run and whether the shortcut modifier is held. Plain setters ignore an unchanged value,
 * store a new one and then emit the model's signal, so a slot reads the new state. What is
 * presented over the panel is not stored here; it is read from the coordinator, and the setters
 * test its kind before closing it, so a late close cannot end a newer presentation. Showing the
 * panel selects the first row, setMode swaps the list, and hiding undoes both the presentation and
 * the swap.
 */
#include "app/clipboard/ClipboardPanelState.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "platform/files/Bookmark.h"

#include <algorithm>

namespace lumetra {

namespace {

using Lifecycle = ClipboardStorageLifecycle;
using Phase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;

// Rows from the first visible one that a Ctrl-digit reaches.
constexpr int shortcutRows = 9;

} // namespace

// The history list is the starting list, so m_search is set before any mode switch. The pointer
// must not be null, as it is used right here.
ClipboardPanelState::ClipboardPanelState(ClipboardModel &model, ClipboardSearchModel *historySearch,
                                         ClipboardStorageModel &storage, ItemUnlockSession &unlockSession)
    : m_model(model), m_storage(storage), m_unlockSession(unlockSession), m_search(historySearch)
{
    // The panel starts hidden.
    historySearch->setKeepsRows(false);
}

// ---- Fields

void ClipboardPanelState::setUnlockError(const std::optional<QString> &error)
{
    if (error == m_unlockError)
        return;
    m_unlockError = error;
    Q_EMIT m_model.unlockErrorChanged();
}

void ClipboardPanelState::setPreviewsActive(bool active)
{
    // The history's rows stay while the panel shows, and while a Reveal stands in for it (its
    // selection stays); small ones stay always. The previews start active before the panel ever
    // showed, so this is set on every call.
    m_model.historySearch()->setKeepsRows(active || isRevealing());
    // Shown: the user may type next.
    if (active)
        m_model.historySearch()->prepareSearch();
    if (active == m_arePreviewsActive)
        return;
    m_arePreviewsActive = active;
    Q_EMIT m_model.arePreviewsActiveChanged();
}

// Gates both shortcutHint and copyVisibleItem: while it is false, no row shows a hint and a digit
// copies nothing.
void ClipboardPanelState::setCommandOnlyPressed(bool pressed)
{
    if (pressed == m_isCommandOnlyPressed)
        return;
    m_isCommandOnlyPressed = pressed;
    Q_EMIT m_model.isCommandOnlyPressedChanged();
}

// The ids go to whichever list is current at the time of the call, so callers that also switch
// lists must mind the order of the two steps.
void ClipboardPanelState::setVisibleItemIDs(const QSet<QUuid> &ids)
{
    if (ids == m_visibleItemIDs)
        return;
    m_visibleItemIDs = ids;
    // The rows on screen get their list metadata.
    if (m_search)
        m_search->showRows(ids);
    Q_EMIT m_model.visibleItemIDsChanged();
}

// ---- Presentations

bool ClipboardPanelState::isRevealing() const
{
    // A Reveal counts from the moment its action runs, before there is a presentation to look at,
    // and lasts through the Quick Look that may show it.
    const ClipboardStateCoordinator *coordinator = m_model.coordinator();
    if (coordinator->phase() == Phase::performing(ClipboardItemAction::reveal))
        return true;
    const Presentation::Kind kind = coordinator->presentation().kind;
    return kind == Presentation::Kind::reveal || kind == Presentation::Kind::quickLook;
}

bool ClipboardPanelState::isInfoPresented() const
{
    return m_model.coordinator()->presentation().kind == Presentation::Kind::info;
}

void ClipboardPanelState::setInfoPresented(bool presented)
{
    // Opening is the action pipeline's; closing never ends another presentation that replaced it.
    if (!presented && isInfoPresented())
        m_model.coordinator()->setPresentation(Presentation());
}

// ---- Mode, selection and the panel's hooks

bool ClipboardPanelState::isBlocked() const
{
    if (m_model.coordinator()->isBusy())
        return true;
    const Lifecycle &storage = m_model.storageLifecycle();
    if (storage.kind != Lifecycle::Kind::unavailable)
        return false;
    // Unavailable storage with no recovery under way leaves the panel usable; only a recovery in
    // progress locks it.
    return storage.recovery != StorageRecovery::idle;
}

// Null must not be passed: selectedItemID, setMode and others dereference m_search without a
// check.
void ClipboardPanelState::setSearch(ClipboardSearchModel *search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT m_model.searchChanged();
}

// Switching to history takes effect at once, while snippets load first as a coordinator operation.
// Until that load succeeds the current list stays in place, so a failed or cancelled load leaves
// the panel on the list it had.
void ClipboardPanelState::setMode(ClipboardDataSource mode)
{
    if (isBlocked() || m_search->source() == mode)
        return;
    m_model.coordinator()->reset();
    if (mode == ClipboardDataSource::history) {
        setSearch(m_model.historySearch());
        setVisibleItemIDs({});
        m_model.historySearch()->focus();
        return;
    }
    ClipboardSearchModel *snippets = m_model.snippetSearch();
    ClipboardSearchModel *search = snippets ? snippets : m_storage.newSnippetSearch();
    // The bound arguments leave only the token open, which run supplies. Model and search are
    // guarded pointers because either may be destroyed before or during the load.
    m_model.coordinator()->run(
        Phase::of(Phase::Kind::loading),
        std::bind_front(&ClipboardPanelState::loadSnippetList, QPointer(&m_model), this, QPointer(search)));
}

// Ends in one of three ways: cancelled, shown, or failed with an error. The panel pointer is raw,
// so it is used only after the model's guard has been checked, which relies on the panel living as
// long as its model.
QCoro::Task<> ClipboardPanelState::loadSnippetList(QPointer<ClipboardModel> model, ClipboardPanelState *panel,
                                                   QPointer<ClipboardSearchModel> search, CancellationToken token)
{
    if (!model || !search)
        co_return;
    search->reload(true);
    QCoro::Task<bool> results = search->waitForResults(token);
    const bool loaded = co_await results;
    // Checked again because the objects may have been destroyed while the coroutine was suspended.
    if (!model || !search)
        co_return;
    // A search that never loaded is not kept: the next switch makes a new one.
    const bool kept = search == model->snippetSearch();
    // Tested before the result, so a load that finished after its cancellation still does not
    // switch the list.
    if (token.isCancelled()) {
        if (!kept)
            search->deleteLater();
        co_return;
    }
    if (loaded) {
        // Cleared while m_search is still the outgoing list, so that list is the one told it has
        // no rows on screen.
        panel->setVisibleItemIDs({});
        if (!kept)
            panel->m_storage.adoptSnippetSearch(search);
        panel->setSearch(search);
        search->focus();
        co_return;
    }
    // While a query is still in flight the snapshot does not yet speak for it, so no error is
    // taken from it. Passing no message then clears an error already showing and leaves other
    // presentations alone.
    const std::optional<QString> error = search->isQueryInFlight() ? std::nullopt : search->snapshot().error;
    if (!kept)
        search->deleteLater();
    model->setErrorMessage(error, token);
}

std::optional<QUuid> ClipboardPanelState::selectedItemID() const
{
    return m_search->selectedItemID();
}

bool ClipboardPanelState::isLoadingSelection() const
{
    return m_search->isLoadingSelection();
}

bool ClipboardPanelState::hasReadySelection() const
{
    return !m_search->isQueryInFlight() && !isLoadingSelection() && m_search->selectedDetails().has_value();
}

// The selection is frozen during a Reveal. Otherwise a change of record closes the info
// presentation, while selecting the same record again keeps it open.
void ClipboardPanelState::select(const std::optional<ClipboardRecord> &record, bool reload)
{
    if (isRevealing())
        return;
    const std::optional<QUuid> id = record ? std::optional(record->id) : std::nullopt;
    // Compared before the search is told, since afterwards the old selection could no longer be
    // read.
    if (id != selectedItemID())
        setInfoPresented(false);
    m_search->select(record, reload);
}

// A set has no order, so the smallest row index is searched for. With visible ids at rows 7, 4 and
// 5 the result is 4; ids no longer in the list are skipped, and if none is found the result is
// empty.
std::optional<int> ClipboardPanelState::firstVisibleIndex() const
{
    const ClipboardListRows &rows = m_search->items();
    std::optional<int> first;
    for (const QUuid &id : m_visibleItemIDs) {
        const std::optional<qsizetype> found = rows.indexOf(id);
        if (found && (!first || *found < *first))
            first = int(*found);
    }
    return first;
}

std::optional<QString> ClipboardPanelState::shortcutHint(int rowIndex) const
{
    if (!m_isCommandOnlyPressed || isBlocked())
        return std::nullopt;
    const std::optional<int> first = firstVisibleIndex();
    // With the first visible row at 4, rows 4 to 12 get Ctrl+1 to Ctrl+9, and row 13 gets no hint.
    if (!first || rowIndex < *first || rowIndex >= *first + shortcutRows)
        return std::nullopt;
    return QStringLiteral("Ctrl+%1").arg(rowIndex - *first + 1);
}

// The offset is zero-based, so the row hinted as Ctrl+1 has offset 0. It counts from the same
// first visible row as shortcutHint, which keeps hint and copied row in step.
void ClipboardPanelState::copyVisibleItem(int offset)
{
    if (!m_isCommandOnlyPressed || offset < 0 || offset >= shortcutRows || isBlocked())
        return;
    const std::optional<int> first = firstVisibleIndex();
    if (!first)
        return;
    const ClipboardListRows &rows = m_search->items();
    const qsizetype position = qsizetype(*first) + offset;
    // A short list can end before the ninth row: with 10 rows and the first visible at 4, offset 6
    // gives 10 and is refused.
    if (position >= rows.size())
        return;
    m_model.performActionOnRecord(ClipboardItemAction::copy, rows.at(position).record());
}

void ClipboardPanelState::panelDidShow()
{
    m_search->focus();
    const ClipboardListRows &rows = m_search->items();
    // An empty list clears the selection instead. During a Reveal select returns early, so the
    // selection survives the panel showing again.
    select(rows.isEmpty() ? std::nullopt : std::optional(rows.first().record()), false);
}

// The order matters: file access stops before the presentation goes, and the query is cleared on
// the list that was showing before history takes its place.
void ClipboardPanelState::panelDidHide(bool clearQuery)
{
    setPreviewsActive(false);
    m_unlockSession.endPresentation(ItemUnlockSession::Presentation::clipboard);
    stopPreviewAccess();
    m_model.coordinator()->reset();
    m_model.coordinator()->setPresentation(Presentation::none());
    if (clearQuery)
        m_search->setQueryText(QString());
    // The panel always reopens on the history list.
    ClipboardSearchModel *history = m_model.historySearch();
    // Done before setSearch, so the list being left receives the empty set. When history is
    // already showing, its visible ids stay.
    if (m_search != history)
        setVisibleItemIDs({});
    setSearch(history);
    setCommandOnlyPressed(false);
    // Hidden, with nothing presented any more.
    history->setKeepsRows(false);
}

void ClipboardPanelState::retryLoadingItems()
{
    if (m_model.storageLifecycle().kind != Lifecycle::Kind::ready)
        return;
    setInfoPresented(false);
    m_search->reload(false);
}

std::optional<QUrl> ClipboardPanelState::quickLookURL() const
{
    const auto *quickLook = m_model.coordinator()->presentation().get<Presentation::QuickLook>();
    return quickLook ? quickLook->url : std::nullopt;
}

// The stored URL is emptied as it is read, so a repeated call stops nothing and each successful
// start is matched by at most one stop.
void ClipboardPanelState::stopPreviewAccess()
{
    if (const std::optional<QUrl> previewed = std::exchange(m_previewAccess, std::nullopt))
        Bookmark::stopAccessing(previewed->toLocalFile());
}

// Remembered only when access was granted, so stopPreviewAccess never stops what was not started.
// Call it with no earlier access held, since a new URL overwrites the old one.
void ClipboardPanelState::startPreviewAccess(const QUrl &url)
{
    if (Bookmark::startAccessing(url.toLocalFile()))
        m_previewAccess = url;
}

void ClipboardPanelState::setQuickLookURL(const std::optional<QUrl> &url, const CancellationToken &token)
{
    // Access to the previous file ends first, whatever is presented now, so it is released even if
    // another presentation has replaced Quick Look.
    stopPreviewAccess();
    const Presentation &presentation = m_model.coordinator()->presentation();
    if (presentation.kind != Presentation::Kind::quickLook)
        return;
    if (!token.isCancelled()) {
        // Closing the preview lets the prepared file go.
        std::shared_ptr<ClipboardPreparedFile> file = url ? presentation.get<Presentation::QuickLook>()->file : nullptr;
        // A missing URL keeps the kind at quickLook, only without a file; dismissPresentation
        // therefore sets none afterwards.
        m_model.coordinator()->setPresentation(Presentation::quickLook(url, std::move(file)));
    }
    // A file refused access is still shown; nothing is stopped later for it.
    if (url)
        startPreviewAccess(*url);
}

// ---- Presentation bindings

std::optional<QString> ClipboardPanelState::errorMessage() const
{
    const Presentation &presentation = m_model.coordinator()->presentation();
    return presentation.kind == Presentation::Kind::error ? std::optional(presentation.message()) : std::nullopt;
}

// No message means close, and that touches only an error. A message replaces whatever is
// presented.
void ClipboardPanelState::setErrorMessage(const std::optional<QString> &message, const CancellationToken &token)
{
    if (token.isCancelled())
        return;
    if (message)
        m_model.coordinator()->setPresentation(Presentation::error(*message));
    else if (m_model.coordinator()->presentation().kind == Presentation::Kind::error)
        m_model.coordinator()->setPresentation(Presentation::none());
}

std::optional<ClipboardSharing> ClipboardPanelState::sharingItems() const
{
    const auto *sharing = m_model.coordinator()->presentation().get<ClipboardSharing>();
    return sharing ? std::optional(*sharing) : std::nullopt;
}

void ClipboardPanelState::setSharingItems(const std::optional<ClipboardSharing> &items, const CancellationToken &token)
{
    // Opening the menu is the action pipeline's.
    if (!items && !token.isCancelled() && m_model.coordinator()->presentation().kind == Presentation::Kind::sharing)
        m_model.coordinator()->setPresentation(Presentation::none());
}

bool ClipboardPanelState::isExporting() const
{
    return m_model.coordinator()->presentation().kind == Presentation::Kind::exporting;
}

void ClipboardPanelState::setExporting(bool exporting, const CancellationToken &token)
{
    if (!exporting && !token.isCancelled() && isExporting())
        m_model.coordinator()->setPresentation(Presentation::none());
}

void ClipboardPanelState::setPendingSnippetDeletion(const std::optional<SnippetRecord> &snippet,
                                                    const CancellationToken &token)
{
    if (!snippet && !token.isCancelled() &&
        m_model.coordinator()->presentation().kind == Presentation::Kind::deleteSnippet)
        m_model.coordinator()->setPresentation(Presentation::none());
}

// Changes the target and keeps the revealed text. Without a Reveal on screen nothing happens, so a
// target cannot open one.
void ClipboardPanelState::setRevealTarget(const std::optional<ClipboardActionTarget> &target,
                                          const CancellationToken &token)
{
    const auto *reveal = m_model.coordinator()->presentation().get<Presentation::Reveal>();
    if (!reveal || token.isCancelled())
        return;
    m_model.coordinator()->setPresentation(Presentation::reveal(reveal->text, target));
}

void ClipboardPanelState::dismissPresentation()
{
    // Has to run while Quick Look is still the presentation, or its prepared file would not be
    // dropped here.
    setQuickLookURL(std::nullopt, {});
    m_model.coordinator()->setPresentation(Presentation::none());
}

void ClipboardPanelState::copyRevealedItem()
{
    const auto *reveal = m_model.coordinator()->presentation().get<Presentation::Reveal>();
    if (!reveal || !reveal->target)
        return;
    // Copied out, because setRevealTarget replaces the presentation this pointer leads into.
    const ClipboardActionTarget target = *reveal->target;
    // Cleared first: a second Return during the same Reveal copies nothing.
    setRevealTarget(std::nullopt, {});
    m_model.performActionOnTarget(ClipboardItemAction::copy, target, 0, std::nullopt);
}

void ClipboardPanelState::finishQuickLook()
{
    if (m_model.coordinator()->presentation().kind == Presentation::Kind::quickLook)
        finishReveal(true);
}

// Does nothing without a Reveal, so a second call emits no second signal once the first has
// cleared it. The signal comes last, when the presentation is already gone.
void ClipboardPanelState::finishReveal(bool reshowPanel)
{
    if (!isRevealing())
        return;
    m_model.coordinator()->reset();
    dismissPresentation();
    Q_EMIT m_model.revealFinished(reshowPanel);
}

} // namespace lumetra
