/*
 * Builds values in memory only; storing them is left to the caller.
 */
#include "support/EntryFixtures.h"

#include "platform/files/Bookmark.h"
#include "platform/text/TypeIdentifiers.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace lumetra::test {

// The name is the part after the last slash: "/tmp/a/b.txt" gives "b.txt", and a path ending in a
// slash gives an empty name.
ClipboardItem fileItem(const QString &path)
{
    ClipboardFileReference reference;
    reference.originalURL = QUrl::fromLocalFile(path);
    reference.bookmarkData = Bookmark::create(path);
    reference.filename = QFileInfo(path).fileName();
    return ClipboardItem({ClipboardRepresentation(kFileURLType, reference)}, false);
}

ClipboardEntry newEntry(const QList<ClipboardItem> &items, bool secure, ClipboardPreviewKind kind)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("Entry");
    record.date = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Copied, not read from the clock again, so both dates are exactly equal.
    record.capturedAt = record.date;
    record.accessedCount = 1;
    record.previewKind = kind;
    record.isSecure = secure;
    return {record, items};
}

} // namespace lumetra::test
