#pragma once
// The telemetry backend over the analytics and crash-report client: configures the client at start
// and decides there whether the crash reports of the previous run are sent or deleted, applies
// consent to the client's data collection, and turns each event into an analytics event and a line
// of the crash-report log. The first failure of each operation in a run is also recorded as a
// non-fatal error. GUI thread only.
#include "app/telemetry/TelemetryBackend.h"

#include <QSet>
#include <QString>

namespace lumetra {

class AnalyticsClient;
class CrashReportClient;

class AnalyticsTelemetryBackend : public TelemetryBackend {
public:
    // `client` must outlive the backend.
    explicit AnalyticsTelemetryBackend(AnalyticsClient &client);

    void configure(bool enabled, bool previousSessionEnabled) override;
    void setEnabled(bool enabled) override;
    void send(const TelemetryEvent &event) override;

    // The crash-report log line of an event: its name, one space, then its parameters as
    // "key=value" sorted by key and joined with single spaces ("screen_view screen_name=clipboard").
    static QString logLine(const TelemetryEvent &event);
    // The error domain of a failed operation: "Lumetra." and the operation's raw value.
    static QString errorDomain(TelemetryEvent::Operation operation);

private:
    AnalyticsClient &m_client;
    CrashReportClient *m_crashReporter = nullptr; // absent until configure; then every call works
    QSet<TelemetryEvent::Operation> m_reportedFailures;
};

} // namespace lumetra
