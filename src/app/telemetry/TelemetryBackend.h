#pragma once
// What the telemetry client drives: configuration at start, consent changes and events. The
// analytics backend (AnalyticsTelemetryBackend) is the application's one implementation; tests use
// a recording fake. Used on the GUI thread.
#include "app/telemetry/TelemetryEvent.h"

namespace lumetra {

class TelemetryBackend {
public:
    virtual ~TelemetryBackend() = default;
    // Once, at start: the consent now, and whether the previous run started with consent and kept it.
    virtual void configure(bool enabled, bool previousSessionEnabled) = 0;
    // Each change of consent after start.
    virtual void setEnabled(bool enabled) = 0;
    // Each event that passed the client's gate.
    virtual void send(const TelemetryEvent &event) = 0;
};

} // namespace lumetra
