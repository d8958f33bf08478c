/*
 * Drives an analytics client and its crash reporter on behalf of AppTelemetry. The crash reporter
 * that configure obtains doubles as the sign that the client is ready: while it is null,
 * setEnabled and send return without touching the client. An event goes to analytics and to the
 * crash log, and a failed operation may also become an error report.
 */
#include "app/telemetry/AnalyticsTelemetryBackend.h"

#include "platform/telemetry/TelemetryClient.h"

#include <QStringList>

namespace lumetra {

namespace {
// Shared by all recorded failures; the error domain is what tells the operations apart.
constexpr int kFailureErrorCode = 1;
}

AnalyticsTelemetryBackend::AnalyticsTelemetryBackend(AnalyticsClient &client) : m_client(client) {}

void AnalyticsTelemetryBackend::configure(bool enabled, bool previousSessionEnabled)
{
    m_client.configure();
    // Must be stored before setEnabled below, which would otherwise return early and leave the
    // client without its consent state.
    m_crashReporter = m_client.crashReporter();
    if (m_crashReporter) {
        // Reports of the previous run go out only if that run consented throughout and this one does.
        if (enabled && previousSessionEnabled)
            m_crashReporter->sendUnsentReports();
        else
            m_crashReporter->deleteUnsentReports();
    }
    setEnabled(enabled);
}

void AnalyticsTelemetryBackend::setEnabled(bool enabled)
{
    if (!m_crashReporter)
        return;
    // Only the first consent field follows the user's choice; the other three stay false.
    m_client.setConsent(AnalyticsConsent{enabled, false, false, false});
    m_client.setAnalyticsCollectionEnabled(enabled);
    // Also reached from configure, so each start without consent resets the analytics data again.
    if (!enabled)
        m_client.resetAnalyticsData();
}

void AnalyticsTelemetryBackend::send(const TelemetryEvent &event)
{
    if (!m_crashReporter)
        return;
    m_client.logEvent(event.name(), event.parameters());
    m_crashReporter->log(logLine(event));
    const auto result = event.operationResult();
    if (result && result->outcome == TelemetryEvent::Outcome::failed &&
        !m_reportedFailures.contains(result->operation)) {
        // The set is never cleared, so two failed copies give two analytics events and two log
        // lines but one error, in the domain "Lumetra.copy".
        m_reportedFailures.insert(result->operation);
        m_crashReporter->recordError(errorDomain(result->operation), kFailureErrorCode);
    }
}

QString AnalyticsTelemetryBackend::logLine(const TelemetryEvent &event)
{
    // QMap iterates in ascending key order, which is the order the line lists them in.
    QStringList pairs;
    const QMap<QString, QString> parameters = event.parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.append(it.key() + QLatin1Char('=') + it.value());
    return event.name() + QLatin1Char(' ') + pairs.join(QLatin1Char(' '));
}

QString AnalyticsTelemetryBackend::errorDomain(TelemetryEvent::Operation operation)
{
    return QStringLiteral("Lumetra.") + toRaw(operation);
}

} // namespace lumetra
