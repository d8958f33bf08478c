#pragma once
// Stored payloads back into bytes and usable files: a representation's bytes, the file a file
// reference stands for, a bookmark's file, previews of stored items, and private files written for
// output. Stateless; the file and decryption work (everything but inline data) runs off the GUI
// thread and checks it.
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreview.h"
#include "core/store/ClipboardDatabaseConfiguration.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <stop_token>

namespace lumetra {

class OperationDatabaseKey;

// The bytes of a representation: inline data as it is (any thread, no disk); a resource decrypted
// from its scope (none: FileError(coderInvalidValue)); for a file the bytes of its URL itself when
// the file is readable (no URL: FileError(fileNoSuchFile); unreadable: fileReadNoSuchFile).
// Decryption errors pass unchanged.
QByteArray resolvedData(const ClipboardRepresentation &representation,
                        const ClipboardDatabaseConfiguration &configuration, std::stop_token stop = {},
                        OperationDatabaseKey *databaseKey = nullptr);

// The URL a file reference stands for: a stored copy's encrypted resource file (nothing without a
// scope or with an unusable path; never its bookmark or original), else the bookmark's file, else
// the original URL. Throws nothing but std::logic_error when a bookmark would be resolved on the
// GUI thread (a programming error).
std::optional<QUrl> resolvedURL(const ClipboardFileReference &reference,
                                const ClipboardDatabaseConfiguration &configuration);

// The preview of stored items (ClipboardPreviewProcessing::preview) with their payloads read from
// the store: resources are decrypted under a database key read at most once, however many payloads
// the items hold; a payload that cannot be read is passed over. Blocking payload work on the GUI
// thread is a programming error and thrown as std::logic_error.
ClipboardPreview storedPreview(const QList<ClipboardItem> &items, const ClipboardDatabaseConfiguration &configuration);

// The file of a bookmark; a stale bookmark still gives its path. Refuses the GUI thread.
std::optional<QUrl> resolveBookmark(const QByteArray &bookmark);

// True when the URL is a local file or folder that this user may read.
bool isReadableFile(const QUrl &url);

// Writes `bytes` as `name` in `folder` and returns its URL. The bytes go into a new 0600 file
// (O_EXCL, O_NOFOLLOW) with a temporary name that is renamed over the target, so they never exist
// with wider permissions and an existing file (or link) of that name is replaced, not written
// through. On any failure nothing is left behind. A name that is not one plain file name (empty,
// ".", "..", holding "/" or NUL) is FileError(fileReadInvalidFileName); disk failures are the
// write errors of the file system.
QUrl writePrivateFile(const QUrl &folder, const QString &name, const QByteArray &bytes);

} // namespace lumetra
