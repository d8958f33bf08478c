/*
 * Turns each call on the telemetry interfaces into a line of text that a test can compare. The
 * client puts analytics and crash-report calls into one list, so their order relative to each
 * other can be checked too. Its `configure` also opens access to the crash reporter. The backend
 * keeps two lists, one for the order of calls and one for the full content of events.
 */
#include "FakeTelemetry.h"

namespace lumetra::test {

namespace {
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString grant(bool value)
{
    return value ? QStringLiteral("granted") : QStringLiteral("denied");
}
} // namespace

void FakeTelemetryClient::configure()
{
    m_configured = true;
    calls << QStringLiteral("configure");
}

CrashReportClient *FakeTelemetryClient::crashReporter()
{
    // Null until `configure` has run, and then this same object seen through its second base
    // class.
    return m_configured ? this : nullptr;
}

void FakeTelemetryClient::setConsent(const AnalyticsConsent &consent)
{
    calls << QStringLiteral("setConsent analytics=%1 ad=%2 adUserData=%3 adPersonalization=%4")
                 .arg(grant(consent.analyticsStorage), grant(consent.adStorage), grant(consent.adUserData),
                      grant(consent.adPersonalization));
}

void FakeTelemetryClient::setAnalyticsCollectionEnabled(bool enabled)
{
    calls << QStringLiteral("setCollection ") + flag(enabled);
}

void FakeTelemetryClient::resetAnalyticsData()
{
    calls << QStringLiteral("resetAnalyticsData");
}

void FakeTelemetryClient::logEvent(const QString &name, const QMap<QString, QString> &parameters)
{
    QString line = QStringLiteral("logEvent ") + name;
    // QMap iterates in ascending key order, so parameters b=2 and a=1 give "a=1 b=2" whatever
    // order they were inserted in.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
    calls << line;
}

void FakeTelemetryClient::log(const QString &line)
{
    calls << QStringLiteral("log ") + line;
}

void FakeTelemetryClient::recordError(const QString &domain, int code)
{
    calls << QStringLiteral("recordError %1 %2").arg(domain).arg(code);
}

void FakeTelemetryClient::sendUnsentReports()
{
    calls << QStringLiteral("sendUnsentReports");
}

void FakeTelemetryClient::deleteUnsentReports()
{
    calls << QStringLiteral("deleteUnsentReports");
}

void FakeTelemetryBackend::configure(bool enabled, bool previousSessionEnabled)
{
    calls << QStringLiteral("configure %1 %2").arg(flag(enabled), flag(previousSessionEnabled));
}

void FakeTelemetryBackend::setEnabled(bool enabled)
{
    calls << QStringLiteral("setEnabled ") + flag(enabled);
}

void FakeTelemetryBackend::send(const TelemetryEvent &event)
{
    // One event adds to both lists: its bare name here, and its name with parameters to `events`
    // below.
    calls << QStringLiteral("send ") + event.name();
    QString line = event.name();
    const QMap<QString, QString> parameters = event.parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
    events << line;
}

} // namespace lumetra::test
