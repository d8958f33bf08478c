#include "app/editor/ClipboardEditorWindowEvents.h"

#include "app/access/ItemUnlockSession.h"
#include "app/editor/ClipboardEditorModel.h"
#include "platform/session/WorkspaceEvents.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace lumetra {

using WindowEventsPresentation = ItemUnlockSession::Presentation;

ClipboardEditorWindowEvents::ClipboardEditorWindowEvents(ClipboardEditorModel *model, ItemUnlockSession *session,
                                                         WorkspaceEvents *workspace, QWidget *window, QObject *parent)
    : QObject(parent), m_model(model), m_session(session), m_window(window)
{
    if (m_window) {
        m_window->installEventFilter(this);
        watchWindowHandle();
    }
    followWorkspaceEvents(workspace);
}

ClipboardEditorWindowEvents::~ClipboardEditorWindowEvents() = default;

void ClipboardEditorWindowEvents::followWorkspaceEvents(WorkspaceEvents *workspace)
{
    if (m_workspace == workspace)
        return;
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    m_workspace = workspace;
    if (!workspace)
        return;
    const auto away = [this] {
        // A closed editor holds nothing unlocked.
        if (m_window && m_window->isVisible())
            sessionDidResignActive();
    };
    connect(workspace, &WorkspaceEvents::sessionDidResignActive, this, away);
    connect(workspace, &WorkspaceEvents::screensDidSleep, this, away);
}

void ClipboardEditorWindowEvents::applicationDidHide()
{
    m_session->endAllPresentations();
    m_model->cancelOpening();
    m_session->endPresentation(WindowEventsPresentation::openingEditor);
    m_model->cancelSelection(true);
    m_session->endPresentation(WindowEventsPresentation::editor);
}

void ClipboardEditorWindowEvents::windowDidMinimize()
{
    m_model->cancelOpening();
    m_session->endPresentation(WindowEventsPresentation::openingEditor);
    m_model->cancelSelection(true);
    m_session->endPresentation(WindowEventsPresentation::editor);
}

void ClipboardEditorWindowEvents::windowExposureDidChange()
{
    if (!m_window || !m_window->isVisible() || m_window->isMinimized())
        return;
    m_session->beginPresentation(WindowEventsPresentation::editor);
}

void ClipboardEditorWindowEvents::sessionDidResignActive()
{
    // Every unlock is revoked; the editor's own presentation stays while its window is on screen.
    m_session->lock();
    m_model->cancelOpening();
    m_session->endPresentation(WindowEventsPresentation::openingEditor);
    m_model->cancelSelection(true);
}

bool ClipboardEditorWindowEvents::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowStateChange: {
            const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
            const bool minimized = m_window->windowState().testFlag(Qt::WindowMinimized);
            if (minimized && !before.testFlag(Qt::WindowMinimized))
                windowDidMinimize();
            else if (!minimized && before.testFlag(Qt::WindowMinimized))
                windowExposureDidChange();
            break;
        }
        case QEvent::Show:
        case QEvent::WinIdChange:
            watchWindowHandle();
            break;
        default:
            break;
        }
    } else if (watched == m_handle && event->type() == QEvent::Expose) {
        // Expose events also come for parts of the window drawn again: only a change counts.
        const bool exposed = m_handle->isExposed();
        if (exposed != m_exposed) {
            m_exposed = exposed;
            windowExposureDidChange();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ClipboardEditorWindowEvents::watchWindowHandle()
{
    QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
    if (handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_handle = handle;
    m_exposed = handle && handle->isExposed();
    if (handle)
        handle->installEventFilter(this);
}

} // namespace lumetra
