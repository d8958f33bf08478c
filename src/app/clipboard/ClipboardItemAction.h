#pragma once
// The actions the clipboard panel offers on one item. The raw value of an action is its case name;
// it is what the telemetry event of an invoked action carries. Plain values.
#include <QList>
#include <QString>
#include <optional>

namespace lumetra {

enum class ClipboardItemAction {
    typeText,
    copy,
    unlock,
    lock,
    info,
    newSnippet,
    confirmDeleteSnippet,
    share,
    editContent,
    toggleProtection,
    duplicateSnippet,
    convertToPlainText,
    revertToRichText,
    saveAsSnippet,
    deleteSnippet,
    reveal,
    copyPath,
    openURL,
    showInFinder,
    delete_, // raw value "delete"; the trailing underscore only avoids the C++ keyword
    saveToFile,
};

QString toRaw(ClipboardItemAction action);
// Exact, case-sensitive; nothing for any other text.
std::optional<ClipboardItemAction> clipboardItemActionFromRaw(const QString &raw);
// Every action, in declaration order.
const QList<ClipboardItemAction> &allClipboardItemActions();

} // namespace lumetra
