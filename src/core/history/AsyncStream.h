#pragma once
// Streams between one producer and one waiting consumer, and the background task that produces
// them. A stream keeps either only its newest undelivered element (ticks) or every element in
// order (snapshots). It ends when its producer finishes it, when its consumer is cancelled while
// waiting, or when the consumer drops it; its termination action then runs once, on the thread
// that ended it. Every member is thread-safe; `next` belongs to the one consumer.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace lumetra {

enum class StreamBuffering {
    newestOnly, // at most one undelivered element; a newer one replaces it
    unbounded,  // every element, in the order produced
};

// A tick carries nothing: the clipboard may have changed, and the reader decides.
struct Tick {
    bool operator==(const Tick &) const = default;
};

namespace detail {
template <typename T> struct StreamState {
    explicit StreamState(StreamBuffering b) : buffering(b) {}

    std::mutex mutex;
    std::condition_variable_any wake;
    const StreamBuffering buffering;
    std::deque<T> buffer;
    bool finished = false;   // the producer finished: what is buffered is still delivered
    bool terminated = false; // the termination action has been taken
    std::function<void()> onTermination;

    // Marks the stream ended and runs the termination action once, outside the lock, so that the
    // action may end other streams (or this one again) freely.
    void terminate(bool dropBuffer)
    {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex);
            finished = true;
            if (dropBuffer)
                buffer.clear();
            if (terminated)
                return;
            terminated = true;
            action = std::move(onTermination);
            onTermination = nullptr;
        }
        wake.notify_all();
        if (action)
            action();
    }
};
} // namespace detail

// The producing end. Copies share one stream.
template <typename T> class StreamProducer {
public:
    explicit StreamProducer(std::shared_ptr<detail::StreamState<T>> state) : m_state(std::move(state)) {}

    // Hands one element to the consumer; false when the stream has ended (the element is dropped).
    bool yield(T element) const
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->finished)
                return false;
            if (m_state->buffering == StreamBuffering::newestOnly)
                m_state->buffer.clear();
            m_state->buffer.push_back(std::move(element));
        }
        m_state->wake.notify_all();
        return true;
    }

    // Ends the stream; elements already produced are still delivered.
    void finish() const { m_state->terminate(false); }

    bool isFinished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }

private:
    std::shared_ptr<detail::StreamState<T>> m_state;
};

// The consuming end. Move-only; dropping it ends the stream.
template <typename T> class Stream {
public:
    explicit Stream(std::shared_ptr<detail::StreamState<T>> state) : m_state(std::move(state)) {}
    Stream(Stream &&) noexcept = default;
    Stream &operator=(Stream &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() { cancel(); }

    // Sets the action run once when the stream ends, whichever side ends it. Set it before the
    // producer can run; on a stream that has already ended it runs at once.
    void setOnTermination(std::function<void()> action)
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->terminated) {
                m_state->onTermination = std::move(action);
                return;
            }
        }
        if (action)
            action();
    }

    // Waits for the next element. Nothing when the stream has ended; a stop request while waiting
    // ends the stream.
    std::optional<T> next(std::stop_token stop = {})
    {
        if (!m_state)
            return std::nullopt;
        std::unique_lock lock(m_state->mutex);
        const bool ready =
            m_state->wake.wait(lock, stop, [&] { return !m_state->buffer.empty() || m_state->finished; });
        if (!ready) {
            lock.unlock();
            m_state->terminate(true);
            return std::nullopt;
        }
        if (m_state->buffer.empty())
            return std::nullopt;
        T element = std::move(m_state->buffer.front());
        m_state->buffer.pop_front();
        return element;
    }

    // The element waiting now, without waiting; nothing when none is buffered.
    std::optional<T> tryNext()
    {
        if (!m_state)
            return std::nullopt;
        std::lock_guard lock(m_state->mutex);
        if (m_state->buffer.empty())
            return std::nullopt;
        T element = std::move(m_state->buffer.front());
        m_state->buffer.pop_front();
        return element;
    }

    // Ends the stream from the consumer's side; nothing more is delivered.
    void cancel()
    {
        if (m_state)
            m_state->terminate(true);
    }

    bool hasEnded() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->finished && m_state->buffer.empty();
    }

private:
    std::shared_ptr<detail::StreamState<T>> m_state;
};

template <typename T> struct StreamPair {
    Stream<T> stream;
    StreamProducer<T> producer;
};

template <typename T> StreamPair<T> makeStream(StreamBuffering buffering)
{
    auto state = std::make_shared<detail::StreamState<T>>(buffering);
    return {Stream<T>(state), StreamProducer<T>(state)};
}

using TickStream = Stream<Tick>;

// One task on a thread of its own (not a child of its creator), cancelled through its stop source.
// The handle may be copied and dropped freely: the thread runs until its body returns.
class BackgroundTask {
public:
    BackgroundTask() : m_shared(std::make_shared<Shared>()) {}

    // Starts the body once; it gets the task's stop token.
    void start(std::function<void(std::stop_token)> body) const
    {
        std::thread([shared = m_shared, body = std::move(body)] {
            body(shared->stop.get_token());
            {
                std::lock_guard lock(shared->mutex);
                shared->done = true;
            }
            shared->doneChanged.notify_all();
        }).detach();
    }

    void cancel() const { m_shared->stop.request_stop(); }
    bool isCancelled() const { return m_shared->stop.stop_requested(); }

    // Waits until the body has returned; false when the timeout passed first.
    template <typename Rep, typename Period> bool waitUntilDone(std::chrono::duration<Rep, Period> timeout) const
    {
        std::unique_lock lock(m_shared->mutex);
        return m_shared->doneChanged.wait_for(lock, timeout, [&] { return m_shared->done; });
    }

private:
    struct Shared {
        std::stop_source stop;
        std::mutex mutex;
        std::condition_variable doneChanged;
        bool done = false;
    };
    std::shared_ptr<Shared> m_shared;
};

// Sleeps until the deadline on the monotonic clock; false when a stop was requested first.
bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop);

} // namespace lumetra
