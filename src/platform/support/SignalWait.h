#pragma once
// Waiting for a Qt signal in a coroutine: `co_await waitForSignal(sender, &Sender::signal)`, the one
// way the code base waits for a signal.
//
// The wait yields a std::optional of what the signal carried: its argument for a signal of one
// (`std::optional<int>` for `QDialog::finished`), a std::tuple of them for several, an empty tuple
// for none. It is empty when the sender is destroyed before it signals, or is null when the wait
// starts: the coroutine goes on instead of waiting forever for an object that is gone, and checks
// its QPointer after the await as usual.
//
// Whatever the sender and its other receivers do, the wait holds:
// - Only the first emission counts. The connection is cut inside that emission, before the
//   coroutine can run again, so the same signal emitted a second time in the same call, emitted
//   recursively by another receiver, or emitted by the resumed code never reaches this wait; a loop
//   that waits again sees only the emissions after its new wait began.
// - The coroutine resumes on a later turn of the awaiting thread's event loop, never inside the
//   emitting call (where the sender and the other receivers may be midway through a change) nor
//   inside the sender's destructor.
// - Destroying the waiting coroutine (its task dropped) cuts the connections and withdraws a
//   resumption already queued; nothing refers to the destroyed frame afterwards.
//
// Threading: the sender lives on the awaiting coroutine's thread, whose event loop runs.
#include <QObject>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lumetra {

// What a wait for a signal with these arguments yields (inside the optional).
template <typename... Args> struct SignalValue {
    using type = std::tuple<std::remove_cvref_t<Args>...>;
};
template <typename Arg> struct SignalValue<Arg> {
    using type = std::remove_cvref_t<Arg>;
};

// The part of a wait that outlives the awaiter's own suspension: the connections, the frame to
// resume and whether the wait has ended. The connections and the queued resumption hold it weakly,
// and its context object (their receiver) goes with it, so a wait that is dropped leaves nothing
// behind that could reach the frame.
class SignalWaitState : public std::enable_shared_from_this<SignalWaitState> {
public:
    explicit SignalWaitState(std::coroutine_handle<> waiting);
    SignalWaitState(const SignalWaitState &) = delete;
    SignalWaitState &operator=(const SignalWaitState &) = delete;
    virtual ~SignalWaitState();

    // The receiver of the connections: an object of the awaiting thread.
    QObject *context() { return &m_context; }
    // Takes the signal's connection and ends the wait, empty, when `sender` is destroyed first.
    void watch(QObject *sender, QMetaObject::Connection emitted);
    bool hasEnded() const { return m_ended; }
    // The first call cuts both connections and queues the resumption; later ones do nothing.
    void end();
    // The waiting frame is gone: cuts the connections and forgets the frame.
    void abandon();

private:
    static void resume(const std::weak_ptr<SignalWaitState> &weak);
    void disconnect();

    QObject m_context;
    QMetaObject::Connection m_emitted;
    QMetaObject::Connection m_destroyed;
    std::coroutine_handle<> m_waiting;
    bool m_ended = false;
};

template <typename Value> class SignalWaitValueState final : public SignalWaitState {
public:
    using SignalWaitState::SignalWaitState;
    std::optional<Value> value;
};

// The awaiter `waitForSignal` returns. Await it at once, as returned; it can be moved before its
// wait starts, not after.
template <typename Sender, typename... Args> class [[nodiscard]] SignalWait {
public:
    using Value = typename SignalValue<Args...>::type;
    using Signal = void (Sender::*)(Args...);

    SignalWait(Sender *sender, Signal signal) : m_sender(sender), m_signal(signal) {}
    SignalWait(SignalWait &&other) noexcept
        : m_sender(std::exchange(other.m_sender, nullptr)), m_signal(other.m_signal), m_state(std::move(other.m_state))
    {}
    SignalWait(const SignalWait &) = delete;
    SignalWait &operator=(const SignalWait &) = delete;
    SignalWait &operator=(SignalWait &&) = delete;
    ~SignalWait()
    {
        if (m_state)
            m_state->abandon();
    }

    bool await_ready() const noexcept { return m_sender == nullptr; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_state = std::make_shared<State>(waiting);
        const std::weak_ptr<State> weak = m_state;
        QMetaObject::Connection emitted =
            QObject::connect(m_sender, m_signal, m_state->context(), [weak](Args... args) {
                const std::shared_ptr<State> state = weak.lock();
                if (!state || state->hasEnded())
                    return;
                state->value.emplace(args...);
                state->end();
            });
        m_state->watch(m_sender, std::move(emitted));
    }

    std::optional<Value> await_resume()
    {
        if (!m_state)
            return std::nullopt;
        return std::move(m_state->value);
    }

private:
    using State = SignalWaitValueState<Value>;

    Sender *m_sender;
    Signal m_signal;
    std::shared_ptr<State> m_state;
};

// Waits for `sender` to emit `signal` (a signal of its class or of a base), as described above.
template <typename Sender, typename Class, typename... Args>
SignalWait<Class, Args...> waitForSignal(Sender *sender, void (Class::*signal)(Args...))
{
    static_assert(std::is_base_of_v<QObject, Class> && std::is_base_of_v<Class, Sender>,
                  "waitForSignal takes a QObject and a signal of its class");
    return SignalWait<Class, Args...>(sender, signal);
}

} // namespace lumetra
