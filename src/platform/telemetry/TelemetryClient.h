#pragma once
// The analytics and crash-report client as the telemetry backend drives it: configuration, the
// consent settings, the collection switch, events with string parameters, the crash-report log,
// non-fatal errors, and sending or deleting the crash reports left by earlier runs. Implemented by
// LocalTelemetryClient, and by a recording fake in the tests. Used on the GUI thread.
#include <QMap>
#include <QString>

namespace lumetra {

// The consent entries, set in one call. Analytics storage governs whether events are kept at all;
// the advertising entries exist so that every one is stated, and Lumetra always denies them.
struct AnalyticsConsent {
    bool analyticsStorage = false;
    bool adStorage = false;
    bool adUserData = false;
    bool adPersonalization = false;
    bool operator==(const AnalyticsConsent &) const = default;
};

class CrashReportClient {
public:
    virtual ~CrashReportClient() = default;
    // Appends a line to the crash-report log that a crash report of this run will hold.
    virtual void log(const QString &line) = 0;
    // Records a non-fatal error of this run.
    virtual void recordError(const QString &domain, int code) = 0;
    // Crash reports of earlier runs that are still held: send them, or delete them.
    virtual void sendUnsentReports() = 0;
    virtual void deleteUnsentReports() = 0;
};

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // Starts the client with its default configuration.
    virtual void configure() = 0;
    // The crash-report side, once configured; nothing before.
    virtual CrashReportClient *crashReporter() = 0;
    virtual void setConsent(const AnalyticsConsent &consent) = 0;
    virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
    // Deletes the analytics data the client holds.
    virtual void resetAnalyticsData() = 0;
    virtual void logEvent(const QString &name, const QMap<QString, QString> &parameters) = 0;
};

} // namespace lumetra
