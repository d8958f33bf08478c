#include "core/store/ParallelReads.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace lumetra::parallelreads {

QList<Span> split(Span range, int parts)
{
    // Counted in 128 bits: the range may hold all 2^64 rowids.
    __extension__ using Count = unsigned __int128;
    const Count rowids = Count(std::uint64_t(range.last) - std::uint64_t(range.first)) + 1;
    const Count count = std::min(Count(std::max(parts, 1)), rowids);
    QList<Span> result;
    Count begin = 0;
    for (Count part = 0; part < count; ++part) {
        // Every span holds rowids / count rowids, the first rowids % count of them one more.
        const Count end = begin + rowids / count + (part < rowids % count ? 1 : 0);
        result.append({std::int64_t(std::uint64_t(range.first) + std::uint64_t(begin)),
                       std::int64_t(std::uint64_t(range.first) + std::uint64_t(end - 1))});
        begin = end;
    }
    return result;
}

QList<Span> spans(SqlConnection &connection, int parts)
{
    SqlStatement bounds = connection.prepare(QStringLiteral("SELECT min(rowid), max(rowid) FROM main.entries"));
    if (!bounds.step() || bounds.isNull(0))
        return {};
    return split({bounds.int64(0), bounds.int64(1)}, parts);
}

void run(int count, const std::function<void(int)> &work)
{
    std::vector<std::exception_ptr> failures(std::size_t(std::max(count, 0)));
    {
        std::vector<std::jthread> threads;
        threads.reserve(failures.size());
        const auto guarded = [&](int index) {
            try {
                work(index);
            } catch (...) {
                failures[std::size_t(index)] = std::current_exception();
            }
        };
        for (int index = 1; index < count; ++index)
            threads.emplace_back(guarded, index);
        if (count > 0)
            guarded(0);
    } // every thread is joined here
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace lumetra::parallelreads
