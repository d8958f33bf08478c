#pragma once
// The capture source the history records from, and the two streams built on it: the snapshot
// stream (every snapshot, in order) and the polling ticker (the newest tick only). A conformer's
// operations are thread-safe and may block their caller (never call them on the GUI thread).
#include "core/history/AsyncStream.h"
#include "core/history/ClipboardSnapshot.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/ClipboardRules.h"
#include "core/store/ClipboardWriteItem.h"
#include "platform/support/Clock.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace lumetra {

class ClipboardProviding {
public:
    virtual ~ClipboardProviding() = default;

    // Ticks whenever the clipboard may have changed (possibly when it did not, possibly one tick for
    // several changes). Ending the stream stops all of the source's watching.
    virtual TickStream changes(double pollingIntervalSeconds) = 0;

    // Reads the change since the last one consumed, under the content rules. A change is returned at
    // most once; our own writes, paused, transient and ignored changes are consumed and never
    // returned. Nothing: nothing new, a change consumed without recording, a change not yet readable
    // in full (a later call tries again), or a stop request.
    virtual std::optional<ClipboardSnapshot> readChange(const ClipboardRules &rules, std::stop_token stop) = 0;

    // The application with this id and its display name; nothing when it is unknown or unnamed.
    virtual std::optional<SourceApp> appName(const QString &bundleID) = 0;

    // Replaces the clipboard's content with these items, one clipboard item per write item; a
    // successful write is never reported as a change by `readChange`. Throws on failure.
    virtual void write(const QList<ClipboardWriteItem> &items, std::stop_token stop) = 0;
};

// Where the snapshot stream reads the content rules before every read.
using ContentRulesSource = std::function<ClipboardRules()>;
// The rules stored under "contentRecordingRules" in the standard settings.
ClipboardRules standardContentRecordingRules();

// The stream the history records from: on each tick of the provider, the rules are read afresh and
// the change is read; each snapshot with at least one item is delivered. Its producer is a task of
// its own that holds the provider and belongs to the stream: ending the stream stops it, which ends
// the provider's ticks, and dropping the stream waits for it (a read under way ends first).
Stream<ClipboardSnapshot> clipboardSnapshots(std::shared_ptr<ClipboardProviding> provider, double intervalSeconds,
                                             ContentRulesSource rules = standardContentRecordingRules);

// One tick per interval on the continuous clock of `clock` (the system clock when absent), the first
// one a full interval after creation; a consumer that falls behind finds one tick waiting. The
// ticking task belongs to the stream: ending the stream stops it, dropping it waits for it.
TickStream pollingTicks(double intervalSeconds, std::shared_ptr<const Clock> clock = {});

} // namespace lumetra
