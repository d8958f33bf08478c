#pragma once
// The clipboard panel's keyboard shortcuts that no visible control carries: the item actions that
// have a menu shortcut (Ctrl+Return types the selected clip, Shift+Delete deletes it …; not
// deleteSnippet, which shares Shift+Delete with delete and which the action pipeline picks for a
// selected snippet), Ctrl+1 … Ctrl+9 to copy one of the first nine visible rows, and the commands
// New Snippet (Ctrl+N), Switch History and Snippets (Ctrl+L) and Clipboard Editor… (Ctrl+Shift+L).
//
// They are QActions added to the panel's window as window shortcuts: they fire while the window is
// active, draw nothing and are never announced. All are disabled while the model is blocked (a job
// or presentation holds the panel, or the storage is being recovered).
//
// A focused QLineEdit claims some of these keys for editing (Shift+Delete cuts, Ctrl+E moves to
// the end, Ctrl+U deletes to the start of the line) by accepting their ShortcutOverride,
// which keeps the window's shortcuts from firing. While not blocked, the bindings take that event
// away from every line edit of their window for their own keys, and for the unlock shortcut of a
// locked-item view shown in the window, so those keys act on the item and leave the query alone.
//
// Threading: GUI thread only.
#include "app/items/ClipboardItemAction.h"
#include "app/ui/AppCommand.h"

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;

namespace lumetra {

class ClipboardModel;

// What the bindings read and call: the clipboard model's operations (clipboardShortcutCalls), or a
// test's.
struct ClipboardShortcutCalls {
    // Whether the panel is blocked now.
    std::function<bool()> isBlocked;
    // An item action on the selected row, its availability checked by the pipeline.
    std::function<void(ClipboardItemAction action)> performAction;
    // Ctrl+n: marks Ctrl as held alone, then copies the row `offset` (= n − 1) places below the
    // first visible row, if there is one.
    std::function<void(int offset)> copyVisibleItem;
    // newSnippet, switchClipboardCollection or openClipboardEditor.
    std::function<void(AppCommand command)> performCommand;
};

// The model's: performAction(action, 0, true); setCommandOnlyPressed(true), then copyVisibleItem;
// handleAction(newSnippet), setMode with the list the active search does not show, and
// onRequestEditor with the library. Calls after the model is gone do nothing.
ClipboardShortcutCalls clipboardShortcutCalls(ClipboardModel *model);

class ClipboardShortcutBindings : public QObject {
    Q_OBJECT

public:
    // The commands bound, in order.
    static const QList<AppCommand> &commands();
    // The item actions bound, in the actions' order.
    static QList<ClipboardItemAction> itemActions();

    // Adds the actions to `window`, which owns the bindings; call refreshEnabled whenever what
    // `calls.isBlocked` reads has changed.
    ClipboardShortcutBindings(ClipboardShortcutCalls calls, QWidget *window);
    // Over the model's calls, enabled again whenever the model's blocked state may have changed
    // (the coordinator's phase or presentation, the storage's lifecycle).
    ClipboardShortcutBindings(ClipboardModel *model, QWidget *window);
    ~ClipboardShortcutBindings() override;

    // Takes the actions off their window and puts them on `window`, which owns the bindings from
    // then on.
    void moveTo(QWidget *window);

    // Disables every action while blocked, enables them otherwise.
    void refreshEnabled();

    // The actions: the item actions, the nine copy actions, the three commands.
    const QList<QAction *> &actions() const { return m_actions; }
    // Whether a line edit of the window gives up `keys` to the window's shortcuts now.
    bool claims(QKeyCombination keys) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addAction(const QString &title, const QKeySequence &keys, std::function<void()> trigger);

    ClipboardShortcutCalls m_calls;
    QPointer<QWidget> m_window;
    QList<QAction *> m_actions;
};

} // namespace lumetra
