#include "core/store/ParallelReads.h"

#include <exception>
#include <thread>
#include <vector>

namespace lumetra::parallelreads {

QList<Span> split(Span range, int parts)
{
    // The width in unsigned arithmetic, so that no rowid range overflows.
    const auto width = std::uint64_t(range.last) - std::uint64_t(range.first);
    const auto count = std::uint64_t(std::max(parts, 1));
    QList<Span> result;
    std::uint64_t begin = 0;
    for (std::uint64_t part = 0; part < count && begin <= width; ++part) {
        const std::uint64_t end = part + 1 == count ? width : begin + width / count;
        result.append(
            {std::int64_t(std::uint64_t(range.first) + begin), std::int64_t(std::uint64_t(range.first) + end)});
        if (end == width)
            break;
        begin = end + 1;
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
