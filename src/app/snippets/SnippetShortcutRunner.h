#pragma once
// Carries out a snippet shortcut after its listener fired: loads the snippet, makes sure it still
// carries the shortcut that was pressed, authorizes it through the item-action handler (a secure
// snippet asks the user to authenticate), and then copies it to the clipboard or hands its text to
// the owner's typing, as the shortcut's action says. One snippet at a time: a press while a run is
// under way is dropped. Whenever the snippet changed or went away meanwhile the run ends without a
// word; a cancelled run is never reported.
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
#include <optional>

namespace lumetra {

class SnippetShortcutRunner : public QObject {
    Q_OBJECT

public:
    using OnTypeText = std::function<void(const QString &text, const std::optional<RunningApp> &target)>;
    // `task` is the run's token, so the receiver can tell whether it was cancelled meanwhile.
    using OnError = std::function<void(const QString &message, const CancellationToken &task)>;
    // Makes the text Type Text enters for a snippet: none for content that cannot be typed.
    using PrepareText =
        std::function<QCoro::Task<std::optional<QString>>(ClipboardEntryDetails details, CancellationToken token)>;

    // The snippet being run and the shortcut that fired it.
    struct Active {
        QUuid id;
        SnippetShortcut shortcut;
        bool operator==(const Active &) const = default;
    };

    // Idle; every callback does nothing until set; the text is prepared by `defaultPrepareText`.
    // `actions` must outlive the runner.
    explicit SnippetShortcutRunner(ItemActionHandler *actions, QObject *parent = nullptr);

    // The text of the details' items (file content: the paths of prepared copies, one a line),
    // prepared on the handler's data pool.
    static PrepareText defaultPrepareText(ItemActionHandler *actions);

    ItemActionHandler *actions() const { return m_actions; }
    void setPrepareText(PrepareText prepare) { m_prepareText = std::move(prepare); }

    void setOnTypeText(OnTypeText action) { m_onTypeText = std::move(action); }
    void setOnCopy(std::function<void()> action) { m_onCopy = std::move(action); }
    void setOnError(OnError action) { m_onError = std::move(action); }
    const OnTypeText &onTypeText() const { return m_onTypeText; }
    const std::function<void()> &onCopy() const { return m_onCopy; }
    const OnError &onError() const { return m_onError; }

    // Starts a run of the snippet for the shortcut that fired, into `target` (the application
    // active at the release), unless a run is under way: then the press is dropped.
    void run(const QUuid &snippet, const SnippetShortcut &shortcut, const std::optional<RunningApp> &target);
    // The run under way; none when idle. It stays until the run itself ends, also after `cancel`.
    const std::optional<Active> &active() const { return m_active; }
    const std::optional<Job<void>> &task() const { return m_task; }
    // Cancels the run under way; it ends quietly at its next cancellation point.
    void cancel();
    // Cancels the run under way when its snippet is no longer among `snippets` with the same
    // shortcut (keys and action).
    void cancelIfShortcutChanged(const QList<SnippetRecord> &snippets);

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
    PrepareText m_prepareText;
    std::optional<Job<void>> m_task;
    std::optional<Active> m_active;
    OnTypeText m_onTypeText;
    std::function<void()> m_onCopy;
    OnError m_onError;
    // Last: the run under way's cancellation, which the runner's end cancels too.
    CancellationSource m_run;
};

} // namespace lumetra
