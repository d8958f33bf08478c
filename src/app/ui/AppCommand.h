#pragma once
// The eight commands the application offers in more than one place (menus, the tray menu, the
// panel and the editor), each with one title, one in-app keyboard shortcut (Command is Ctrl inside
// the application) and a help text for tooltips, so that a command reads and answers the same
// everywhere. AppCommandButton performs one; makeAppCommandAction gives its menu entry.
// GUI thread only.
#include "app/ui/KeyboardShortcut.h"

#include <QKeySequence>
#include <QList>
#include <QMetaType>
#include <QPushButton>
#include <functional>
#include <optional>

class QAction;

namespace lumetra {

enum class AppCommand {
    openClipboardEditor,
    newSnippet,
    save,
    discard,
    switchClipboardCollection,
    settings,
    about,
    quit,
};

// Every command, in declaration order.
const QList<AppCommand> &allAppCommands();

// The title: the key in the table "Interface", with "…" appended after the lookup for
// openClipboardEditor and settings.
QString title(AppCommand command);
// The shortcut as a key and modifiers (Ctrl, plus Shift for openClipboardEditor); none for about.
std::optional<KeyboardShortcut> keyboardShortcut(AppCommand command);
// The same shortcut for Qt's menus and buttons; empty for about.
QKeySequence keySequence(AppCommand command);
// The tooltip: the given title (or the command's own), then " (", the shortcut's display text and
// ")" when the command has a shortcut: "Clipboard Editor… (Ctrl+Shift+L)".
QString helpText(AppCommand command, const std::optional<QString> &givenTitle = std::nullopt);

// A standard push button that runs `action` when pressed and, when `registersShortcut` holds and the
// command has a shortcut, also when its shortcut is typed while the button is on screen.
class AppCommandButton : public QPushButton {
    Q_OBJECT

public:
    // The label is the command's title unless another one is given.
    AppCommandButton(AppCommand command, bool registersShortcut, std::function<void()> action,
                     QWidget *parent = nullptr);
    AppCommandButton(AppCommand command, bool registersShortcut, std::function<void()> action, const QString &label,
                     QWidget *parent = nullptr);

    AppCommand command() const { return m_command; }
    bool registersShortcut() const { return m_registersShortcut; }

private:
    AppCommand m_command;
    bool m_registersShortcut;
    std::function<void()> m_action;
};

// A menu entry for the command: its title, its shortcut when `registersShortcut` holds, its help
// text as tooltip; triggering it runs `action`. Owned by `parent`.
QAction *makeAppCommandAction(AppCommand command, std::function<void()> action, QObject *parent,
                              bool registersShortcut = true);

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::AppCommand)
