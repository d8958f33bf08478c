#pragma once
// The registry that turns the shortcuts stored with snippets into global hot keys. While started it
// holds the combination of every snippet of the library that has a shortcut, keeps a map from
// combination to snippet, and hands the release of a combination, in any application, to the
// snippet runner with the application active then. Beside that it serves the snippet editor, the
// editor's save, the welcome window and the Shortcuts page: the snippets that have shortcuts, a
// reload of them, the check whether a combination is taken by an application shortcut or another
// snippet, the removal of a snippet's shortcut, the restoring of the application shortcuts'
// defaults (with clipboard typing's), the page's error line, and the snippets whose combination
// another program holds.
//
// Made, it starts nothing and holds no key: only its owner starts it (`setStarted`, then `sync`).
// A registry made without the global hot-key registry still checks conflicts (the application
// shortcuts count with their defaults), reloads and removes.
//
// Threading: GUI thread only; the key events arrive there through one slot. Removals write on the
// given worker pool.
#include "app/tasks/Cancellation.h"
#include "core/model/SnippetRecord.h"
#include "platform/hotkeys/HotKeyCombination.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class ClipboardHistory;
class ClipboardTypingShortcut;
class GlobalHotKeyRegistry;
class HotKeyStream;
class SnippetLibrary;
class SnippetShortcutRunner;
class WorkerPool;

class SnippetShortcuts : public QObject {
    Q_OBJECT

public:
    // The application active now; none when it cannot be told.
    using ActiveApplication = std::function<std::optional<RunningApp>()>;
    // Clears a snippet's stored shortcut; throws the store's errors.
    using RemoveStoredShortcut = std::function<QCoro::Task<>(QUuid snippet)>;

    // One of the application's own global shortcuts and the title a refusal names it by.
    struct AppShortcut {
        HotKeyName name;
        QString title;
    };
    // "toggleClipboard" ("Show or hide clipboard"), then "typeClipboard" ("Type current clipboard"):
    // the order in which conflicts are checked.
    static QList<AppShortcut> appShortcuts();

    // The label of a shortcut's action: "Copy to Clipboard" or "Type Text".
    static QString actionTitle(SnippetShortcut::Action action);

    // Not started, nothing held, no runner, no error, nothing being removed. `library` must outlive the
    // registry; so must `hotKeys` and `pool` when given. Without `hotKeys` nothing is ever held;
    // without `history` and `pool` a removal fails.
    SnippetShortcuts(SnippetLibrary *library, std::shared_ptr<ClipboardHistory> history,
                     GlobalHotKeyRegistry *hotKeys = nullptr, WorkerPool *pool = nullptr, QObject *parent = nullptr);
    ~SnippetShortcuts() override;

    SnippetLibrary *library() const { return m_library; }
    // The hot-key registry the combinations are held through; none when the registry was made
    // without one.
    GlobalHotKeyRegistry *hotKeys() const { return m_hotKeys; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    // The sentence of the last failed removal; cleared by a successful reload.
    const std::optional<QString> &operationError() const { return m_operationError; }
    // The snippets whose shortcut removal is under way.
    const QSet<QUuid> &removing() const { return m_removing; }

    bool isStarted() const { return m_isStarted; }
    void setStarted(bool started) { m_isStarted = started; }
    // The runner a released combination starts, for its snippet and stored shortcut, into the
    // application `activeApplication` names at the release (none when not given). Nothing runs
    // until set; both must outlive the registry.
    void setRunner(SnippetShortcutRunner *runner, ActiveApplication activeApplication);
    SnippetShortcutRunner *runner() const { return m_runner; }
    // The switch `resetAppShortcuts` resets along with "toggleClipboard"; must outlive the registry.
    void setClipboardTyping(ClipboardTypingShortcut *typing) { m_clipboardTyping = typing; }
    // Replaces the store write of `removeShortcut` (tests).
    void setRemoveStoredShortcut(RemoveStoredShortcut remove) { m_removeStoredShortcut = std::move(remove); }

    // The library's current snippets that have a shortcut, in library order; no reload.
    QList<SnippetRecord> snippetsWithShortcuts() const;
    // Only while started: drops the registrations whose snippet lost or changed its shortcut (the
    // action counts), registers every snippet that has none, holds exactly the registered
    // combinations (one grab request for the whole pass), and asks again for the combinations
    // another program held. A stored combination that is no allowed global shortcut
    // (HotKeyCombination::isAllowedGlobalShortcut) is not registered and is logged once. When
    // several snippets carry one combination its release runs the first of them in library order.
    void sync();
    // Not started any more; nothing is registered and no combination is held.
    void stop();
    // The registered snippets and the shortcut each was registered with.
    const QHash<QUuid, SnippetShortcut> &registrations() const { return m_registrations; }
    // The registered snippets whose combination another program holds.
    const QSet<QUuid> &takenSnippets() const { return m_takenSnippets; }

    // Reloads the library; on success clears the operation error and answers the snippets that
    // have a shortcut, in library order. On failure (or cancellation) answers nothing and the
    // library keeps its load error. Never throws.
    QCoro::Task<std::optional<QList<SnippetRecord>>> reload(CancellationToken token = {});

    // The operation error when one is set; otherwise "Snippet shortcuts couldn’t be loaded. Try
    // again." while the library holds a load error; otherwise nothing.
    std::optional<QString> errorMessage() const;

    // The sentence that refuses the combination (taken as given) when it is the current
    // combination of one of the application's shortcuts other than `excludedAppShortcut`, or the
    // shortcut of a snippet other than `excludedSnippet` among `snippets` (the registry's own
    // snippets with shortcuts when none are given). Application shortcuts are checked first; the
    // first holder names the sentence. Nothing when the combination is free. The action plays no
    // part.
    std::optional<QString> conflictMessage(qint64 keyCode, qint64 modifiers,
                                           const std::optional<QUuid> &excludedSnippet,
                                           const std::optional<QString> &excludedAppShortcut,
                                           const std::optional<QList<SnippetRecord>> &snippets) const;

    // Clears the snippet's stored shortcut, then reloads. A second call for a snippet whose removal
    // is under way returns at once. A failure sets the operation error. Never throws.
    QCoro::Task<> removeShortcut(QUuid snippet);

    // Reloads, then runs `reset` unless a snippet holds the default combination of an application
    // shortcut. Answers the refusal's sentence, nothing after the reset.
    QCoro::Task<std::optional<QString>> restoreAppShortcutDefaults(std::function<void()> reset);
    // The reset the Shortcuts page restores with: "toggleClipboard" back to its default, then
    // clipboard typing switched off with "typeClipboard" back to its default.
    void resetAppShortcuts();

Q_SIGNALS:
    // `errorMessage` may have changed.
    void errorMessageChanged();
    void operationErrorChanged();
    // Emitted on every insertion into and removal from `removing`.
    void removingChanged();
    void takenSnippetsChanged();

private:
    // The one slot every held combination's key events reach.
    void onKeyEvent(const HotKeyEvent &event);
    void updateTakenSnippets();
    void setOperationError(std::optional<QString> error);

    SnippetLibrary *const m_library;
    std::optional<QString> m_operationError;
    QSet<QUuid> m_removing;
    const std::shared_ptr<ClipboardHistory> m_history;
    GlobalHotKeyRegistry *const m_hotKeys;
    WorkerPool *const m_pool;
    SnippetShortcutRunner *m_runner = nullptr;
    ActiveApplication m_activeApplication;
    ClipboardTypingShortcut *m_clipboardTyping = nullptr;
    QHash<QUuid, SnippetShortcut> m_registrations;
    // Per held combination: the snippet its release runs and the stream that holds it.
    struct Held {
        QUuid snippet;
        std::shared_ptr<HotKeyStream> stream;
    };
    QHash<HotKeyCombination, Held> m_held;
    bool m_isStarted = false;
    QSet<QUuid> m_takenSnippets;
    QHash<QUuid, SnippetShortcut> m_refused; // stored shortcuts left unregistered (and logged) as not allowed
    RemoveStoredShortcut m_removeStoredShortcut;
    // Last: cancels the removals when the registry goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
