#pragma once
// Reacts to one notification (one signal of one object) on the main thread for as long as the
// loop runs: the handler gets each emission there, one at a time in the order of emission, and is
// never called after the loop was cancelled. In Qt a notification's object is its sender, so
// observing the signal of that very object is the identity filter.
// Start and cancel from any thread; the handler always runs on the main thread.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

namespace lumetra {

class NotificationLoop {
public:
    // Observes `signal` of `sender` until `cancel`, the loop's destruction, or the sender's end.
    template <typename Sender, typename Signal, typename Handler>
    static std::unique_ptr<NotificationLoop> observe(const Sender *sender, Signal signal, Handler handler)
    {
        std::unique_ptr<NotificationLoop> loop(new NotificationLoop);
        const auto state = loop->m_state;
        // Queued always: emissions from any thread reach the handler in their order, on the main
        // thread, and none that is still queued when the context goes can reach it.
        QObject::connect(
            sender, signal, loop->m_context,
            [state, handler](auto &&...arguments) {
                if (state->cancelled.load())
                    return;
                state->inHandler = true;
                handler(arguments...);
                state->inHandler = false;
            },
            Qt::QueuedConnection);
        QObject::connect(
            sender, &QObject::destroyed, loop->m_context, [state] { state->ended = true; }, Qt::DirectConnection);
        return loop;
    }

    ~NotificationLoop() { cancel(); }
    NotificationLoop(const NotificationLoop &) = delete;
    NotificationLoop &operator=(const NotificationLoop &) = delete;

    // Ends the loop; the handler is not called again.
    void cancel();
    // Cancelled, or the sender is gone.
    bool hasEnded() const { return m_state->cancelled.load() || m_state->ended.load(); }

private:
    NotificationLoop();

    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> ended{false};
        bool inHandler = false; // main thread only
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QObject *m_context = nullptr; // lives on the main thread; deleted there by cancel
};

} // namespace lumetra
