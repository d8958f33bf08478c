#pragma once
// The registry that turns the shortcuts stored with snippets into global hot keys. While started it
// keeps exactly one listener per snippet of the library that has a shortcut; a listener reports the
// release of its combination, in any application, through `onInvoke`. Beside the listeners it serves
// the snippet editor, the editor's save, the welcome window and the Shortcuts page: the snippets
// that have shortcuts, a reload of them, the check whether a combination is taken by an application
// shortcut or another snippet, the removal of a snippet's shortcut, the restoring of the
// application shortcuts' defaults, the page's error line, and the snippets whose combination
// another program holds.
//
// Made, it starts nothing and holds no key: only its owner starts it (`setStarted`, then `sync`).
// A registry made without the global hot-key registry still checks conflicts (the application
// shortcuts count with their defaults), reloads and removes.
//
// Threading: GUI thread only, the listeners included (QCoro tasks consuming their key events
// there). Removals write on the given worker pool.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/SnippetRecord.h"
#include "platform/hotkeys/HotKeyCombination.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class ClipboardHistory;
class GlobalHotKeyRegistry;
class SnippetLibrary;
class WorkerPool;

class SnippetShortcuts : public QObject {
    Q_OBJECT

public:
    using OnInvoke = std::function<void(const QUuid &snippet, const SnippetShortcut &shortcut)>;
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

    // Not started, no listener, no error, nothing being removed. `library` must outlive the
    // registry; so must `hotKeys` and `pool` when given. Without `hotKeys` no listener ever starts;
    // without `history` and `pool` a removal fails.
    SnippetShortcuts(SnippetLibrary *library, std::shared_ptr<ClipboardHistory> history,
                     GlobalHotKeyRegistry *hotKeys = nullptr, WorkerPool *pool = nullptr, QObject *parent = nullptr);
    ~SnippetShortcuts() override;

    SnippetLibrary *library() const { return m_library; }
    // The hot-key registry the listener grabs through; none when the registry was made without one.
    GlobalHotKeyRegistry *hotKeys() const { return m_hotKeys; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    // The sentence of the last failed removal; cleared by a successful reload.
    const std::optional<QString> &operationError() const { return m_operationError; }
    // The snippets whose shortcut removal is under way.
    const QSet<QUuid> &removing() const { return m_removing; }

    bool isStarted() const { return m_isStarted; }
    void setStarted(bool started) { m_isStarted = started; }
    // Called with a snippet and its stored shortcut when its combination is released; does nothing
    // until set.
    void setOnInvoke(OnInvoke onInvoke) { m_onInvoke = std::move(onInvoke); }
    // Replaces the store write of `removeShortcut` (tests).
    void setRemoveStoredShortcut(RemoveStoredShortcut remove) { m_removeStoredShortcut = std::move(remove); }
    // What `resetAppShortcuts` does for clipboard typing after "toggleClipboard" is reset: switch it
    // off and put "typeClipboard" back to its default. Nothing until set.
    void setResetClipboardTyping(std::function<void()> reset) { m_resetClipboardTyping = std::move(reset); }

    // The library's current snippets that have a shortcut, in library order; no reload.
    QList<SnippetRecord> snippetsWithShortcuts() const;
    // Only while started: cancels the listeners whose snippet lost or changed its shortcut (the
    // action counts), starts one for every snippet that has none, and asks again for the
    // combinations another program held. A stored combination that is no allowed global shortcut
    // (HotKeyCombination::isAllowedGlobalShortcut) gets no listener and is logged once.
    void sync();
    // Not started any more; every listener is cancelled and no combination is held.
    void stop();
    // The registered snippets and the shortcut each listener was started for.
    QHash<QUuid, SnippetShortcut> registrations() const;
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
    // clipboard typing reset.
    void resetAppShortcuts();

Q_SIGNALS:
    // `errorMessage` may have changed.
    void errorMessageChanged();
    void operationErrorChanged();
    // Emitted on every insertion into and removal from `removing`.
    void removingChanged();
    void takenSnippetsChanged();

private:
    struct Registration;
    class KeyEvents;

    static QCoro::Task<> listen(QPointer<SnippetShortcuts> registry, std::shared_ptr<KeyEvents> events, QUuid snippet,
                                SnippetShortcut shortcut, CancellationToken token);
    void dropRegistration(const QUuid &snippet);
    void updateTakenSnippets();
    void setOperationError(std::optional<QString> error);

    SnippetLibrary *const m_library;
    std::optional<QString> m_operationError;
    QSet<QUuid> m_removing;
    OnInvoke m_onInvoke;
    const std::shared_ptr<ClipboardHistory> m_history;
    GlobalHotKeyRegistry *const m_hotKeys;
    WorkerPool *const m_pool;
    QHash<QUuid, std::shared_ptr<Registration>> m_registrations;
    bool m_isStarted = false;
    QSet<QUuid> m_takenSnippets;
    QHash<QUuid, SnippetShortcut> m_refused; // stored shortcuts left unregistered (and logged) as not allowed
    RemoveStoredShortcut m_removeStoredShortcut;
    std::function<void()> m_resetClipboardTyping;
    // Last: cancels the listeners and removals when the registry goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
