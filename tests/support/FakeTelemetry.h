#pragma once
// Recording fakes of the two telemetry interfaces: the analytics and crash-report client (each call
// becomes one line of `calls`) and the telemetry backend (configure, setEnabled, send).
#include "app/telemetry/TelemetryBackend.h"
#include "platform/telemetry/TelemetryClient.h"

#include <QStringList>

namespace lumetra::test {

class FakeTelemetryClient : public AnalyticsClient, public CrashReportClient {
public:
    // Lines such as "configure", "setConsent analytics=granted ad=denied adUserData=denied
    // adPersonalization=denied", "setCollection true", "logEvent screen_view screen_name=clipboard",
    // "log screen_view screen_name=clipboard", "recordError Lumetra.storage_open 1".
    QStringList calls;

    void configure() override;
    CrashReportClient *crashReporter() override;
    void setConsent(const AnalyticsConsent &consent) override;
    void setAnalyticsCollectionEnabled(bool enabled) override;
    void resetAnalyticsData() override;
    void logEvent(const QString &name, const QMap<QString, QString> &parameters) override;
    void log(const QString &line) override;
    void recordError(const QString &domain, int code) override;
    void sendUnsentReports() override;
    void deleteUnsentReports() override;

private:
    bool m_configured = false;
};

class FakeTelemetryBackend : public TelemetryBackend {
public:
    // "configure true false", "setEnabled false", "send app_started".
    QStringList calls;
    // Every event sent, with its parameters in key order: "screen_view screen_name=clipboard".
    QStringList events;

    void configure(bool enabled, bool previousSessionEnabled) override;
    void setEnabled(bool enabled) override;
    void send(const TelemetryEvent &event) override;
};

} // namespace lumetra::test
