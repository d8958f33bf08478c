#pragma once
// The list-level facts of one history entry or snippet, where a copy came from, and the
// application shown as its source. Plain values, safe to copy between threads.
#include "core/model/ClipboardPreview.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

namespace lumetra {

// Where a copy came from.
struct ClipboardContext {
    // The desktop-file id of the application that owned the copy, or the Universal Clipboard marker
    // for a copy from another device.
    std::optional<QString> sourceAppBundleID;

    bool operator==(const ClipboardContext &other) const
    {
        return optionalTextEquals(sourceAppBundleID, other.sourceAppBundleID);
    }
};

// An application shown as the source of copies. Identity is `bundleID`; equality needs both fields.
struct SourceApp {
    QString bundleID;
    QString name;

    const QString &id() const { return bundleID; }
    bool operator==(const SourceApp &other) const
    {
        return textEquals(bundleID, other.bundleID) && textEquals(name, other.name);
    }

    // The pseudo-application of copies that came from another device. Its bundle id is also the
    // name of the clipboard type that marks such a copy.
    static const SourceApp &universalClipboard();
};

// What a list row needs, read without touching any payload. `id` and `capturedAt` are fixed once
// the record exists. Dates are UTC and compare as exact points in time.
struct ClipboardRecord {
    QUuid id;
    QString title;
    ClipboardContext context;
    QDateTime date;       // last capture or use; history lists are ordered by it, newest first
    QDateTime capturedAt; // the capture that produced the current content
    qint64 accessedCount = 0;
    ClipboardPreviewKind previewKind = ClipboardPreviewKind::unknown;
    bool isSecure = false;

    bool operator==(const ClipboardRecord &other) const
    {
        return id == other.id && textEquals(title, other.title) && context == other.context && date == other.date &&
               capturedAt == other.capturedAt && accessedCount == other.accessedCount &&
               previewKind == other.previewKind && isSecure == other.isSecure;
    }

    // The identifier of the synthetic record that presents the text typed into the panel's search.
    static const QUuid &typedTextID();
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardRecord)
