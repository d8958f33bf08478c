#pragma once
// One row of the editor's list: a stored history item, a stored snippet, or the snippet being
// written that is not stored yet. The editor model builds the rows afresh from its state every time
// they are read, with the open draft laid over its own row.
//
// Threading: a plain value.
#include "app/items/ClipboardListItem.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/SnippetRecord.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

namespace lumetra {

struct ClipboardEditorListItem {
    // The stored item's identifier; for the row of a new snippet, the draft's.
    QUuid id;
    QString name;
    // What the list search matches besides the name and the application; empty for history rows
    // and for secure snippets.
    QString contentText;
    bool requiresAuthentication = false;
    // The item is open and its draft has unsaved changes.
    bool isDirty = false;
    bool canConvertToPlainText = false;
    bool canRevertToRichText = false;
    // The stored item behind the row; absent only for the new snippet's row.
    std::optional<ClipboardListItem> clipboardItem;
    // The source application of the entry a new snippet was made from.
    std::optional<SourceApp> draftSourceApp;
    // The type label of the open draft's edited content, and always of a new snippet's.
    std::optional<QString> draftContentType;
    std::optional<SnippetShortcut> shortcut;

    // True for the row of a stored item that is not a snippet.
    bool isHistoryItem() const { return clipboardItem && !clipboardItem->isSnippet(); }
    // The stored record's capture date; nothing for a new snippet.
    std::optional<QDateTime> capturedAt() const;

    // Every field compared; texts by canonical equivalence.
    bool operator==(const ClipboardEditorListItem &other) const;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardEditorListItem)
