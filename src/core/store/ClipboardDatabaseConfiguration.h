#pragma once
// Where the store keeps its files: the database file, the source of its key and the folder for
// decrypted temporary copies, plus the rules that locate resource files and the storage copy made
// before a reset. An immutable value; any thread may read it.
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardDatabaseKey.h"

#include <QList>
#include <QUrl>
#include <memory>

namespace lumetra {

struct ClipboardDatabaseConfiguration {
    QUrl url;                                                   // the database file
    std::shared_ptr<ClipboardDatabaseKeyProviding> keyProvider; // the source of the database key
    QUrl temporaryFiles;                                        // folder of decrypted temporary copies

    // The configuration in effect: "clipboard.db" in the storage folder, its key in the user's
    // keyring under the account "clipboard.db", and the temporary-copies folder. Built on every call.
    static ClipboardDatabaseConfiguration current();
    // "com.lumetra.mac" in the user's data folder (XDG_DATA_HOME, normally ~/.local/share), worked
    // out once per process.
    static QString storageDirectory();
    static QUrl defaultDatabaseURL();
    // "Lumetra Files-clipboard.db" in XDG_RUNTIME_DIR (a per-user tmpfs), or in
    // ~/.cache/com.lumetra.mac/tmp when the session has none.
    static QUrl defaultTemporaryFiles();

    QString databasePath() const { return url.toLocalFile(); }
    // The folder of one scope's resource files: "Files" (history) or "SnippetFiles" (snippets)
    // beside the database.
    QUrl resourceDirectory(ClipboardResourceScope scope) const;
    // The file of a stored relative resource path. Throws FileError(fileReadInvalidFileName) for a
    // path that could leave the scope's folder: empty, with an empty, "." or ".." piece between its
    // "/", or holding a NUL character.
    QUrl resourceURL(const QString &path, ClipboardResourceScope scope) const;
};

// Copies the listed files and folders (those that exist) into a new folder
// "Lumetra Storage Copy <UUID>" inside `folder`, with a "Read Me.txt" beside them. Refuses a
// `folder` that is one of the items or inside one, or inside `temporaryFiles` (emptied at the next
// start, so the only copy of the old data would be lost). Every failure is
// ClipboardStorageError::copyFailed, after which no copy folder is left. Returns the new folder.
QUrl saveStorageCopy(const QList<QUrl> &items, const QUrl &folder, const QUrl &temporaryFiles);

// The text of "Read Me.txt" in the current language (English when untranslated).
QString storageCopyReadMeText();

} // namespace lumetra
