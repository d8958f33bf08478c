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
    return producedStream<ClipboardSnapshot>(
        StreamBuffering::unbounded, [provider = std::move(provider), intervalSeconds, rules = std::move(rules)](
                                        const StreamProducer<ClipboardSnapshot> &producer, std::stop_token stop) {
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
            // Leaving the scope drops the tick stream, which stops the provider's watching.
        });
}

TickStream pollingTicks(double intervalSeconds, std::shared_ptr<const Clock> clock)
{
    // A zero interval would spin a core; a millisecond is the shortest sensible one.
    const auto interval =
        std::chrono::round<Clock::duration>(std::chrono::duration<double>(std::max(intervalSeconds, 0.001)));
    if (!clock)
        clock = Clock::system();
    return producedStream<Tick>(StreamBuffering::newestOnly,
                                [interval, clock](const StreamProducer<Tick> &producer, std::stop_token stop) {
                                    while (!stop.stop_requested()) {
                                        if (!clock->sleepFor(interval, stop) || !producer.yield(Tick{}))
                                            break;
                                    }
                                });
}

} // namespace lumetra
