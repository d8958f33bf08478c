#pragma once
// Streams between one producer and one waiting consumer, and the background task that produces
// them. A stream keeps either only its newest undelivered element (ticks) or every element in
// order (snapshots), or hands every element straight on to another stream (forwardTo). It ends
// when its producer finishes it, when its consumer is cancelled while waiting, or when the consumer
// drops it; its termination action then runs once, on the thread that ended it. Every member is
// thread-safe; `next` belongs to the one consumer.
//
// Threads: every background task is owned by one handle, which requests its stop and joins it when
// it goes; a stream made by producedStream owns the task that produces it. No thread is detached.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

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
    // Set by forwardTo: elements go to this stream instead of the buffer.
    std::shared_ptr<StreamState> forwardTarget;

    // Buffers the element or hands it on; false when it is not taken.
    bool push(T element)
    {
        {
            std::lock_guard lock(mutex);
            if (finished)
                return false;
            if (forwardTarget) {
                // Handed on under this stream's lock, so that nothing passes once this stream has
                // ended. Locks are only ever taken from a source towards its target.
                return forwardTarget->push(std::move(element));
            }
            if (buffering == StreamBuffering::newestOnly)
                buffer.clear();
            buffer.push_back(std::move(element));
        }
        wake.notify_all();
        return true;
    }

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
    bool yield(T element) const { return m_state->push(std::move(element)); }

    // Ends the stream; elements already produced are still delivered.
    void finish() const { m_state->terminate(false); }

    bool isFinished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }

private:
    template <typename> friend class Stream;
    std::shared_ptr<detail::StreamState<T>> m_state;
};

// One task on a thread of its own, owned by this handle: destroying the handle, assigning another
// task to it or calling `stop` requests the task's stop and waits until its body has returned.
// Move-only. The body must not destroy its own handle (a thread cannot wait for itself).
class BackgroundTask {
public:
    BackgroundTask() = default;
    // Starts `body` at once; it gets the task's stop token.
    explicit BackgroundTask(std::function<void(std::stop_token)> body) : m_thread(std::move(body)) {}
    BackgroundTask(BackgroundTask &&) noexcept = default;
    BackgroundTask &operator=(BackgroundTask &&other) noexcept
    {
        if (this != &other) {
            stop();
            m_thread = std::move(other.m_thread);
        }
        return *this;
    }
    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;
    ~BackgroundTask() { stop(); }

    // Asks the body to return; does not wait.
    void requestStop() { m_thread.request_stop(); }
    // Asks the body to return and waits until it has (at once when nothing was started).
    void stop();
    bool isStarted() const { return m_thread.joinable(); }

private:
    std::jthread m_thread;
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
            m_producerTask = std::move(other.m_producerTask);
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

    // Adds `action` to the termination action already set, which it keeps (setOnTermination
    // replaces it): both run once when the stream ends, that one first. On a stream that has
    // already ended `action` runs at once, on the calling thread.
    void addOnTermination(std::function<void()> action)
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->terminated) {
                m_state->onTermination = [first = std::move(m_state->onTermination), action = std::move(action)] {
                    if (first)
                        first();
                    if (action)
                        action();
                };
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
            m_producerTask.requestStop();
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

    // Ends the stream from the consumer's side; nothing more is delivered. A producing task that
    // belongs to the stream is stopped, and waited for.
    void cancel()
    {
        if (m_state)
            m_state->terminate(true);
        m_producerTask.stop();
    }

    // From now on every element goes straight to `target`, on the producing thread, instead of
    // waiting here; elements already waiting go first. Nothing passes once this stream has ended
    // (cancel it to end the forwarding); an element that `target` no longer takes is refused to
    // this stream's producer. Do not wait on a forwarding stream.
    void forwardTo(const StreamProducer<T> &target)
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->forwardTarget = target.m_state;
        std::deque<T> waiting = std::exchange(m_state->buffer, {});
        for (T &element : waiting)
            m_state->forwardTarget->push(std::move(element));
    }

    // Makes `task`, the producer's thread, belong to this end of the stream (see cancel).
    void adopt(BackgroundTask task) { m_producerTask = std::move(task); }

    bool hasEnded() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->finished && m_state->buffer.empty();
    }

private:
    std::shared_ptr<detail::StreamState<T>> m_state;
    BackgroundTask m_producerTask;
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

// A stream made by a task of its own: `body` runs on a thread that belongs to the returned stream,
// with the producing end and the task's stop token, and the stream is finished when it returns.
// Ending the stream from the consumer's side requests the stop; cancelling or dropping it also
// waits until the body has returned.
template <typename T>
Stream<T> producedStream(StreamBuffering buffering,
                         std::function<void(const StreamProducer<T> &, std::stop_token)> body)
{
    auto pair = makeStream<T>(buffering);
    pair.stream.adopt(BackgroundTask([producer = pair.producer, body = std::move(body)](std::stop_token stop) {
        body(producer, std::move(stop));
        producer.finish();
    }));
    return std::move(pair.stream);
}

} // namespace lumetra
