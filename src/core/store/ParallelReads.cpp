#include "core/store/ParallelReads.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace lumetra::parallelreads {

namespace {

// The threads of every store's parallel reads. A call takes at most one thread per reader beyond
// its own, and several stores may read at once; work beyond the limit waits for a free thread.
// Its threads are joined when the process ends.
QThreadPool &readPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 4));
        pool.setObjectName(QStringLiteral("parallel reads"));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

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
    const auto guarded = [&](int index) {
        try {
            work(index);
        } catch (...) {
            failures[std::size_t(index)] = std::current_exception();
        }
    };
    // The parts still running on the pool. Counted down and signalled under the lock, so the pool's
    // thread touches nothing of this call once the caller may go on.
    std::mutex lock;
    std::condition_variable finished;
    int running = std::max(count - 1, 0);
    QThreadPool &pool = readPool();
    for (int index = 1; index < count; ++index) {
        pool.start([&, index] {
            guarded(index);
            std::lock_guard held(lock);
            if (--running == 0)
                finished.notify_all();
        });
    }
    if (count > 0)
        guarded(0);
    std::unique_lock held(lock);
    finished.wait(held, [&] { return running == 0; });
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace lumetra::parallelreads
