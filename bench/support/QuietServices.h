#pragma once
// Stand-ins for the services a benchmark's application model needs but does not measure: a
// clipboard that never changes and telemetry that sends nothing.
#include "app/telemetry/TelemetryBackend.h"
#include "core/history/ClipboardProviding.h"

namespace lumetra::bench {

class QuietClipboard final : public ClipboardProviding {
public:
    TickStream changes(double) override { return makeStream<Tick>(StreamBuffering::newestOnly).stream; }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &, std::stop_token) override
    {
        return std::nullopt;
    }
    std::optional<SourceApp> appName(const QString &) override { return std::nullopt; }
    void write(const QList<ClipboardWriteItem> &, std::stop_token) override {}
};

class NoTelemetry final : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

} // namespace lumetra::bench
