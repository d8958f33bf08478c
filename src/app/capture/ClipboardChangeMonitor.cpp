#include "app/capture/ClipboardChangeMonitor.h"

#include "core/model/Log.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/LogCategories.h"

namespace lumetra {

std::shared_ptr<ClipboardChangeMonitor> ClipboardChangeMonitor::create(UserDefaults &defaults, PollingSource polling,
                                                                       NotificationSource notifications)
{
    return std::shared_ptr<ClipboardChangeMonitor>(
        new ClipboardChangeMonitor(defaults, std::move(polling), std::move(notifications)));
}

ClipboardChangeMonitor::ClipboardChangeMonitor(UserDefaults &defaults, PollingSource polling,
                                               NotificationSource notifications)
    : m_defaults(defaults), m_polling(std::move(polling)), m_notifications(std::move(notifications))
{}

TickStream ClipboardChangeMonitor::start()
{
    auto pair = makeStream<Tick>(StreamBuffering::newestOnly);
    {
        std::lock_guard lock(m_mutex);
        m_continuation = pair.producer;
        const std::weak_ptr<ClipboardChangeMonitor> weak = weak_from_this();
        m_preferences = NotificationLoop::observe(&m_defaults, &UserDefaults::changed, [weak](const QString &key) {
            if (key != compatibilityCaptureKey)
                return;
            if (const auto monitor = weak.lock())
                monitor->update();
        });
    }
    // The stream keeps the monitor alive; its end stops it.
    pair.stream.setOnTermination([self = shared_from_this()] { self->stop(); });
    update();
    return std::move(pair.stream);
}

void ClipboardChangeMonitor::update()
{
    std::shared_ptr<TickStream> watched;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_continuation)
            return;
        const bool wantNotifications = !m_defaults.boolValue(compatibilityCaptureKey).value_or(false);
        if (m_requestedNotifications == wantNotifications)
            return;
        m_requestedNotifications = wantNotifications;
        // The source in use ends first (with whatever it owns), so none of its ticks follows the
        // tick of the switch. Its generation is left behind before, so its end is not taken for
        // a lost display.
        generation = ++m_generation;
        if (m_source)
            m_source->cancel();
        m_source.reset();

        std::optional<TickStream> source;
        if (wantNotifications) {
            source = m_notifications ? m_notifications() : std::nullopt;
            if (!source)
                log(recordingLog(), LogLevel::error,
                    [] { return QStringLiteral("Clipboard change notifications unavailable; using polling."); });
        }
        m_usesNotifications = source.has_value();
        if (!source)
            source = m_polling();

        // A read right after every (re)configuration, the first one included.
        m_continuation->yield(Tick{});
        source->forwardTo(*m_continuation);
        m_source = std::make_shared<TickStream>(std::move(*source));
        watched = m_source;
    }
    // Outside the lock: on a source that has already ended (no display at all) the action runs at
    // once, here, and stops the monitor.
    watched->addOnTermination([weak = weak_from_this(), generation] {
        if (const auto monitor = weak.lock())
            monitor->sourceEnded(generation);
    });
}

void ClipboardChangeMonitor::sourceEnded(quint64 generation)
{
    // A source that update or stop dropped: they may hold the mutex on this very thread.
    if (generation != m_generation.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation.load() || !m_continuation)
            return;
        ++m_generation;
        // A source ends by itself only when the display connection is gone; nothing will tick again.
        log(recordingLog(), LogLevel::error,
            [] { return QStringLiteral("Clipboard changes can no longer be watched; recording stopped."); });
    }
    stop();
}

void ClipboardChangeMonitor::stop()
{
    std::optional<StreamProducer<Tick>> continuation;
    std::shared_ptr<TickStream> source;
    std::unique_ptr<NotificationLoop> preferences;
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        source = std::move(m_source);
        m_source.reset();
        preferences = std::move(m_preferences);
        continuation = std::move(m_continuation);
        m_continuation.reset();
    }
    // Outside the lock: finishing the stream runs its termination action, which stops again.
    if (preferences)
        preferences->cancel();
    if (source)
        source->cancel();
    if (continuation)
        continuation->finish();
}

bool ClipboardChangeMonitor::usesNotifications() const
{
    std::lock_guard lock(m_mutex);
    return m_usesNotifications;
}

} // namespace lumetra
