/*
 * Derives titles, shortcuts, tooltips, buttons and menu entries from one constant table with a row
 * per command. entry() finds the row, title(), keyboardShortcut() and keySequence() read it, and
 * helpText() joins title and shortcut. The button and the menu action are assembled from those
 * results, so a changed row reaches them all together.
 */
#include "app/ui/AppCommand.h"

#include "app/ui/InterfaceStrings.h"

#include <QAction>

namespace lumetra {

namespace {

struct CommandEntry {
    AppCommand command;
    const char *titleKey;
    bool ellipsis;
    const char *key; // the key equivalent, or nullptr
    // Adds Shift to Ctrl and has no effect when key is null. It keeps the two "l" rows apart:
    // Ctrl+Shift+L and Ctrl+L.
    bool shift;
};

constexpr CommandEntry kCommands[] = {
    {AppCommand::openClipboardEditor, "Clipboard Editor", true, "l", true},
    {AppCommand::newSnippet, "New Snippet", false, "n", false},
    {AppCommand::save, "Save", false, "s", false},
    {AppCommand::discard, "Discard", false, "d", false},
    {AppCommand::switchClipboardCollection, "Switch History and Snippets", false, "l", false},
    {AppCommand::settings, "Settings", true, ",", false},
    {AppCommand::about, "About Lumetra", false, nullptr, false},
    {AppCommand::quit, "Quit Lumetra", false, "q", false},
};

const CommandEntry &entry(AppCommand command)
{
    // A command without a row runs into Q_UNREACHABLE, which is undefined behaviour, so a new
    // AppCommand value needs its row in kCommands.
    for (const CommandEntry &candidate : kCommands) {
        if (candidate.command == command)
            return candidate;
    }
    Q_UNREACHABLE();
}

// Menus and buttons show "&" as a mnemonic marker; a title shows it as itself.
QString withoutMnemonic(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

const QList<AppCommand> &allAppCommands()
{
    // Built once from the table, so the list follows the order of the rows, which must stay that
    // of the enum.
    static const QList<AppCommand> all = [] {
        QList<AppCommand> list;
        for (const CommandEntry &candidate : kCommands)
            list.append(candidate.command);
        return list;
    }();
    return all;
}

QString title(AppCommand command)
{
    const CommandEntry &e = entry(command);
    QString text = strings::interface(e.titleKey);
    if (e.ellipsis)
        text += QChar(0x2026);
    return text;
}

std::optional<KeyboardShortcut> keyboardShortcut(AppCommand command)
{
    const CommandEntry &e = entry(command);
    if (!e.key)
        return std::nullopt;
    unsigned modifiers = KeyboardShortcut::control;
    if (e.shift)
        modifiers |= KeyboardShortcut::shift;
    return KeyboardShortcut{QString::fromLatin1(e.key), modifiers};
}

QKeySequence keySequence(AppCommand command)
{
    const CommandEntry &e = entry(command);
    if (!e.key)
        return {};
    // Qt's key codes for letters are those of the capitals: "l" becomes 'L', 0x4C, which is
    // Qt::Key_L, while "," stays 0x2C, Qt::Key_Comma. Only the first character is read, so a key
    // must be a single character.
    const QChar character = QChar(QLatin1Char(e.key[0])).toUpper();
    QKeyCombination combination(Qt::ControlModifier, Qt::Key(character.unicode()));
    if (e.shift)
        combination = QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, combination.key());
    return QKeySequence(combination);
}

QString helpText(AppCommand command, const std::optional<QString> &givenTitle)
{
    // An empty given title is kept as it is; only a missing one falls back to the command's own.
    QString text = givenTitle ? *givenTitle : title(command);
    if (const auto shortcut = keyboardShortcut(command))
        text += QStringLiteral(" (") + shortcut->displayText() + QLatin1Char(')');
    return text;
}

AppCommandButton::AppCommandButton(AppCommand command, bool registersShortcut, std::function<void()> action,
                                   QWidget *parent)
    : AppCommandButton(command, registersShortcut, std::move(action), title(command), parent)
{}

AppCommandButton::AppCommandButton(AppCommand command, bool registersShortcut, std::function<void()> action,
                                   const QString &label, QWidget *parent)
    : QPushButton(withoutMnemonic(label), parent), m_command(command), m_registersShortcut(registersShortcut),
      m_action(std::move(action))
{
    // Must follow the setting of the label: giving a button a text replaces its shortcut with the
    // text's mnemonic, so a later setText() would drop this one.
    if (registersShortcut)
        setShortcut(keySequence(command)); // empty for a command without one
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QAction *makeAppCommandAction(AppCommand command, std::function<void()> action, QObject *parent, bool registersShortcut)
{
    auto *menuAction = new QAction(withoutMnemonic(title(command)), parent);
    if (registersShortcut)
        menuAction->setShortcut(keySequence(command));
    menuAction->setToolTip(helpText(command));
    switch (command) {
    case AppCommand::about:
        menuAction->setMenuRole(QAction::AboutRole);
        break;
    case AppCommand::settings:
        menuAction->setMenuRole(QAction::PreferencesRole);
        break;
    case AppCommand::quit:
        menuAction->setMenuRole(QAction::QuitRole);
        break;
    default:
        // By default Qt guesses a role from the entry's text and may move the entry on macOS;
        // NoRole prevents that.
        menuAction->setMenuRole(QAction::NoRole);
        break;
    }
    QObject::connect(menuAction, &QAction::triggered, menuAction, [action = std::move(action)] {
        if (action)
            action();
    });
    return menuAction;
}

} // namespace lumetra
