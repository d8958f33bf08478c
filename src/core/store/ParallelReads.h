#pragma once
// Reads of the whole "entries" table spread over several connections: the table's rowid range is
// cut into one span per connection, and each connection reads its span on a thread of its own
// (the calling thread takes the first span, the others run on the reads' thread pool), all done
// before `run` returns. Each connection reads what was committed when its statement began; the
// store keeps writes out while it builds the mirror, but lets them run beside a search's scan.
#include "platform/sqlite/SqlConnection.h"

#include <QList>
#include <cstdint>
#include <functional>

namespace lumetra::parallelreads {

// Rowids `first` to `last`, both included.
struct Span {
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const Span &) const = default;
};

// The rowid range of "entries" (read through `connection`) cut into at most `parts` consecutive
// spans of about equal width; none for an empty table.
QList<Span> spans(SqlConnection &connection, int parts);

// `range` (first <= last) cut into at most `parts` consecutive spans of about equal width.
QList<Span> split(Span range, int parts);

// Runs `work(0)` … `work(count - 1)` at the same time: `work(0)` on the calling thread, each other
// on a thread of the reads' pool (kept for the process, its idle threads end after a while). Waits
// for all of them, then rethrows the failure of the lowest index. `work` must not call `run`.
void run(int count, const std::function<void(int)> &work);

} // namespace lumetra::parallelreads
