/*
 * Turns a listed row into a standalone record, decoding its borrowed UTF-8 views into owned
 * strings, so the record outlives the call that handed them over.
 */
#include "core/store/HistoryRowSink.h"

namespace lumetra {

ClipboardRecord ListedHistoryRow::record() const
{
    ClipboardRecord made;
    made.id = id;
    made.title = QString::fromUtf8(title);
    if (sourceAppBundleID)
        made.context.sourceAppBundleID = QString::fromUtf8(*sourceAppBundleID);
    made.date = date;
    made.capturedAt = capturedAt;
    made.accessedCount = accessedCount;
    made.previewKind = previewKind;
    made.isSecure = isSecure;
    return made;
}

} // namespace lumetra
