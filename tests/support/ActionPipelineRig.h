#pragma once
// A clipboard panel model over a prepared history, for the item actions' tests: telemetry that
// writes its events down, every change of the coordinator's phase and every callback written down
// in order, a panel window for the prompts, a typing target, and an opener of links that applies
// the desktop's open policy and records what it opened. The unlock session unlocks through
// `unlock` when given (tests gate or script it), else through the history. GUI thread only.
#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"

#include <QStringList>
#include <QWidget>
#include <memory>

namespace lumetra::test {

class ActionPipelineRig {
public:
    ActionPipelineRig(WorkerPools &pools, std::shared_ptr<ClipboardHistory> history, const QString &settingsPath,
                      ItemUnlockSession::Unlock unlock = {});
    ~ActionPipelineRig();

    // Opens the storage (the history is prepared already) and loads the history search; false
    // when it did not become ready.
    bool open();
    // Waits until the coordinator holds no job and the search is idle; false on timeout.
    bool waitUntilSettled();
    // Selects the row of `id` in the active search and waits until its details are on display.
    bool select(const QUuid &id);

    // Opens links and files through the model's own opener again (the desktop's).
    void restoreDefaultOpener() { m_model->setOpenURLHandler({}); }

    // "idle", "loading", "authenticating", "authenticatingInline", "performing copy".
    static QString describe(const ClipboardStateCoordinator::Phase &phase);
    // "none", "info: <title>", "sharing: <count>", "exporting: <file name>", "reveal: <text>",
    // "quickLook: <file name>", "deleteSnippet: <name>", "error: <sentence>".
    QString presentation() const;
    // The telemetry events recorded since the last call.
    QStringList takeEvents();

    ClipboardModel &model() { return *m_model; }
    ClipboardStateCoordinator *coordinator() const { return m_model->coordinator(); }
    ItemActionHandler &handler() { return m_actions.handler; }
    ItemUnlockSession &session() { return m_actions.session; }
    SnippetLibrary &library() { return m_actions.library; }
    QWidget &panel() { return m_panel; }

    // Phases entered, in order.
    QStringList phases;
    // Callbacks in order: "beginAuthentication", "restoreFocus", "dismiss", "typeText <text> to
    // <window>", "editor <kind> [<snippet title or entry title>] [focus]", "presentReveal <text>",
    // "finishReveal", "prompt parent" (our prompts were parented to the panel when the user was
    // asked).
    QStringList calls;
    // Links and files handed to the opener, in order.
    QList<QUrl> opened;
    // The window Type Text targets.
    RunningApp typingTarget{77, 4242, QStringLiteral("org.example.Editor")};

private:
    UserDefaults m_defaults;
    std::shared_ptr<FakeTelemetryBackend> m_backend = std::make_shared<FakeTelemetryBackend>();
    AppTelemetry m_telemetry;
    ItemActions m_actions;
    CancellationSource m_lifetime;
    QWidget m_panel;
    std::unique_ptr<ClipboardModel> m_model;
};

} // namespace lumetra::test
