// The clipboard model's side facing the panel: which list is shown, the selection, the rows on
// screen with their Ctrl-digit shortcuts, what happens when the panel shows and hides, the Quick
// Look URL, and the two-way bindings of the one presentation.
#include "app/clipboard/ClipboardModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "platform/files/Bookmark.h"

#include <algorithm>

namespace lumetra {

namespace {

using Lifecycle = ClipboardModel::StorageLifecycle;
using Phase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;

// Rows from the first visible one that a Ctrl-digit reaches.
constexpr int shortcutRows = 9;

} // namespace

// ---- Mode, selection and the panel's hooks

bool ClipboardModel::isBlocked() const
{
    if (m_coordinator->isBusy())
        return true;
    if (m_storageLifecycle.kind != Lifecycle::Kind::unavailable)
        return false;
    return m_storageLifecycle.recovery != Recovery::idle;
}

void ClipboardModel::setSearch(ClipboardSearchModel *search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT searchChanged();
}

void ClipboardModel::setMode(ClipboardDataSource mode)
{
    if (isBlocked() || m_search->source() == mode)
        return;
    m_coordinator->reset();
    if (mode == ClipboardDataSource::history) {
        setSearch(m_historySearch);
        setVisibleItemIDs({});
        m_historySearch->focus();
        return;
    }
    ClipboardSearchModel *search = m_snippetSearch ? m_snippetSearch : newSnippetSearch();
    m_coordinator->run(Phase::of(Phase::Kind::loading),
                       std::bind_front(&ClipboardModel::loadSnippetList, QPointer(this), QPointer(search)));
}

QCoro::Task<> ClipboardModel::loadSnippetList(QPointer<ClipboardModel> model, QPointer<ClipboardSearchModel> search,
                                              CancellationToken token)
{
    if (!model || !search)
        co_return;
    search->reload(true);
    QCoro::Task<bool> results = search->waitForResults(token);
    const bool loaded = co_await results;
    if (!model || !search)
        co_return;
    // A search that never loaded is not kept: the next switch makes a new one.
    const bool kept = search == model->m_snippetSearch;
    if (token.isCancelled()) {
        if (!kept)
            search->deleteLater();
        co_return;
    }
    if (loaded) {
        model->setVisibleItemIDs({});
        if (!kept) {
            model->m_snippetSearch = search;
            Q_EMIT model->snippetSearchChanged();
        }
        model->setSearch(search);
        search->focus();
        co_return;
    }
    const std::optional<QString> error = search->isQueryInFlight() ? std::nullopt : search->snapshot().error;
    if (!kept)
        search->deleteLater();
    model->setErrorMessage(error, token);
}

std::optional<QUuid> ClipboardModel::selectedItemID() const
{
    return m_search->selectedItemID();
}

bool ClipboardModel::isLoadingSelection() const
{
    return m_search->isLoadingSelection();
}

bool ClipboardModel::hasReadySelection() const
{
    return !m_search->isQueryInFlight() && !isLoadingSelection() && m_search->selectedDetails().has_value();
}

void ClipboardModel::select(const std::optional<ClipboardRecord> &record, bool reload)
{
    if (isRevealing())
        return;
    const std::optional<QUuid> id = record ? std::optional(record->id) : std::nullopt;
    if (id != selectedItemID())
        setInfoPresented(false);
    m_search->select(record, reload);
}

std::optional<int> ClipboardModel::firstVisibleIndex() const
{
    const QHash<QUuid, qsizetype> &indices = m_search->snapshot().itemIndices;
    std::optional<int> first;
    for (const QUuid &id : m_visibleItemIDs) {
        const auto found = indices.constFind(id);
        if (found != indices.cend() && (!first || *found < *first))
            first = int(*found);
    }
    return first;
}

std::optional<QString> ClipboardModel::shortcutHint(int rowIndex) const
{
    if (!m_isCommandOnlyPressed || isBlocked())
        return std::nullopt;
    const std::optional<int> first = firstVisibleIndex();
    if (!first || rowIndex < *first || rowIndex >= *first + shortcutRows)
        return std::nullopt;
    return QStringLiteral("Ctrl+%1").arg(rowIndex - *first + 1);
}

void ClipboardModel::copyVisibleItem(int offset)
{
    if (!m_isCommandOnlyPressed || offset < 0 || offset >= shortcutRows || isBlocked())
        return;
    const std::optional<int> first = firstVisibleIndex();
    if (!first)
        return;
    const QList<ClipboardListItem> &rows = m_search->items();
    const qsizetype position = qsizetype(*first) + offset;
    if (position >= rows.size())
        return;
    performActionOnRecord(ClipboardItemAction::copy, rows.at(position).record());
}

void ClipboardModel::panelDidShow()
{
    m_search->focus();
    const QList<ClipboardListItem> &rows = m_search->items();
    select(rows.isEmpty() ? std::nullopt : std::optional(rows.first().record()), false);
}

void ClipboardModel::panelDidHide(bool clearQuery)
{
    setPreviewsActive(false);
    m_itemActions->unlockSession()->endPresentation(ItemUnlockSession::Presentation::clipboard);
    stopPreviewAccess();
    m_coordinator->reset();
    m_coordinator->setPresentation(Presentation::none());
    if (clearQuery)
        m_search->setQueryText(QString());
    // The panel always reopens on the history list.
    if (m_search != m_historySearch)
        setVisibleItemIDs({});
    setSearch(m_historySearch);
    setCommandOnlyPressed(false);
}

void ClipboardModel::retryLoadingItems()
{
    if (m_storageLifecycle.kind != Lifecycle::Kind::ready)
        return;
    setInfoPresented(false);
    m_search->reload(false);
}

std::optional<QUrl> ClipboardModel::quickLookURL() const
{
    const auto *quickLook = m_coordinator->presentation().get<Presentation::QuickLook>();
    return quickLook ? quickLook->url : std::nullopt;
}

void ClipboardModel::stopPreviewAccess()
{
    if (const std::optional<QUrl> previewed = std::exchange(m_previewAccess, std::nullopt))
        Bookmark::stopAccessing(previewed->toLocalFile());
}

void ClipboardModel::setQuickLookURL(const std::optional<QUrl> &url, const CancellationToken &token)
{
    stopPreviewAccess();
    const Presentation &presentation = m_coordinator->presentation();
    if (presentation.kind != Presentation::Kind::quickLook)
        return;
    if (!token.isCancelled()) {
        // Closing the preview lets the prepared file go.
        std::shared_ptr<ClipboardPreparedFile> file = url ? presentation.get<Presentation::QuickLook>()->file : nullptr;
        m_coordinator->setPresentation(Presentation::quickLook(url, std::move(file)));
    }
    // A file refused access is still shown; nothing is stopped later for it.
    if (url && Bookmark::startAccessing(url->toLocalFile()))
        m_previewAccess = url;
}

// ---- Presentation bindings

std::optional<QString> ClipboardModel::errorMessage() const
{
    const Presentation &presentation = m_coordinator->presentation();
    return presentation.kind == Presentation::Kind::error ? std::optional(presentation.message()) : std::nullopt;
}

void ClipboardModel::setErrorMessage(const std::optional<QString> &message, const CancellationToken &token)
{
    if (token.isCancelled())
        return;
    if (message)
        m_coordinator->setPresentation(Presentation::error(*message));
    else if (m_coordinator->presentation().kind == Presentation::Kind::error)
        m_coordinator->setPresentation(Presentation::none());
}

std::optional<ClipboardSharing> ClipboardModel::sharingItems() const
{
    const auto *sharing = m_coordinator->presentation().get<ClipboardSharing>();
    return sharing ? std::optional(*sharing) : std::nullopt;
}

void ClipboardModel::setSharingItems(const std::optional<ClipboardSharing> &items, const CancellationToken &token)
{
    // Opening the menu is the action pipeline's.
    if (!items && !token.isCancelled() && m_coordinator->presentation().kind == Presentation::Kind::sharing)
        m_coordinator->setPresentation(Presentation::none());
}

bool ClipboardModel::isExporting() const
{
    return m_coordinator->presentation().kind == Presentation::Kind::exporting;
}

void ClipboardModel::setExporting(bool exporting, const CancellationToken &token)
{
    if (!exporting && !token.isCancelled() && isExporting())
        m_coordinator->setPresentation(Presentation::none());
}

void ClipboardModel::setPendingSnippetDeletion(const std::optional<SnippetRecord> &snippet,
                                               const CancellationToken &token)
{
    if (!snippet && !token.isCancelled() && m_coordinator->presentation().kind == Presentation::Kind::deleteSnippet)
        m_coordinator->setPresentation(Presentation::none());
}

void ClipboardModel::setRevealTarget(const std::optional<ClipboardActionTarget> &target, const CancellationToken &token)
{
    const auto *reveal = m_coordinator->presentation().get<Presentation::Reveal>();
    if (!reveal || token.isCancelled())
        return;
    m_coordinator->setPresentation(Presentation::reveal(reveal->text, target));
}

void ClipboardModel::dismissPresentation()
{
    setQuickLookURL(std::nullopt);
    m_coordinator->setPresentation(Presentation::none());
}

void ClipboardModel::copyRevealedItem()
{
    const auto *reveal = m_coordinator->presentation().get<Presentation::Reveal>();
    if (!reveal || !reveal->target)
        return;
    const ClipboardActionTarget target = *reveal->target;
    // Cleared first: a second Return during the same Reveal copies nothing.
    setRevealTarget(std::nullopt);
    performActionOnTarget(ClipboardItemAction::copy, target, 0, std::nullopt);
}

void ClipboardModel::finishQuickLook()
{
    if (m_coordinator->presentation().kind == Presentation::Kind::quickLook)
        finishReveal(true);
}

void ClipboardModel::finishReveal(bool reshowPanel)
{
    if (!isRevealing())
        return;
    m_coordinator->reset();
    dismissPresentation();
    if (m_onFinishReveal)
        m_onFinishReveal(reshowPanel);
}

} // namespace lumetra
