#pragma once
// Where a history list's rows go when the reader wants them without records: one call per listed
// row with the values its record would hold (the texts still as the engine's UTF-8 bytes), then one
// call that puts the rows into history order. A list of 100,000 rows is so built in its final form,
// without a list of records beside it.
#include "core/model/ClipboardRecord.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lumetra {

// One listed history row. The views are valid during the call that hands the row over; the record
// of the row holds QString::fromUtf8 of each text.
struct ListedHistoryRow {
    QUuid id;
    QByteArrayView title;
    std::optional<QByteArrayView> sourceAppBundleID;
    QDateTime date;
    QDateTime capturedAt;
    std::int64_t accessedCount = 0;
    ClipboardPreviewKind previewKind = ClipboardPreviewKind::unknown;
    bool isSecure = false;

    // The record these values make.
    ClipboardRecord record() const;
};

class HistoryRowSink {
public:
    virtual ~HistoryRowSink() = default;
    // About this many rows follow (more or fewer may come): a hint given before the first row.
    virtual void expect(std::size_t rows) { static_cast<void>(rows); }
    // The next row, in the order the store reads them.
    virtual void append(const ListedHistoryRow &row) = 0;
    // The rows appended so far, put into history order: the row at position i is the one appended
    // as number order[i]. `order` holds every appended position once.
    virtual void arrange(std::span<const std::uint32_t> order) = 0;
    // Forget every row appended (the list is read again, or failed).
    virtual void clear() = 0;
};

} // namespace lumetra
