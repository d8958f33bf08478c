#pragma once
// Carries out a snippet shortcut after its combination was released: loads the snippet, makes sure
// it still carries the shortcut that was pressed, authorizes it through the item-action handler (a
// secure snippet asks the user to authenticate), and then copies it to the clipboard (typing under
// way stops, `copied` follows) or types its text through the given typing, as the shortcut's action
// says. One snippet at a time: a press while a run is under way, or while the runner is blocked, is
// dropped. Whenever the snippet changed or went away meanwhile the run ends without a word; a
// cancelled run is never reported.
//
// Threading: GUI thread only; the run is a task there that leaves the thread only for the loads,
// the authorization, the copy and the text preparation.
#include "app/access/ItemActionHandler.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class AppTelemetry;
class ClipboardHistory;
class ItemUnlockSession;
class SynthesizedTyping;
class WorkerPool;
struct WorkerPools;

class SnippetShortcutRunner : public QObject {
    Q_OBJECT

public:
    // Makes the text Type Text enters for a snippet: none for content that cannot be typed.
    using PrepareText =
        std::function<QCoro::Task<std::optional<QString>>(ClipboardEntryDetails details, CancellationToken token)>;

    // The snippet being run and the shortcut that fired it.
    struct Active {
        QUuid id;
        SnippetShortcut shortcut;
        bool operator==(const Active &) const = default;
    };

    // Idle and not blocked; the text is prepared by `defaultPrepareText`. The snippet is read from
    // `history` on the data pool of `pools`, authorized and copied through `actions`, kept unlocked
    // in `unlockSession` for the run, and its use counted in `telemetry`. All of them and `typing`
    // must outlive the runner; without `typing` a Type Text run types nothing.
    SnippetShortcutRunner(ItemActionHandler *actions, std::shared_ptr<ClipboardHistory> history,
                          ItemUnlockSession *unlockSession, WorkerPools *pools, AppTelemetry *telemetry,
                          SynthesizedTyping *typing, QObject *parent = nullptr);

    // The text of the details' items (file content: the paths of prepared copies, one a line),
    // prepared with `history`'s configuration on `pool`.
    static PrepareText defaultPrepareText(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool);

    SynthesizedTyping *typing() const { return m_typing; }
    // Replaces the text preparation (tests).
    void setPrepareText(PrepareText prepare) { m_prepareText = std::move(prepare); }

    // While blocked (the owner sets it while another authentication, a protecting save or the
    // typing permission window is on screen) no run starts; a run under way goes on.
    bool isBlocked() const { return m_blocked; }
    void setBlocked(bool blocked) { m_blocked = blocked; }

    // Starts a run of the snippet for the shortcut that fired, into `target` (the application
    // active at the release), unless a run is under way or the runner is blocked: then the press is
    // dropped. Virtual so that a test can stand in for the runs.
    virtual void run(const QUuid &snippet, const SnippetShortcut &shortcut, const std::optional<RunningApp> &target);
    // The run under way; none when idle. It stays until the run itself ends, also after `cancel`.
    const std::optional<Active> &active() const { return m_active; }
    const std::optional<Job<void>> &task() const { return m_task; }
    // Cancels the run under way; it ends quietly at its next cancellation point.
    void cancel();
    // Cancels the run under way when its snippet is no longer among `snippets` with the same
    // shortcut (keys and action).
    void cancelIfShortcutChanged(const QList<SnippetRecord> &snippets);

Q_SIGNALS:
    // A run copied its snippet to the clipboard.
    void copied();
    // A run failed, or found no text to type, with the sentence to show; `task` is the run's token,
    // so the receiver can tell whether it was cancelled meanwhile.
    void failed(const QString &message, const lumetra::CancellationToken &task);

private:
    static QCoro::Task<> perform(QPointer<SnippetShortcutRunner> self, QUuid snippet, SnippetShortcut shortcut,
                                 std::optional<RunningApp> target, CancellationToken token, CancellationToken);
    static QCoro::Task<> runSteps(QPointer<SnippetShortcutRunner> self, QUuid snippet, SnippetShortcut shortcut,
                                  std::optional<RunningApp> target, CancellationToken token);
    static QCoro::Task<> typeSnippet(QPointer<SnippetShortcutRunner> self, ItemActionHandler::AuthorizedItem authorized,
                                     std::optional<RunningApp> target, CancellationToken token);
    static QCoro::Task<std::optional<ClipboardEntryDetails>> loadDetails(QPointer<SnippetShortcutRunner> self,
                                                                         QUuid snippet, CancellationToken token);

    ItemActionHandler *const m_actions;
    const std::shared_ptr<ClipboardHistory> m_history;
    ItemUnlockSession *const m_unlockSession;
    WorkerPools *const m_pools;
    AppTelemetry *const m_telemetry;
    SynthesizedTyping *const m_typing;
    PrepareText m_prepareText;
    std::optional<Job<void>> m_task;
    std::optional<Active> m_active;
    bool m_blocked = false;
    // Last: the run under way's cancellation, which the runner's end cancels too.
    CancellationSource m_run;
};

} // namespace lumetra
