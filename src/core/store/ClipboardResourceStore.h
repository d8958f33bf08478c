#pragma once
// Decides how an entry's payloads are stored (inline, as encrypted resource files, as file
// references) and keeps the resource files of one scope. An immutable value that holds no open
// files; its operations run inside the clipboard store's operations, one at a time on a worker
// thread (the blocking ones refuse the GUI thread).
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardStorage.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>
#include <stop_token>

namespace lumetra {

class OperationDatabaseKey;

class ClipboardResourceStore {
public:
    // Payload bytes of more than this many bytes go to a ".blob" resource file; fewer stay inline.
    static constexpr qsizetype inlineDataLimit = 4096;

    ClipboardResourceStore(ClipboardResourceScope scope, ClipboardStorage storage,
                           ClipboardDatabaseConfiguration configuration)
        : m_scope(scope), m_storage(storage), m_configuration(std::move(configuration))
    {}

    // Which collection's resource folder ("Files" or "SnippetFiles") and key context this store uses.
    ClipboardResourceScope scope() const { return m_scope; }
    // With `inMemory` no file is ever written, read back or deleted.
    ClipboardStorage storage() const { return m_storage; }
    // The folders and the database key's source (the owning store's held key while it is open).
    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }

    // The items of one entry as they are to be stored: the same items and representations in the
    // same order, with on disk
    //  - inline bytes of more than 4096 bytes moved into a ".blob" file named after them (an
    //    existing file of that name is kept: equal bytes share one file),
    //  - a resource of the other scope re-encrypted into a ".blob" of this scope,
    //  - a file URL ("public.file-url" bytes) turned into a file reference: an encrypted ".file"
    //    copy when the file lies in the temporary-copies folder (a decrypted copy handed out
    //    earlier, which does not outlive the next start) or, for the history, when the copy came
    //    from another device (`sourceAppBundleID` is the Universal Clipboard marker); otherwise a
    //    bookmark,
    //  - file references as storeFileReference makes them.
    // In memory nothing is written: bytes stay inline and file URLs become bookmarks. The database
    // key is read at most once per call. The first error ends the call; files written before it
    // stay (the store's clean-up removes them once no entry names them). Errors:
    // FileError(coderInvalidValue) for a resource or stored copy without scope, the errors of
    // reading the other scope's files and of the writers (EncryptedClipboardResource), the key's
    // errors, OperationCancelled; std::logic_error on the GUI thread.
    QList<ClipboardItem> storeItems(const QList<ClipboardItem> &items, const std::optional<QString> &sourceAppBundleID,
                                    std::stop_token stop = {}) const;

    // The stored form of one representation whose payload is a file reference: a copy of the
    // other scope is re-encrypted under this scope with the same name (the archive is not
    // unpacked; the other scope keeps its file), a reference without copy whose file lies in the
    // temporary-copies folder gets a copy of its own, anything else is unchanged. A rewritten
    // representation has no resourceScope (the copy's scope is in the reference). Errors as
    // storeItems.
    ClipboardRepresentation storeFileReference(const ClipboardRepresentation &representation,
                                               std::stop_token stop = {}) const;

    // The resource paths of this scope that the items name: resource payloads of this scope and
    // stored copies of this scope. Pure; any thread.
    QSet<QString> resourcePaths(const QList<ClipboardItem> &items) const;

    // Removes the file (or tree) of every candidate that is not referenced; a missing one is
    // skipped. Nothing in memory. The first error ends the loop and passes on (the remaining
    // files stay): FileError(fileReadInvalidFileName) for a path that could leave the scope's
    // folder, the removal's write errors. std::logic_error on the GUI thread.
    void removeUnused(const QSet<QString> &candidates, const QSet<QString> &referenced) const;

    // Removes from this scope's folder every file that has the name of a file this store writes (a
    // ".blob" or ".file" resource, or a writer's UUID-named temporary file) and that `referenced`
    // does not name: what saves that never committed left behind. Other names and folders stay; a
    // missing folder is no error. Only while nothing else writes into the folder (the store calls
    // it at open, under its lease). The first error ends the sweep and passes on: the folder's
    // listing and the removals' write errors. std::logic_error on the GUI thread.
    void removeUnreferencedFiles(const QSet<QString> &referenced) const;

    // Removes this scope's whole resource folder (a missing folder is no error); the next write
    // makes it again. Nothing in memory. Errors: the removal's write errors; std::logic_error on
    // the GUI thread.
    void removeAll() const;

    // Checks that every stored file the items name belongs to `scope` and stays inside its folder:
    // a resource, or a file reference with a stored copy, whose scope is missing or another one,
    // or whose path could leave the scope's folder, is FileError(coderInvalidValue). Inline bytes
    // and references without copy pass. Pure (only text is examined); any thread.
    void validateResourceScopes(const QList<ClipboardItem> &items, ClipboardResourceScope scope) const;

    // Whether the file of `url` lies inside the temporary-copies folder: its path, with "." and
    // ".." pieces resolved as text, begins with the folder's path followed by "/".
    bool isTemporaryFile(const QUrl &url) const;

private:
    ClipboardRepresentation storedRepresentation(const ClipboardRepresentation &representation,
                                                 const std::optional<QString> &sourceAppBundleID,
                                                 OperationDatabaseKey &databaseKey, const std::stop_token &stop) const;
    ClipboardRepresentation storedFileReference(const ClipboardRepresentation &representation,
                                                OperationDatabaseKey &databaseKey, const std::stop_token &stop) const;
    ClipboardRepresentation storedFileURL(const ClipboardRepresentation &representation, const QUrl &url,
                                          const std::optional<QString> &sourceAppBundleID,
                                          OperationDatabaseKey &databaseKey, const std::stop_token &stop) const;
    ClipboardRepresentation storedBlob(const ClipboardRepresentation &representation, const QByteArray &bytes,
                                       OperationDatabaseKey &databaseKey, const std::stop_token &stop) const;
    // A ".file" copy of the file, link or folder at `url` in this scope.
    ClipboardFileReference copyReference(const std::optional<QUrl> &originalURL, const QUrl &url,
                                         OperationDatabaseKey &databaseKey, const std::stop_token &stop) const;

    ClipboardResourceScope m_scope;
    ClipboardStorage m_storage;
    ClipboardDatabaseConfiguration m_configuration;
};

} // namespace lumetra
