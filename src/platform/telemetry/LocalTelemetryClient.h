#pragma once
// The local analytics and crash-report client.
//
// With an endpoint (none by default), events and non-fatal errors are appended, one JSON object a
// line, to a spool file in the state folder ($XDG_STATE_HOME/com.lumetra.mac/analytics-spool.jsonl,
// mode 0600); past its size limit the oldest lines are dropped. Nothing is kept unless analytics
// storage is granted and collection is on; resetting the analytics data deletes the spool. Crash
// reports are written by the crash handler (CrashHandler.h) into the folder "crash-reports" beside
// it. The spool is moved aside as one batch and sent to "<endpoint>/events"; each crash report goes
// to "<endpoint>/crash-reports". What fails to upload stays on disk for a later try. Plain http is
// accepted only for loopback addresses (tests).
//
// Without an endpoint (or with one refused) the client records and keeps nothing: no network
// object, no spool, no crash handler and no crash reporter; configuring it deletes the spool, an
// unsent batch and the crash reports an earlier run left.
//
// Lives on the GUI thread; disk work runs one job at a time on a worker thread of the client, and
// network requests are asynchronous, so no call blocks.
#include "platform/network/BoundedHttp.h"
#include "platform/support/Clock.h"
#include "platform/telemetry/TelemetryClient.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lumetra {

class LocalTelemetryClient : public QObject, public AnalyticsClient, public CrashReportClient {
    Q_OBJECT

public:
    struct Configuration {
        QUrl endpoint;                   // empty, or an address that isAllowedServiceAddress accepts
        QString stateFolder;             // where the spool and the crash reports live
        QString appVersion;              // written into crash reports
        bool installCrashHandler = true; // off in tests that run the client inside the test process
        int uploadDelayMs = 30000;       // events are sent in batches this long after the first
        HttpLimits limits{30000, 64 * 1024};
        qint64 spoolLimitBytes = 256 * 1024;
        int keptCrashReports = 8; // older pending reports are deleted at configuration
        std::function<QDateTime()> now = [] { return Clock::system()->currentDateTime(); };
    };

    explicit LocalTelemetryClient(Configuration configuration, QObject *parent = nullptr);
    // Waits for the disk work already queued; uploads in flight are abandoned.
    ~LocalTelemetryClient() override;

    // $XDG_STATE_HOME/com.lumetra.mac (~/.local/state/com.lumetra.mac without the variable).
    static QString defaultStateFolder();

    QString spoolPath() const;
    QString uploadBatchPath() const;
    QString crashReportFolder() const;
    bool uploadsEnabled() const { return m_network != nullptr; }
    // Whether anything is recorded at all: only where it can be sent.
    bool keepsRecords() const { return uploadsEnabled(); }
    bool isConfigured() const { return m_configured; }
    bool isCollecting() const { return m_collectionEnabled && m_consent.analyticsStorage; }

    // Blocks until the disk work queued so far has run. For tests and shutdown only.
    void waitForDiskWork();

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

Q_SIGNALS:
    // After each attempt to upload a batch of events.
    void eventsUploadFinished(bool succeeded);
    // After sendUnsentReports went through the pending reports (also when there was nothing to send
    // or no endpoint: then both counts are 0 and the reports stay).
    void unsentReportsSendFinished(int sent, int failed);
    void unsentReportsDeleted(int count);

private:
    void appendRecord(const QByteArray &line);
    void scheduleUpload();
    void startUpload();
    void sendNextReport(QStringList remaining, int sent, int failed);
    QUrl endpointFor(const QString &leaf) const;
    // Runs `work` on the disk thread, then `then` with its result back on this object's thread.
    template <typename Work, typename Then> void onDisk(Work work, Then then);
    template <typename Work> void onDisk(Work work);

    const Configuration m_configuration;
    QThreadPool m_disk;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_uploadTimer;
    QPointer<QNetworkReply> m_eventUpload;
    bool m_uploadPreparing = false;
    quint64 m_generation = 0; // bumped by a reset, so results of older work are dropped
    bool m_configured = false;
    bool m_collectionEnabled = false;
    AnalyticsConsent m_consent;
};

} // namespace lumetra
