/*
 * Wires the panel's view model together from its four parts and turns requests to the application
 * into signals. The parts refer to the model and to one another, so the order in which they are
 * made matters.
 */
#include "app/clipboard/ClipboardModel.h"

#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/ui/InterfaceStrings.h"

namespace lumetra {

ClipboardModel::ClipboardModel(Storage storage, std::shared_ptr<ClipboardHistory> history,
                               ItemActionHandler &itemActions, SnippetLibrary &library,
                               ItemUnlockSession &unlockSession, ClipboardStateCoordinator *coordinator,
                               ClipboardSearchModel *historySearch, WorkerPools &pools, AppTelemetry &telemetry,
                               const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_coordinator(coordinator), m_lifetime(lifetime)
{
    // As the parent, the model deletes the coordinator and the history search in QObject's
    // destructor, after its own members, so the parts never outlive them.
    m_coordinator->setParent(this);
    historySearch->setParent(this);
    m_storage = std::make_unique<ClipboardStorageModel>(*this, std::move(storage), historySearch, history, library,
                                                        *m_coordinator, pools, telemetry, m_lifetime.token());
    // Needs the storage part made above, just as the actions below need this panel; the history is
    // moved only at its last use.
    m_panel = std::make_unique<ClipboardPanelState>(*this, historySearch, *m_storage, unlockSession);
    m_actions = std::make_unique<ClipboardActionPipeline>(*this, *m_panel, std::move(history), itemActions,
                                                          unlockSession, pools, telemetry);
    m_securePreview = std::make_unique<ClipboardSecurePreview>(*this, unlockSession);
}

ClipboardModel::~ClipboardModel()
{
    // Runs while all the parts still exist, before the members are destroyed.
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
