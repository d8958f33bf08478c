#include "core/history/ClipboardProviding.h"

#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"

#include <chrono>

namespace lumetra {

ClipboardRules standardContentRecordingRules()
{
    return ClipboardPreferences::loadContentRecordingRules(UserDefaults::standard());
}

Stream<ClipboardSnapshot> clipboardSnapshots(std::shared_ptr<ClipboardProviding> provider, double intervalSeconds,
                                             ContentRulesSource rules)
{
    auto pair = makeStream<ClipboardSnapshot>(StreamBuffering::unbounded);
    Stream<ClipboardSnapshot> &stream = pair.stream;
    const StreamProducer<ClipboardSnapshot> producer = pair.producer;
    BackgroundTask task;
    stream.setOnTermination([task] { task.cancel(); });
    task.start(
        [provider = std::move(provider), intervalSeconds, rules = std::move(rules), producer](std::stop_token stop) {
            TickStream ticks = provider->changes(intervalSeconds);
            while (ticks.next(stop)) {
                if (stop.stop_requested())
                    break;
                // Read afresh at every tick, so a change in the settings applies from the next copy on.
                const ClipboardRules current = rules ? rules() : ClipboardRules::defaultRules();
                std::optional<ClipboardSnapshot> snapshot = provider->readChange(current, stop);
                if (snapshot && !snapshot->items.isEmpty())
                    producer.yield(std::move(*snapshot));
            }
            producer.finish();
            // Leaving the scope drops the tick stream, which stops the provider's watching.
        });
    return std::move(stream);
}

TickStream pollingTicks(double intervalSeconds)
{
    // A zero interval would spin a core; a millisecond is the shortest sensible one.
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(intervalSeconds, 0.001)));
    auto pair = makeStream<Tick>(StreamBuffering::newestOnly);
    TickStream &stream = pair.stream;
    const StreamProducer<Tick> producer = pair.producer;
    BackgroundTask task;
    stream.setOnTermination([task] { task.cancel(); });
    task.start([producer, interval](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (!sleepUntil(std::chrono::steady_clock::now() + interval, stop))
                break;
            if (!producer.yield(Tick{}))
                break;
        }
        producer.finish();
    });
    return std::move(stream);
}

} // namespace lumetra
