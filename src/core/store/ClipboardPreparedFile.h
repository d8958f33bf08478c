#pragma once
// A usable file for stored or linked content: a counted temporary copy (decrypted from the store or
// copied from the user's files) or the user's own file used in place. Holding the object keeps its
// copy; destroying it releases the copy asynchronously (destruction never waits); handing it off
// keeps the copy until the next start. Immutable; may be shared and destroyed on any thread. The
// preparing functions are blocking work for worker threads.
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardDatabaseConfiguration.h"

#include <QList>
#include <QUrl>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class OperationDatabaseKey;
class PreparedFileCache;

class ClipboardPreparedFile {
public:
    ~ClipboardPreparedFile();
    ClipboardPreparedFile(const ClipboardPreparedFile &) = delete;
    ClipboardPreparedFile &operator=(const ClipboardPreparedFile &) = delete;

    // The file to use.
    const QUrl &url() const { return m_url; }
    // The prepared folder holding a copy; none for a file used in place.
    const std::optional<QUrl> &directory() const { return m_directory; }

    // A file used where it is: nothing is copied or counted.
    static std::shared_ptr<ClipboardPreparedFile> inPlace(const QUrl &url);

    // The file of a file payload. A stored copy ("resource:<scope>:<path>") is decrypted and
    // unpacked into a temporary copy, which must hold exactly one item (else
    // FileError(fileReadCorruptFile)); without a scope it is FileError(coderInvalidValue). A user's
    // file is used in place when it is readable, else FileError(fileReadNoSuchFile). `databaseKey`
    // is the calling operation's key (read here when not given); `cache` defaults to the shared one.
    static std::shared_ptr<ClipboardPreparedFile> prepare(const ClipboardFileReference &reference,
                                                          const ClipboardDatabaseConfiguration &configuration,
                                                          std::stop_token stop = {},
                                                          OperationDatabaseKey *databaseKey = nullptr,
                                                          std::shared_ptr<PreparedFileCache> cache = nullptr);
    // A temporary copy of a file, link or folder tree outside the store, shared while the tree is
    // unchanged (identifier from externalIdentifier). Sockets, FIFOs and devices inside a folder
    // are not copied.
    static std::shared_ptr<ClipboardPreparedFile> prepareExternal(const QUrl &url,
                                                                  const ClipboardDatabaseConfiguration &configuration,
                                                                  std::stop_token stop = {},
                                                                  std::shared_ptr<PreparedFileCache> cache = nullptr);
    // "external:" and the SHA-256 (64 lower-case hexadecimal digits) of the item's and, for a
    // folder, every contained item's path, device, inode, size, modification and change times,
    // never following links. Any change of the tree gives another identifier.
    static QString externalIdentifier(const QUrl &url, std::stop_token stop = {});

    // Marks the copy handed off (it outlives its holders until the next start) and gives `url`.
    QUrl handOff() const;
    static void handOffAll(const QList<std::shared_ptr<ClipboardPreparedFile>> &files);

private:
    friend class PreparedFileCache;
    ClipboardPreparedFile(QUrl url, std::optional<QUrl> directory, std::shared_ptr<PreparedFileCache> cache);

    const QUrl m_url;
    const std::optional<QUrl> m_directory;
    const std::shared_ptr<PreparedFileCache> m_cache;
};

} // namespace lumetra
