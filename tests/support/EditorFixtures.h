#pragma once
// Entries, list rows and text models the editor's tests build over and over: history items and
// snippets with a text, an image or a file, secure or not, with their content loaded or not.
#include "app/access/ClipboardTextEditorModel.h"
#include "app/items/ClipboardListItem.h"
#include "core/model/ClipboardEntry.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace lumetra::test {

struct EditorEntry {
    QString text = QStringLiteral("Some text");
    QString title = QStringLiteral("Entry");
    bool secure = false;
    // The content was loaded: the details carry their items.
    bool withItems = true;
    // A PNG image in place of the text.
    bool image = false;
    // A file reference to this path in place of the text.
    std::optional<QString> filePath;
    // A snippet with this shortcut, when `snippet` is set.
    bool snippet = false;
    std::optional<SnippetShortcut> shortcut;
    std::optional<SourceApp> sourceApp;
    std::optional<QString> bundleID;
};

// The details of an entry as described.
ClipboardEntryDetails editorDetails(const EditorEntry &entry);
// The list row of those details; with list metadata unless `bare`.
ClipboardListItem editorListItem(const ClipboardEntryDetails &details, bool bare = false);
// A text model of plain buffers holding `texts`, and one of a rich (RTF) buffer holding `text`.
std::unique_ptr<ClipboardTextEditorModel> plainTextModel(const QStringList &texts);
std::unique_ptr<ClipboardTextEditorModel> richTextModel(const QString &text);

} // namespace lumetra::test
