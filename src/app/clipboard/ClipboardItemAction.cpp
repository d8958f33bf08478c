/*
 * Maps the item actions to their raw texts and back, and lists them all, from one constant table.
 * The three functions scan or copy that table, so an action missing from it would have no text,
 * could not be parsed and would not be listed.
 */
#include "app/clipboard/ClipboardItemAction.h"

#include <iterator>

namespace lumetra {

namespace {
using Action = ClipboardItemAction;

struct Entry {
    Action action;
    const char *raw;
};

// In declaration order.
constexpr Entry kEntries[] = {
    {Action::typeText, "typeText"},
    {Action::copy, "copy"},
    {Action::unlock, "unlock"},
    {Action::lock, "lock"},
    {Action::info, "info"},
    {Action::newSnippet, "newSnippet"},
    {Action::confirmDeleteSnippet, "confirmDeleteSnippet"},
    {Action::share, "share"},
    {Action::editContent, "editContent"},
    {Action::toggleProtection, "toggleProtection"},
    {Action::duplicateSnippet, "duplicateSnippet"},
    {Action::convertToPlainText, "convertToPlainText"},
    {Action::revertToRichText, "revertToRichText"},
    {Action::saveAsSnippet, "saveAsSnippet"},
    {Action::deleteSnippet, "deleteSnippet"},
    {Action::reveal, "reveal"},
    {Action::copyPath, "copyPath"},
    {Action::openURL, "openURL"},
    {Action::showInFinder, "showInFinder"},
    {Action::delete_, "delete"},
    {Action::saveToFile, "saveToFile"},
};
} // namespace

// Answers a null string for an action without a row in the table.
QString toRaw(ClipboardItemAction action)
{
    for (const Entry &entry : kEntries) {
        if (entry.action == action)
            return QString::fromLatin1(entry.raw);
    }
    return {};
}

// Compares whole texts with their case: "delete" gives delete_, while "Delete" and "delete_" give
// nothing.
std::optional<ClipboardItemAction> clipboardItemActionFromRaw(const QString &raw)
{
    for (const Entry &entry : kEntries) {
        if (raw == QLatin1String(entry.raw))
            return entry.action;
    }
    return std::nullopt;
}

const QList<ClipboardItemAction> &allClipboardItemActions()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid for
    // later callers; its order is that of the table's rows.
    static const QList<ClipboardItemAction> all = [] {
        QList<ClipboardItemAction> list;
        list.reserve(qsizetype(std::size(kEntries)));
        for (const Entry &entry : kEntries)
            list.append(entry.action);
        return list;
    }();
    return all;
}

} // namespace lumetra
