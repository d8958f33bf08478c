#include "app/clipboard/ClipboardModel.h"

#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/ui/InterfaceStrings.h"

namespace lumetra {

ClipboardModel::ClipboardModel(Storage storage, ItemActionHandler *itemActions, ClipboardStateCoordinator *coordinator,
                               ClipboardSearchModel *historySearch, WorkerPools &pools, AppTelemetry &telemetry,
                               const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_itemActions(itemActions), m_coordinator(coordinator), m_pools(pools), m_telemetry(telemetry),
      m_lifetime(lifetime)
{
    m_coordinator->setParent(this);
    historySearch->setParent(this);
    m_storage = std::make_unique<ClipboardStorageModel>(*this, std::move(storage), historySearch);
    m_panel = std::make_unique<ClipboardPanelState>(*this, historySearch);
    m_actions = std::make_unique<ClipboardActionPipeline>(*this);
    m_securePreview = std::make_unique<ClipboardSecurePreview>(*this);
}

ClipboardModel::~ClipboardModel()
{
    m_panel->stopPreviewAccess();
}

void ClipboardModel::retryStorage()
{
    Q_EMIT retryStorageRequested();
}

QString ClipboardModel::diskFullSentence()
{
    return strings::text("Lumetra can’t record copies: the disk is full.");
}

void ClipboardModel::requestEditor(const ClipboardEditorDestination &destination)
{
    Q_EMIT editorRequested(destination);
}

} // namespace lumetra
