#pragma once
// Stored entries and item previews turned into what the interface hands to the user or to another
// application: the text Reveal shows, files for previews, actions and sharing, the editable
// documents of an entry, the text Type Text enters and the state of a snippet's linked files. It
// reads stored data through one store configuration and never writes the database. Immutable and
// thread-safe; every operation is blocking work for worker threads (HTML documents are parsed on
// the GUI thread, which must not wait for them).
#include "core/history/ClipboardTextDocument.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreview.h"
#include "core/store/ClipboardDatabaseConfiguration.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardPreparedFile;
class PreparedFileCache;

// Where an entry's linked files are and whether all of its files can be read.
struct ClipboardLinkedFileStatus {
    // The locations of the linked files (file payloads without a stored copy), in payload order,
    // readable or not.
    QList<QUrl> urls;
    // Some file payload, stored copy or linked file, cannot be located or read.
    bool hasUnavailableFiles = false;

    bool operator==(const ClipboardLinkedFileStatus &) const = default;
};

class ClipboardOutputPreparation {
public:
    // `cache` defaults to the process's shared prepared-file cache.
    explicit ClipboardOutputPreparation(ClipboardDatabaseConfiguration configuration,
                                        std::shared_ptr<PreparedFileCache> cache = nullptr);

    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }

    // The text Reveal shows for an item: a plain-text preview's text; a rich-text preview's
    // characters, and the text of an HTML item's document, without attachment characters (none
    // when nothing but white space remains beside attachments); nothing for other previews.
    // Throws OperationCancelled and the errors of reading the HTML document.
    std::optional<QString> revealText(const ClipboardItem &item, const ClipboardItemPreview &preview,
                                      std::stop_token stop = {}) const;

    // A usable file for a preview: a file's stored copy decrypted into a temporary copy, a linked
    // file or a link used in place, or the bytes of rich text and data written to a temporary file
    // shared by every request for the same bytes under the same name. Plain text and unavailable
    // previews give FileError(fileReadUnsupportedScheme).
    std::shared_ptr<ClipboardPreparedFile> preparedFile(const ClipboardItemPreview &preview,
                                                        std::stop_token stop = {}) const;

    // A file to give the sharing service, kept until the next start. The user's own files are
    // shared as temporary copies, never in place.
    QUrl shareableFileURL(const ClipboardItemPreview &preview, std::stop_token stop = {}) const;

    // The editable documents of an entry's items.
    QList<ClipboardTextDocument> textDocuments(const ClipboardEntry &entry, std::stop_token stop = {}) const;

    // What Type Text enters for an entry: the texts of its documents on separate lines, or the
    // paths of its files on separate lines (temporary copies are kept until the next start); none
    // for content that cannot be typed.
    std::optional<QString> typingText(const ClipboardEntryDetails &details, std::stop_token stop = {}) const;

    // Where an entry's linked files are and whether any of its files is missing or unreadable.
    // Never fails: a stopped walk returns what it gathered.
    ClipboardLinkedFileStatus linkedFileStatus(const ClipboardEntry &entry, std::stop_token stop = {}) const;

    // The identifier under which the bytes of a rich-text or data preview are prepared: "data:",
    // the SHA-256 of the bytes in lower-case hexadecimal, ":" and the file name.
    static QString dataIdentifier(const PreviewFile &file);

private:
    ClipboardDatabaseConfiguration m_configuration;
    std::shared_ptr<PreparedFileCache> m_cache;
};

// Each byte of a digest as two lower-case hexadecimal digits, in order; joined without separator
// they give the digest's hexadecimal form.
QStringList digestHexPairs(const QByteArray &digest);

} // namespace lumetra
