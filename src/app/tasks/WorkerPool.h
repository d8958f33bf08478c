#pragma once
// A named pool of worker threads on which the app runs blocking core calls (see runBlocking). Its
// threads carry the pool's name, so a debugger or `top -H` shows who owns them. Destroying the pool
// waits for every call queued or running on it: the pool is the owner that joins its threads.
//
// Threading: made, waited for and destroyed on the GUI thread; calls are queued through
// runBlocking only.
#include <QString>
#include <QThreadPool>

class QRunnable;

namespace lumetra {

namespace detail {
template <typename Work, typename Result> class BlockingCall;
template <typename Work, typename Result> class BlockingRunnable;
} // namespace detail

class WorkerPool {
public:
    // `name` names the threads (the system keeps its first 15 bytes).
    WorkerPool(QString name, int maxThreadCount);
    // Waits for every call queued or running on the pool.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    const QString &name() const { return m_name; }
    // Blocks until every call queued or running on the pool has returned; their resumptions are
    // then queued on the GUI thread.
    void waitForDone();

private:
    template <typename Work, typename Result> friend class detail::BlockingCall;
    template <typename Work, typename Result> friend class detail::BlockingRunnable;
    void start(QRunnable *call);
    // Gives the calling pool thread the pool's name, once.
    void nameCurrentThread() const;

    const QString m_name;
    const QByteArray m_threadName;
    QThreadPool m_threads;
};

// The application's worker pools. The application object owns them: made before the models that
// use them, destroyed after those models and before the history closes, so quitting waits for
// every call in flight.
struct WorkerPools {
    WorkerPools();

    // Calls into the data core: history and store reads and writes, files, crypto, previews.
    WorkerPool data;
    // Calls that wait on another process or on the person for as long as that takes: the keyring,
    // PAM, fingerprint readers. Kept apart so that a pending prompt never holds up the data calls.
    WorkerPool waits;
};

} // namespace lumetra
