#pragma once
// Keeps secure items from staying unlocked while the editor window is out of sight. It watches the
// editor window (its state turning minimized, its exposed state changing) and the desktop's
// announcements (the session locked or switched away, the computer going to sleep or the screen
// saver coming on) and tells the unlock session and the editor model:
//
// | event                         | effect, in order                                              |
// |-------------------------------|---------------------------------------------------------------|
// | application hidden            | end every presentation; stop the pending open; end            |
// |                               | `openingEditor`; stop the selection task (the draft's row     |
// |                               | selected again); end `editor`                                 |
// | window minimized              | stop the pending open; end `openingEditor`; stop the          |
// |                               | selection task (row selected again); end `editor`             |
// | exposure changed, the window  | begin `editor`                                                |
// | shown and not minimized       |                                                               |
// | session resigned, screens     | lock every item; stop the pending open; end `openingEditor`;  |
// | slept                         | stop the selection task (row selected again)                  |
//
// The desktop's announcements count only while the window is shown (minimized or not). Nothing on
// this desktop hides an application: `applicationDidHide` is there for a caller that learns of it.
// A window coming back from minimized counts as an exposure change.
//
// Threading: GUI thread only.
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace lumetra {

class ClipboardEditorModel;
class ItemUnlockSession;
class WorkspaceEvents;

class ClipboardEditorWindowEvents final : public QObject {
    Q_OBJECT

public:
    // `model` and `session` must outlive this object; `workspace` may come later (or never).
    ClipboardEditorWindowEvents(ClipboardEditorModel *model, ItemUnlockSession *session, WorkspaceEvents *workspace,
                                QWidget *window, QObject *parent = nullptr);
    ~ClipboardEditorWindowEvents() override;

    // Follows the desktop's announcements from `workspace` (from now on; none before).
    void followWorkspaceEvents(WorkspaceEvents *workspace);

    // The handlers, each as the table above says.
    void applicationDidHide();
    void windowDidMinimize();
    void windowExposureDidChange();
    void sessionDidResignActive();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindowHandle();

    ClipboardEditorModel *const m_model;
    ItemUnlockSession *const m_session;
    const QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    QPointer<WorkspaceEvents> m_workspace;
    bool m_exposed = false;
};

} // namespace lumetra
