#pragma once
// Stand-in for the snippet-shortcut registry until the snippet-shortcut layer brings the real one:
// the reload of the snippet list, the error line, the check whether a key combination is taken by
// one of the application's global shortcuts or by a snippet, and the started flag. It registers no
// snippet shortcut yet: sync and stop keep nothing but the flag.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"
#include "core/model/SnippetRecord.h"

#include <QCoro/QCoroTask>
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
class SnippetLibrary;

class SnippetShortcuts : public QObject {
    Q_OBJECT

public:
    // A key combination as the global hot-key registry holds it: a key code and a modifier mask in
    // the stored encoding of snippet shortcuts (command 256, shift 512, option 2048, control 4096,
    // function 131072).
    struct Combination {
        qint64 keyCode = 0;
        qint64 modifiers = 0;
        bool operator==(const Combination &) const = default;
    };
    static constexpr qint64 functionModifier = 131072;
    // The modifier bits a combination keeps; any other bit of a stored mask is dropped.
    static constexpr qint64 combinationModifiers = SnippetShortcut::commandModifier | SnippetShortcut::shiftModifier |
                                                   SnippetShortcut::optionModifier | SnippetShortcut::controlModifier |
                                                   functionModifier;
    // The combination of a stored key code and mask.
    static Combination combination(qint64 keyCode, qint64 modifierMask);

    // The current combination of one of the application's named global shortcuts ("toggleClipboard",
    // "typeClipboard"); nothing when the user cleared it.
    using CurrentCombination = std::function<std::optional<Combination>(const QString &name)>;
    // The defaults of the two named shortcuts: Super+Shift+V and Super+Ctrl+V.
    static std::optional<Combination> defaultCombination(const QString &name);

    using OnInvoke = std::function<void(const QUuid &snippet, const SnippetShortcut &shortcut)>;

    // Not started, no operation error. `library` must outlive the registry. Without
    // `currentCombination` the application shortcuts count with their defaults.
    SnippetShortcuts(SnippetLibrary *library, std::shared_ptr<ClipboardHistory> history,
                     CurrentCombination currentCombination = {}, QObject *parent = nullptr);

    SnippetLibrary *library() const { return m_library; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    // The text of the registry's last failed operation.
    const std::optional<QString> &operationError() const { return m_operationError; }

    bool isStarted() const { return m_isStarted; }
    void setStarted(bool started) { m_isStarted = started; }
    // Called with a snippet and its shortcut when the shortcut fires; does nothing until set.
    void setOnInvoke(OnInvoke onInvoke) { m_onInvoke = std::move(onInvoke); }

    // The snippets whose shortcut is being removed; `removingChanged` only when the set differs.
    const QSet<QUuid> &removing() const { return m_removing; }
    void setRemoving(QSet<QUuid> removing);

    // The library's current snippets that have a shortcut, in library order; no reload.
    QList<SnippetRecord> snippetsWithShortcuts() const;
    // Only while started: brings the registrations in step with the snippets' shortcuts. None are
    // registered yet.
    void sync();
    // Not started any more, no registration.
    void stop();

    // Reloads the library; on success clears the operation error and answers the snippets that
    // have a shortcut, in library order. On failure (or cancellation) answers nothing and the
    // library keeps its load error. Never throws.
    QCoro::Task<std::optional<QList<SnippetRecord>>> reload(CancellationToken token);

    // The operation error when one is set; otherwise "Snippet shortcuts couldn’t be loaded. Try
    // again." while the library holds a load error; otherwise nothing.
    std::optional<QString> errorMessage() const;

    // The sentence that refuses the combination (taken as given) when it is the current
    // combination of one of the application's shortcuts other than `excludedAppShortcut`, or the
    // shortcut of a snippet other than `excludedSnippet` among `snippets` (the registry's own
    // snippets with shortcuts when none are given). Application shortcuts are checked first; the
    // first holder names the sentence. Nothing when the combination is free.
    std::optional<QString> conflictMessage(qint64 keyCode, qint64 modifiers,
                                           const std::optional<QUuid> &excludedSnippet,
                                           const std::optional<QString> &excludedAppShortcut,
                                           const std::optional<QList<SnippetRecord>> &snippets) const;

Q_SIGNALS:
    // `errorMessage` may have changed.
    void errorMessageChanged();
    void removingChanged();

private:
    void setOperationError(std::optional<QString> error);

    SnippetLibrary *const m_library;
    std::optional<QString> m_operationError;
    OnInvoke m_onInvoke;
    const std::shared_ptr<ClipboardHistory> m_history;
    const CurrentCombination m_currentCombination;
    bool m_isStarted = false;
    QSet<QUuid> m_removing;
};

} // namespace lumetra
