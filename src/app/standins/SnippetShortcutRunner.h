#pragma once
// Stand-in for the runner that copies or types a snippet when its shortcut fires, until the
// snippet-shortcut layer brings the real one: it keeps the run it was asked for, as the run under
// way, and copies or types nothing. A run under way ignores further requests until it is
// cancelled, which ends it.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"
#include "core/model/SnippetRecord.h"
#include "platform/x11/RunningApp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace lumetra {

class ItemActionHandler;

class SnippetShortcutRunner : public QObject {
    Q_OBJECT

public:
    using OnTypeText = std::function<void(const QString &text, const std::optional<RunningApp> &target)>;
    // `task` is the run that failed, so the receiver can tell whether it was cancelled meanwhile.
    using OnError = std::function<void(const QString &message, const CancellationToken &task)>;

    // One run: the snippet, the shortcut that fired, the application to type into.
    struct Run {
        QUuid snippet;
        SnippetShortcut shortcut;
        std::optional<RunningApp> target;
        // Cancelled when the run is.
        CancellationToken task;
    };

    // Idle; every callback does nothing until set. `actions` must outlive the runner.
    explicit SnippetShortcutRunner(ItemActionHandler *actions, QObject *parent = nullptr);

    ItemActionHandler *actions() const { return m_actions; }

    void setOnTypeText(OnTypeText action) { m_onTypeText = std::move(action); }
    void setOnCopy(std::function<void()> action) { m_onCopy = std::move(action); }
    void setOnError(OnError action) { m_onError = std::move(action); }
    const OnTypeText &onTypeText() const { return m_onTypeText; }
    const std::function<void()> &onCopy() const { return m_onCopy; }
    const OnError &onError() const { return m_onError; }

    // Ignored while a run is under way; otherwise the request becomes the run under way.
    void run(const QUuid &snippet, const SnippetShortcut &shortcut, const std::optional<RunningApp> &target);
    // The run under way.
    const std::optional<Run> &activeRun() const { return m_run; }
    // Cancels the run under way, which ends it.
    void cancel();
    // Cancels the run under way when its snippet is no longer among `snippetsWithShortcuts` with the
    // same shortcut.
    void cancelIfShortcutChanged(const QList<SnippetRecord> &snippetsWithShortcuts);

private:
    ItemActionHandler *const m_actions;
    OnTypeText m_onTypeText;
    std::function<void()> m_onCopy;
    OnError m_onError;
    std::optional<Run> m_run;
    CancellationSource m_task;
};

} // namespace lumetra
