/*
 * Describes the clip actions: raw names, translated titles, help texts and menu shortcuts. Names
 * and titles come from the table kEntries, keys from menuShortcut, and the functions below look
 * them up by action. help is built from title and shortcut, and titleForItemCount falls back on
 * title, so a changed title or key carries through to them. An action must have its row in
 * kEntries before its title or raw name is asked for, whereas having no shortcut is an ordinary
 * answer.
 */
#include "app/items/ClipboardItemAction.h"

#include "app/ui/InterfaceStrings.h"

#include <iterator>

namespace lumetra {

namespace {
using Action = ClipboardItemAction;

using Table = QString (*)(const char *);
using Key = KeyboardShortcut::NamedKey;

// Where a title is looked up: most in the table "Interface", two in the default table.
constexpr Table interfaceTable = &strings::interface;
constexpr Table defaultTable = &strings::text;

// The texts are pointers to string literals, so an entry owns nothing and the table can be
// constexpr. `title` is the untranslated key that `table` looks up on each call.
struct Entry {
    Action action;
    const char *raw;
    const char *title;
    Table table;
    const char *severalItemsTitle; // for entries of two or more items; null: the title
};

// In declaration order.
constexpr Entry kEntries[] = {
    {Action::typeText, "typeText", "Type Text", interfaceTable, nullptr},
    {Action::copy, "copy", "Copy", interfaceTable, nullptr},
    {Action::unlock, "unlock", "Unlock", interfaceTable, nullptr},
    {Action::lock, "lock", "Lock", interfaceTable, nullptr},
    {Action::info, "info", "Clip Info", interfaceTable, nullptr},
    {Action::newSnippet, "newSnippet", "New", interfaceTable, nullptr},
    {Action::confirmDeleteSnippet, "confirmDeleteSnippet", "Delete Snippet", interfaceTable, nullptr},
    {Action::share, "share", "Share…", interfaceTable, nullptr},
    {Action::editContent, "editContent", "Edit", interfaceTable, nullptr},
    {Action::toggleProtection, "toggleProtection", "Secure Item", interfaceTable, nullptr},
    {Action::duplicateSnippet, "duplicateSnippet", "Duplicate", interfaceTable, nullptr},
    {Action::convertToPlainText, "convertToPlainText", "Convert to Plain Text", defaultTable, nullptr},
    {Action::revertToRichText, "revertToRichText", "Revert to Rich Text", defaultTable, nullptr},
    {Action::saveAsSnippet, "saveAsSnippet", "Save as Snippet", interfaceTable, nullptr},
    // Looked up without the ellipsis, which is appended to the translation.
    {Action::deleteSnippet, "deleteSnippet", "Delete Snippet", interfaceTable, nullptr},
    {Action::reveal, "reveal", "Reveal", interfaceTable, "Reveal First Item"},
    {Action::copyPath, "copyPath", "Copy Path", interfaceTable, "Copy File Paths"},
    {Action::openURL, "openURL", "Open", interfaceTable, "Open First Item"},
    {Action::showInFinder, "showInFinder", "Show in File Manager", interfaceTable, nullptr},
    {Action::delete_, "delete", "Delete", interfaceTable, nullptr},
    {Action::saveToFile, "saveToFile", "Save to File…", interfaceTable, "Save First Item to File…"},
};

// Each action passed in needs a row in kEntries: the end of the loop is marked unreachable, so
// there is no fallback entry.
const Entry &entry(ClipboardItemAction action)
{
    for (const Entry &candidate : kEntries) {
        if (candidate.action == action)
            return candidate;
    }
    Q_UNREACHABLE();
}

// A menu shortcut as it is shown and as Qt matches it. Ctrl is the in-app command
// key (`KeyboardShortcut::control`); Super belongs to the desktop's own shortcuts.
struct MenuShortcut {
    KeyboardShortcut keys;
    // Must name the same keys as `keys`: shortcut hands out that form for display, keySequence
    // this one for matching.
    QKeyCombination combination;
};

std::optional<MenuShortcut> menuShortcut(ClipboardItemAction action)
{
    constexpr unsigned ctrl = KeyboardShortcut::control;
    constexpr unsigned ctrlShift = KeyboardShortcut::control | KeyboardShortcut::shift;
    const auto make = [](KeyboardShortcut::Key key, unsigned modifiers, QKeyCombination combination) {
        return std::optional(MenuShortcut{KeyboardShortcut{std::move(key), modifiers}, combination});
    };
    switch (action) {
    case Action::typeText:
        return make(Key::returnKey, ctrl, Qt::CTRL | Qt::Key_Return);
    case Action::editContent:
        return make(QStringLiteral("e"), ctrl, Qt::CTRL | Qt::Key_E);
    case Action::saveAsSnippet:
        return make(QStringLiteral("s"), ctrl, Qt::CTRL | Qt::Key_S);
    case Action::reveal:
        return make(QStringLiteral("r"), ctrl, Qt::CTRL | Qt::Key_R);
    case Action::openURL:
        return make(QStringLiteral("o"), ctrl, Qt::CTRL | Qt::Key_O);
    case Action::deleteSnippet:
    // Both delete actions answer with the same keys. Qt treats keys bound twice in one context as
    // ambiguous, so only one of the two may be active there at a time.
    case Action::delete_:
        return make(Key::forwardDelete, KeyboardShortcut::shift, Qt::SHIFT | Qt::Key_Delete);
    case Action::copyPath:
        // The letter is upper case where Shift is part of the shortcut and lower case in the plain
        // Ctrl cases; the Qt key code has no such difference.
        return make(QStringLiteral("C"), ctrlShift, Qt::CTRL | Qt::SHIFT | Qt::Key_C);
    case Action::showInFinder:
        return make(QStringLiteral("O"), ctrlShift, Qt::CTRL | Qt::SHIFT | Qt::Key_O);
    case Action::saveToFile:
        return make(QStringLiteral("S"), ctrlShift, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    // A new action lands here and has no shortcut until it is given a case.
    default:
        return std::nullopt;
    }
}

} // namespace

QString toRaw(ClipboardItemAction action)
{
    // The raw name equals the enumerator's except for delete_, which gives "delete", a C++ keyword
    // that cannot be an enumerator.
    return QString::fromLatin1(entry(action).raw);
}

std::optional<ClipboardItemAction> clipboardItemActionFromRaw(const QString &raw)
{
    for (const Entry &entry : kEntries) {
        // The match is exact and minds case: "delete" gives delete_, while "Delete" gives nothing.
        if (raw == QLatin1String(entry.raw))
            return entry.action;
    }
    return std::nullopt;
}

const QList<ClipboardItemAction> &allClipboardItemActions()
{
    // Built on the first call and kept, so the returned reference stays good for later callers;
    // the order is that of kEntries.
    static const QList<ClipboardItemAction> all = [] {
        QList<ClipboardItemAction> list;
        list.reserve(qsizetype(std::size(kEntries)));
        for (const Entry &entry : kEntries)
            list.append(entry.action);
        return list;
    }();
    return all;
}

QString title(ClipboardItemAction action)
{
    const Entry &found = entry(action);
    const QString text = found.table(found.title);
    // confirmDeleteSnippet shares the same key and shows it bare, so one translation serves both
    // titles.
    return action == Action::deleteSnippet ? text + QStringLiteral("…") : text;
}

QString help(ClipboardItemAction action)
{
    switch (action) {
    // These two cases return their explanation alone, without title or keys.
    case Action::toggleProtection:
        return strings::text("Require your login password or fingerprint to view, edit, or use its content.");
    case Action::revertToRichText:
        return strings::text(
            "Restore the rich text and attachments from before conversion, replacing plain-text edits.");
    default:
        break;
    }
    QString text = title(action);
    // reveal gives its title followed by its keys in brackets; copy, which has no shortcut, gives
    // the bare title.
    if (const std::optional<KeyboardShortcut> keys = shortcut(action))
        text += QStringLiteral(" (") + keys->displayText() + QLatin1Char(')');
    // Title and keys are joined already and fill %1 as one piece, so a translation must keep that
    // marker.
    if (action == Action::typeText)
        return strings::text("%1. Enters your clip as keystrokes, for fields that don’t accept paste.").arg(text);
    return text;
}

QString titleForItemCount(ClipboardItemAction action, qint64 itemCount)
{
    const Entry &found = entry(action);
    // For 3 items openURL looks up "Open First Item", while copy has no such title and keeps
    // "Copy". A count of 1, 0 or less gives the plain title.
    if (itemCount <= 1 || !found.severalItemsTitle)
        return title(action);
    // Nothing is appended on this path, so a title that needs an ellipsis carries it in the table,
    // as the one of saveToFile does.
    return found.table(found.severalItemsTitle);
}

std::optional<KeyboardShortcut> shortcut(ClipboardItemAction action)
{
    if (const std::optional<MenuShortcut> found = menuShortcut(action))
        return found->keys;
    return std::nullopt;
}

QKeySequence keySequence(ClipboardItemAction action)
{
    if (const std::optional<MenuShortcut> found = menuShortcut(action))
        return QKeySequence(found->combination);
    // An empty sequence is how Qt expresses no shortcut, so callers need no separate test before
    // setting it on a QAction.
    return {};
}

} // namespace lumetra
