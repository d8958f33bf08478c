#pragma once
// The clipboard model's item actions: the entry points make a request, the target is resolved
// through the active search, screened (busy panel, storage recovery, the menu rule, telemetry), the
// five actions that need no authorization run at once, every other one is authorized while the
// phase shows the authentication, the operation runs in the coordinator's job, and a failure
// becomes one sentence. Holds the strategies the operations use: the opener of links, the file
// manager's "show", the window Type Text types into and the window our prompts belong to.
//
// Threading: GUI thread only; a part of ClipboardModel, which owns it and which it notifies.
#include "app/access/ItemActionHandler.h"
#include "app/items/ClipboardActionTarget.h"
#include "app/items/ClipboardEditorDestination.h"
#include "app/items/ClipboardItemAction.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardItem.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumetra {

class AppTelemetry;
class ClipboardHistory;
class ClipboardModel;
class ClipboardPanelState;
class ClipboardSearchModel;
class ItemAuthenticationRequest;
struct WorkerPools;

class ClipboardActionPipeline {
public:
    // Opens a link or a file; throws the failure.
    using OpenURL = std::function<QCoro::Task<>(QUrl url, CancellationToken)>;
    // Shows files selected in the file manager; throws the failure.
    using ShowFiles = std::function<QCoro::Task<>(QList<QUrl> files, CancellationToken)>;
    // The window that was active before the panel showed, for Type Text.
    using TypingTargetProvider = std::function<std::optional<RunningApp>()>;
    // The window our authentication prompts are transient for (the panel window).
    using PromptParentProvider = std::function<QWidget *()>;

    // What an entry point asks for; the job carries it to the end.
    struct ActionRequest {
        ClipboardItemAction action = ClipboardItemAction::copy;
        // Which item of a several-item entry; read by "openURL" only.
        int itemIndex = 0;
        // Items "copy" puts out instead of the entry's.
        std::optional<QList<ClipboardItem>> copiedItems;
        // Runs only when the item's menu offers the action.
        bool requiresAvailableAction = false;
        // For "typeText": the window that was active before the panel showed.
        std::optional<RunningApp> typingTarget;
        // The active search when the request was made, and its selection generation then.
        QPointer<ClipboardSearchModel> source;
        qint64 selectionGeneration = 0;
        // An authentication the locked-item view started.
        std::shared_ptr<ItemAuthenticationRequest> authentication;
    };

    // Links and files open through the desktop; files show in the desktop's file manager. Actions
    // are authorized and run through `itemActions` over `history` and `unlockSession`; Quick Look
    // starts the previewed file's access in `panel`; blocking work runs on `pools`; invocations and
    // outcomes are recorded in `telemetry`.
    ClipboardActionPipeline(ClipboardModel &model, ClipboardPanelState &panel,
                            std::shared_ptr<ClipboardHistory> history, ItemActionHandler &itemActions,
                            ItemUnlockSession &unlockSession, WorkerPools &pools, AppTelemetry &telemetry);

    // An empty opener or "show" stands for the desktop's.
    void setOpenURLHandler(OpenURL open) { m_openURLHandler = std::move(open); }
    void setShowFilesHandler(ShowFiles show) { m_showFilesHandler = std::move(show); }
    void setTypingTargetProvider(TypingTargetProvider provider) { m_typingTargetProvider = std::move(provider); }
    void setPromptParentProvider(PromptParentProvider provider) { m_promptParentProvider = std::move(provider); }
    // What the providers answer; nothing without one.
    std::optional<RunningApp> typingTarget() const;
    QWidget *promptParent() const;

    // See ClipboardModel.
    void performAction(ClipboardItemAction action, int itemIndex, bool requiresAvailableAction,
                       std::shared_ptr<ItemAuthenticationRequest> authentication);
    void handleAction(ClipboardItemAction action, std::shared_ptr<ItemAuthenticationRequest> authentication);
    void performActionOnRecord(ClipboardItemAction action, const ClipboardRecord &record);
    void performActionOnTarget(ClipboardItemAction action, const ClipboardActionTarget &target, int itemIndex,
                               std::optional<QList<ClipboardItem>> copiedItems);
    static QString failureMessage(ClipboardItemAction action, const ClipboardActionTarget &target,
                                  const std::exception_ptr &error);

private:
    using TargetLoader = std::function<QCoro::Task<std::optional<ClipboardActionTarget>>(CancellationToken)>;

    ActionRequest makeRequest(ClipboardItemAction action, int itemIndex, bool requiresAvailableAction,
                              std::optional<QList<ClipboardItem>> copiedItems,
                              std::shared_ptr<ItemAuthenticationRequest> authentication) const;
    void cancelInlineAuthentication(ClipboardItemAction action);
    void runRequest(const ActionRequest &request, const ClipboardActionTarget &target);
    void runPendingTarget(TargetLoader loader, const ActionRequest &request);
    QCoro::Task<> resolvePendingTarget(TargetLoader loader, ActionRequest request, CancellationToken token);
    bool preflight(const ActionRequest &request, const ClipboardActionTarget &target);
    bool isActionAvailable(const ActionRequest &request, const ClipboardActionTarget &target) const;
    bool performWithoutAuthorization(ClipboardItemAction action, const ClipboardActionTarget &target);
    QCoro::Task<> executeRequest(ActionRequest request, ClipboardActionTarget target, CancellationToken token);
    QCoro::Task<std::optional<ItemActionHandler::AuthorizedItem>>
    authorizeRequest(ActionRequest request, ClipboardActionTarget target, CancellationToken token);
    void handleActionFailure(const std::exception_ptr &error, const ActionRequest &request,
                             const ClipboardActionTarget &target, const CancellationToken &token);
    // Where an authentication begins: the phase shows it and our prompts are made transient for the
    // panel window; the panel controller is told unless it runs inline.
    void beginItemAuthentication(bool inline_, const CancellationToken &token);
    void endItemAuthentication();

    // The operations, by action (ClipboardActionOperations.cpp).
    QCoro::Task<> dispatchAuthorizedAction(ActionRequest request, ItemActionHandler::AuthorizedItem item,
                                           CancellationToken token);
    void requestEditor(ClipboardItemAction action, const ClipboardEntryDetails &details);
    QCoro::Task<> typeItem(ItemActionHandler::AuthorizedItem item, std::optional<RunningApp> target,
                           CancellationToken token);
    QCoro::Task<> prepareItemPresentation(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                                          CancellationToken token);
    QCoro::Task<> revealItem(ClipboardEntryDetails details, CancellationToken token);
    QCoro::Task<> deleteItem(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                             CancellationToken token);
    QCoro::Task<> convertItem(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                              QPointer<ClipboardSearchModel> source, CancellationToken token);
    QCoro::Task<> toggleProtection(ItemActionHandler::AuthorizedItem item, QPointer<ClipboardSearchModel> source,
                                   CancellationToken token);
    QCoro::Task<> performFileLocationAction(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                                            CancellationToken token);
    QCoro::Task<> openItemURL(ItemActionHandler::AuthorizedItem item, int itemIndex, CancellationToken token);

    ClipboardModel &m_model;
    ClipboardPanelState &m_panel;
    const std::shared_ptr<ClipboardHistory> m_history;
    ItemActionHandler &m_itemActions;
    ItemUnlockSession &m_unlockSession;
    WorkerPools &m_pools;
    AppTelemetry &m_telemetry;
    OpenURL m_openURLHandler;
    ShowFiles m_showFilesHandler;
    TypingTargetProvider m_typingTargetProvider;
    PromptParentProvider m_promptParentProvider;
};

} // namespace lumetra
