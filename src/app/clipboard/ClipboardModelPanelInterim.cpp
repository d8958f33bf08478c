// INTERIM: stands in for the panel operations of another branch until it lands.
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"

namespace lumetra {

bool ClipboardModel::isBlocked() const
{
    if (m_coordinator->isBusy())
        return true;
    // Unavailable storage blocks only during a recovery: with recovery at idle this returns false,
    // as it does for any other storage kind.
    return m_storageLifecycle.kind == StorageLifecycle::Kind::unavailable &&
           m_storageLifecycle.recovery != Recovery::idle;
}

std::optional<QUuid> ClipboardModel::selectedItemID() const
{
    return m_search->selectedItemID();
}

bool ClipboardModel::hasReadySelection() const
{
    // Details already present do not count while a query or a selection load is running, since
    // either may still replace them.
    return !m_search->isQueryInFlight() && !m_search->isLoadingSelection() && m_search->selectedDetails().has_value();
}

void ClipboardModel::dismissPresentation()
{
    m_previewAccess.reset();
    m_coordinator->setPresentation(ClipboardStateCoordinator::Presentation::none());
}

} // namespace lumetra
