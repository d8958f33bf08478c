/*
 * Turns key presses in the panel's window into calls on the clipboard model, through a small
 * struct of functions so that the shortcut code holds no model itself. The constructor builds one
 * QAction per shortcut, hangs them on the window and records them in a list, which enabling,
 * moving and key matching then walk. An application-wide event filter catches a line edit's claim
 * on a key and cancels it when the key matches one of the bindings. The blocked state decides both
 * whether the actions are enabled and whether keys are taken from line edits, so a blocked panel
 * leaves editing keys to the field.
 */
#include "app/panel/ClipboardShortcutBindings.h"

#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/SecureItemLockedView.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/detail/DetailStrings.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace lumetra {

ClipboardShortcutCalls clipboardShortcutCalls(ClipboardModel *model)
{
    // Each lambda holds its own copy of this guarded pointer, which turns null when the model is
    // destroyed. That is why the null test is repeated inside every call instead of once here.
    const QPointer<ClipboardModel> target(model);
    ClipboardShortcutCalls calls;
    calls.isBlocked = [target] { return target && target->isBlocked(); };
    calls.performAction = [target](ClipboardItemAction action) {
        if (target)
            target->performAction(action, 0, true);
    };
    calls.copyVisibleItem = [target](int offset) {
        if (!target)
            return;
        target->setCommandOnlyPressed(true);
        target->copyVisibleItem(offset);
    };
    calls.performCommand = [target](AppCommand command) {
        if (!target)
            return;
        switch (command) {
        case AppCommand::newSnippet:
            target->handleAction(ClipboardItemAction::newSnippet);
            break;
        case AppCommand::switchClipboardCollection:
            // A toggle on what the search shows: history leads to snippets, and any other source
            // leads back to history.
            target->setMode(target->search()->source() == ClipboardDataSource::history ? ClipboardDataSource::snippets
                                                                                       : ClipboardDataSource::history);
            break;
        case AppCommand::openClipboardEditor:
            target->requestEditor(ClipboardEditorDestination::library());
            break;
        default:
            break;
        }
    };
    return calls;
}

const QList<AppCommand> &ClipboardShortcutBindings::commands()
{
    static const QList<AppCommand> bound{AppCommand::newSnippet, AppCommand::switchClipboardCollection,
                                         AppCommand::openClipboardEditor};
    return bound;
}

QList<ClipboardItemAction> ClipboardShortcutBindings::itemActions()
{
    QList<ClipboardItemAction> bound;
    // An action without a shortcut gets no binding. deleteSnippet is left out because two enabled
    // window shortcuts on the same keys are ambiguous to Qt, and then neither would trigger.
    for (const ClipboardItemAction action : allClipboardItemActions()) {
        // Shift+Delete is delete's; the pipeline turns it into deleteSnippet for a snippet.
        if (action != ClipboardItemAction::deleteSnippet && shortcut(action))
            bound.append(action);
    }
    return bound;
}

ClipboardShortcutBindings::ClipboardShortcutBindings(ClipboardShortcutCalls calls, QWidget *window)
    : QObject(window), m_calls(std::move(calls)), m_window(window)
{
    for (const ClipboardItemAction action : itemActions()) {
        addAction(title(action), keySequence(action), [this, action] {
            if (m_calls.performAction)
                m_calls.performAction(action);
        });
    }
    for (int number = 1; number <= 9; ++number) {
        // The digit key codes are consecutive, so Key_0 + number gives the right key, while the
        // offset counts from zero: Ctrl+3 is Key_3 and copies offset 2.
        addAction(detail::countText("Copy visible item %lld", number),
                  QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_0 + number))), [this, number] {
                      if (m_calls.copyVisibleItem)
                          m_calls.copyVisibleItem(number - 1);
                  });
    }
    for (const AppCommand command : commands()) {
        // This action is made elsewhere, so the context, window and list steps of addAction are
        // repeated here. Without the list entry, refreshEnabled, moveTo and claims would miss it.
        QAction *action = makeAppCommandAction(
            command,
            [this, command] {
                if (m_calls.performCommand)
                    m_calls.performCommand(command);
            },
            this);
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
        m_actions.append(action);
    }
    refreshEnabled();
    qApp->installEventFilter(this);
}

// The delegated constructor has already set the enabled state once; these connections keep it
// current afterwards.
ClipboardShortcutBindings::ClipboardShortcutBindings(ClipboardModel *model, QWidget *window)
    : ClipboardShortcutBindings(clipboardShortcutCalls(model), window)
{
    connect(model->coordinator(), &ClipboardStateCoordinator::phaseChanged, this,
            &ClipboardShortcutBindings::refreshEnabled);
    connect(model->coordinator(), &ClipboardStateCoordinator::presentationChanged, this,
            &ClipboardShortcutBindings::refreshEnabled);
    connect(model, &ClipboardModel::storageLifecycleChanged, this, &ClipboardShortcutBindings::refreshEnabled);
}

ClipboardShortcutBindings::~ClipboardShortcutBindings()
{
    qApp->removeEventFilter(this);
}

QAction *ClipboardShortcutBindings::addAction(const QString &text, const QKeySequence &keys,
                                              std::function<void()> trigger)
{
    auto *action = new QAction(text, this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(trigger));
    // The window only lists the action; the bindings own it. So moveTo can relist the same objects
    // on another window without recreating them.
    m_window->addAction(action);
    m_actions.append(action);
    return action;
}

void ClipboardShortcutBindings::moveTo(QWidget *window)
{
    if (window == m_window)
        return;
    for (QAction *action : std::as_const(m_actions)) {
        if (m_window)
            m_window->removeAction(action);
        window->addAction(action);
    }
    m_window = window;
    setParent(window);
}

void ClipboardShortcutBindings::refreshEnabled()
{
    // With no isBlocked function set, the panel counts as unblocked.
    const bool enabled = !(m_calls.isBlocked && m_calls.isBlocked());
    for (QAction *action : std::as_const(m_actions))
        action->setEnabled(enabled);
}

bool ClipboardShortcutBindings::claims(QKeyCombination keys) const
{
    if (!m_window || (m_calls.isBlocked && m_calls.isBlocked()))
        return false;
    const QKeySequence pressed(keys);
    for (const QAction *action : m_actions) {
        if (action->shortcut() == pressed)
            return true;
    }
    // The unlock shortcut of a locked-item view shown in the window.
    const QList<SecureItemLockedView *> views = m_window->findChildren<SecureItemLockedView *>();
    // A hidden locked-item view must not take its keys from the field, hence the visibility test.
    for (const SecureItemLockedView *view : views) {
        if (view->isVisible() && view->unlockShortcut() == keys)
            return true;
    }
    return false;
}

bool ClipboardShortcutBindings::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the events of every object in the application, so the cheap type test comes
    // first.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field || !m_window || field->window() != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Keys from the number pad carry an extra modifier that would spoil the comparison: without
    // the mask, Ctrl+1 typed there would not equal the bound Ctrl+1.
    const QKeyCombination keys(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
    if (!claims(keys))
        return false;
    // Left unaccepted, the event lets the window's shortcut map take the keys.
    key->ignore();
    // Returning true keeps the event from the line edit, which would otherwise accept it and undo
    // the ignore above.
    return true;
}

} // namespace lumetra
