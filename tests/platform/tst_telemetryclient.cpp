// The local analytics and crash-report client: the spool and its limit, consent, reset, uploads to
// a loopback endpoint, nothing recorded or kept without an endpoint (and what an earlier run kept
// deleted), and crash reports written by a child process that aborts, then sent or deleted at the
// next start as the analytics backend decides.
#include "app/telemetry/AnalyticsTelemetryBackend.h"
#include "platform/network/BoundedHttp.h"
#include "platform/telemetry/CrashHandler.h"
#include "platform/telemetry/LocalTelemetryClient.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <sys/stat.h>

using namespace lumetra;

namespace {

const char kChildFolderVariable[] = "LUMETRA_TEST_CRASH_FOLDER";

// An endpoint on the loopback interface where nothing listens: records are kept for it, and no
// test here lets an upload start.
const QUrl kClosedEndpoint(QStringLiteral("http://127.0.0.1:9/"));

// The child: a configured client with the crash handler, two log lines, then abort().
int crashingChild(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    LocalTelemetryClient::Configuration configuration;
    configuration.endpoint = kClosedEndpoint;
    configuration.stateFolder = qEnvironmentVariable(kChildFolderVariable);
    configuration.appVersion = QStringLiteral("9.8.7");
    LocalTelemetryClient client(configuration);
    client.configure();
    client.crashReporter()->log(QStringLiteral("screen_view screen_name=clipboard"));
    client.crashReporter()->log(QStringLiteral("operation_result operation=copy outcome=failed"));
    client.waitForDiskWork();
    std::abort();
}

QList<QJsonObject> spoolRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

AnalyticsConsent granted()
{
    return AnalyticsConsent{true, false, false, false};
}

} // namespace

class TestTelemetryClient : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    LocalTelemetryClient::Configuration configuration(const QUrl &endpoint = {})
    {
        LocalTelemetryClient::Configuration c;
        c.endpoint = endpoint;
        c.stateFolder = m_folder->filePath(QStringLiteral("state"));
        c.appVersion = QStringLiteral("1.0");
        c.installCrashHandler = false;
        c.uploadDelayMs = 0;
        c.limits = HttpLimits{5000, 4096};
        c.now = [] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); };
        return c;
    }

    // A client that keeps records for an endpoint it never uploads to while the test runs (its
    // upload timer is an hour away).
    LocalTelemetryClient::Configuration keeping()
    {
        LocalTelemetryClient::Configuration c = configuration(kClosedEndpoint);
        c.uploadDelayMs = 3600 * 1000;
        return c;
    }

    // A client configured and collecting, as the backend leaves it with consent.
    static void consent(LocalTelemetryClient &client)
    {
        client.configure();
        client.setConsent(granted());
        client.setAnalyticsCollectionEnabled(true);
    }

    // Runs the crashing child against the state folder and returns the report it left.
    QString crashChild()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildFolderVariable), configuration().stateFolder);
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(60000))
            return {};
        if (child.exitStatus() != QProcess::CrashExit)
            return {};
        const QDir folder(configuration().stateFolder + QStringLiteral("/crash-reports"));
        const QStringList reports = folder.entryList({QStringLiteral("*.crash")}, QDir::Files);
        const QStringList inProgress = folder.entryList({QStringLiteral("*.inprogress")}, QDir::Files);
        if (reports.size() != 1 || !inProgress.isEmpty())
            return {};
        return folder.filePath(reports.first());
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void allowedServiceAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://telemetry.example.com/v1" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/" << true;
        QTest::newRow("loopback range") << "http://127.2.3.4/" << true;
        QTest::newRow("loopback v6") << "http://[::1]:99/" << true;
        QTest::newRow("localhost") << "http://localhost/" << true;
        QTest::newRow("plain http elsewhere") << "http://telemetry.example.com/" << false;
        QTest::newRow("plain http private network") << "http://10.0.0.1/" << false;
        QTest::newRow("other scheme") << "ftp://example.com/" << false;
        QTest::newRow("credentials") << "https://user:secret@example.com/" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
    }
    void allowedServiceAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedServiceAddress(QUrl(address)), allowed);
    }

    void spoolKeepsEventsAndErrors()
    {
        LocalTelemetryClient client(keeping());
        consent(client);
        client.logEvent(QStringLiteral("screen_view"), {{QStringLiteral("screen_name"), QStringLiteral("editor")}});
        client.recordError(QStringLiteral("Lumetra.copy"), 1);
        client.waitForDiskWork();

        const QList<QJsonObject> records = spoolRecords(client.spoolPath());
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).value("kind").toString(), QStringLiteral("event"));
        QCOMPARE(records.at(0).value("name").toString(), QStringLiteral("screen_view"));
        QCOMPARE(records.at(0).value("parameters").toObject().value("screen_name").toString(),
                 QStringLiteral("editor"));
        QCOMPARE(records.at(0).value("time").toDouble(), 1700000000.0);
        QCOMPARE(records.at(1).value("kind").toString(), QStringLiteral("error"));
        QCOMPARE(records.at(1).value("domain").toString(), QStringLiteral("Lumetra.copy"));
        QCOMPARE(records.at(1).value("code").toInt(), 1);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(client.spoolPath()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
    }

    void nothingKeptWithoutConsent_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("storage");
        QTest::addColumn<bool>("collection");
        QTest::newRow("not configured") << false << true << true;
        QTest::newRow("storage denied") << true << false << true;
        QTest::newRow("collection off") << true << true << false;
    }
    void nothingKeptWithoutConsent()
    {
        QFETCH(bool, configured);
        QFETCH(bool, storage);
        QFETCH(bool, collection);
        LocalTelemetryClient client(keeping());
        if (configured)
            client.configure();
        client.setConsent(AnalyticsConsent{storage, false, false, false});
        client.setAnalyticsCollectionEnabled(collection);
        client.logEvent(QStringLiteral("app_started"), {});
        client.recordError(QStringLiteral("Lumetra.search"), 1);
        client.waitForDiskWork();
        QVERIFY(!QFileInfo::exists(client.spoolPath()));
    }

    void spoolDropsOldestPastItsLimit()
    {
        auto c = keeping();
        c.spoolLimitBytes = 2048;
        LocalTelemetryClient client(c);
        consent(client);
        for (int i = 0; i < 200; ++i)
            client.logEvent(QStringLiteral("event_%1").arg(i), {});
        client.waitForDiskWork();
        QVERIFY(QFileInfo(client.spoolPath()).size() <= 2048);
        const QList<QJsonObject> records = spoolRecords(client.spoolPath());
        QVERIFY(records.size() > 5);
        QCOMPARE(records.last().value("name").toString(), QStringLiteral("event_199"));
        // What is kept is the newest run of events, in order.
        const int first = records.first().value("name").toString().mid(6).toInt();
        for (int i = 0; i < records.size(); ++i)
            QCOMPARE(records.at(i).value("name").toString(), QStringLiteral("event_%1").arg(first + i));
    }

    void resetDeletesTheSpool()
    {
        LocalTelemetryClient client(keeping());
        consent(client);
        client.logEvent(QStringLiteral("app_started"), {});
        client.waitForDiskWork();
        QVERIFY(QFileInfo::exists(client.spoolPath()));
        client.resetAnalyticsData();
        client.waitForDiskWork();
        QVERIFY(!QFileInfo::exists(client.spoolPath()));
    }

    // Without an endpoint nothing is recorded or kept, whatever the consent: no spool, no crash
    // reporter, no network; what an earlier run kept (a spool, an unsent batch, crash reports) is
    // deleted at configuration. A refused endpoint is no endpoint.
    void noEndpointKeepsNothing_data()
    {
        QTest::addColumn<QUrl>("endpoint");
        QTest::newRow("no endpoint") << QUrl();
        QTest::newRow("refused endpoint") << QUrl(QStringLiteral("http://telemetry.example.com/"));
    }
    void noEndpointKeepsNothing()
    {
        QFETCH(QUrl, endpoint);
        const LocalTelemetryClient::Configuration c = configuration(endpoint);
        const QString reports = c.stateFolder + QStringLiteral("/crash-reports");
        QVERIFY(QDir().mkpath(reports));
        for (const QString &path : {c.stateFolder + QStringLiteral("/analytics-spool.jsonl"),
                                    c.stateFolder + QStringLiteral("/analytics-upload.jsonl"),
                                    reports + QStringLiteral("/crash-1700000000-1.crash")}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{}\n");
        }

        LocalTelemetryClient client(c);
        QSignalSpy sent(&client, &LocalTelemetryClient::unsentReportsSendFinished);
        AnalyticsTelemetryBackend backend(client);
        backend.configure(true, true);
        QCOMPARE(client.crashReporter(), nullptr);
        consent(client);
        backend.send(TelemetryEvent::appStarted());
        client.logEvent(QStringLiteral("app_started"), {});
        client.recordError(QStringLiteral("Lumetra.copy"), 1);
        client.sendUnsentReports();
        client.waitForDiskWork();
        QCoreApplication::processEvents();
        QVERIFY(!client.keepsRecords());
        QVERIFY(client.findChildren<QNetworkAccessManager *>().isEmpty());
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0), QVariantList({0, 0}));
        // The state folder holds nothing of the client's any more.
        QCOMPARE(QDir(c.stateFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void refusedEndpointMeansNoNetwork()
    {
        LocalTelemetryClient client(configuration(QUrl(QStringLiteral("http://telemetry.example.com/"))));
        QVERIFY(!client.uploadsEnabled());
        QVERIFY(client.findChildren<QNetworkAccessManager *>().isEmpty());
    }

    void loopbackEndpointReceivesEvents()
    {
        test::LoopbackHttpServer server;
        LocalTelemetryClient client(configuration(server.url(QStringLiteral("/v1/"))));
        QSignalSpy uploaded(&client, &LocalTelemetryClient::eventsUploadFinished);
        consent(client);
        client.logEvent(QStringLiteral("screen_view"), {{QStringLiteral("screen_name"), QStringLiteral("welcome")}});
        client.recordError(QStringLiteral("Lumetra.typing"), 1);
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(uploaded.first().first().toBool(), true);
        QVERIFY(!server.requests().isEmpty());
        QCOMPARE(server.requests().first().method, QByteArray("POST"));
        QCOMPARE(server.requests().first().path, QByteArray("/v1/events"));
        QByteArray body;
        for (const auto &request : server.requests())
            body += request.body;
        QVERIFY(body.contains("\"name\":\"screen_view\""));
        QVERIFY(body.contains("\"domain\":\"Lumetra.typing\""));
        client.waitForDiskWork();
        QTRY_VERIFY(!QFileInfo::exists(client.uploadBatchPath()));
    }

    void refusedUploadKeepsTheEvents_data()
    {
        QTest::addColumn<bool>("serverRunning");
        QTest::newRow("server error") << true;
        QTest::newRow("connection refused") << false;
    }
    void refusedUploadKeepsTheEvents()
    {
        QFETCH(bool, serverRunning);
        QUrl endpoint;
        auto server = std::make_unique<test::LoopbackHttpServer>();
        server->setAnswer(503, "{}");
        endpoint = server->url(QStringLiteral("/"));
        if (!serverRunning)
            server.reset(); // the port is closed again
        LocalTelemetryClient client(configuration(endpoint));
        QSignalSpy uploaded(&client, &LocalTelemetryClient::eventsUploadFinished);
        consent(client);
        client.logEvent(QStringLiteral("app_started"), {});
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(uploaded.first().first().toBool(), false);
        client.waitForDiskWork();
        const QList<QJsonObject> kept = spoolRecords(client.uploadBatchPath()) + spoolRecords(client.spoolPath());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().value("name").toString(), QStringLiteral("app_started"));
    }

    void crashReportHoldsBacktraceAndLog()
    {
        const QString report = crashChild();
        QVERIFY(!report.isEmpty());
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.startsWith(QStringLiteral("Lumetra crash report\nversion: 9.8.7\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("signal: 6 (SIGABRT)")), qPrintable(text));
        const qsizetype backtrace = text.indexOf(QStringLiteral("\nbacktrace:\n"));
        const qsizetype log = text.indexOf(QStringLiteral("\nlog:\n"));
        QVERIFY(backtrace > 0 && log > backtrace);
        const QStringList frames = text.mid(backtrace + 12, log - backtrace - 12).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(frames.size() >= 2, qPrintable(text));
        QCOMPARE(text.mid(log + 6).split('\n', Qt::SkipEmptyParts),
                 QStringList({"screen_view screen_name=clipboard", "operation_result operation=copy outcome=failed"}));
        QCOMPARE(QFileInfo(report).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    void nextStartSendsOrDeletesTheReport_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("previous");
        QTest::newRow("consent in both runs: sent") << true << true;
        QTest::newRow("previous run without consent") << true << false;
        QTest::newRow("no consent now") << false << true;
        QTest::newRow("never consented") << false << false;
    }
    void nextStartSendsOrDeletesTheReport()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, previous);
        const QString report = crashChild();
        QVERIFY(!report.isEmpty());

        test::LoopbackHttpServer server;
        LocalTelemetryClient client(configuration(server.url(QStringLiteral("/"))));
        QSignalSpy sent(&client, &LocalTelemetryClient::unsentReportsSendFinished);
        QSignalSpy deleted(&client, &LocalTelemetryClient::unsentReportsDeleted);
        AnalyticsTelemetryBackend backend(client);
        backend.configure(enabled, previous);
        if (enabled && previous) {
            QVERIFY(sent.wait(10000));
            QCOMPARE(sent.first(), QVariantList({1, 0}));
            QCOMPARE(deleted.count(), 0);
            QCOMPARE(server.requests().size(), 1);
            QCOMPARE(server.requests().first().path, QByteArray("/crash-reports"));
            QVERIFY(server.requests().first().body.contains("screen_view screen_name=clipboard"));
        } else {
            QVERIFY(deleted.wait(10000));
            QCOMPARE(deleted.first().first().toInt(), 1);
            QCOMPARE(sent.count(), 0);
        }
        QVERIFY(!QFileInfo::exists(report));
    }

    void failedReportUploadKeepsTheReport()
    {
        const QString report = crashChild();
        QVERIFY(!report.isEmpty());
        test::LoopbackHttpServer server;
        server.setAnswer(500, "{}");
        LocalTelemetryClient client(configuration(server.url(QStringLiteral("/"))));
        QSignalSpy sent(&client, &LocalTelemetryClient::unsentReportsSendFinished);
        client.configure();
        client.sendUnsentReports();
        QVERIFY(sent.wait(10000));
        QCOMPARE(sent.first(), QVariantList({0, 1}));
        QVERIFY(QFileInfo::exists(report));
    }

    void crashLogIsABoundedRing()
    {
        for (int i = 0; i < crash::kLogCapacity + 10; ++i)
            crash::appendLog(QStringLiteral("line %1").arg(i));
        crash::appendLog(QStringLiteral("two\nlines"));
        crash::appendLog(QString(300, QChar(0x00e9))); // 600 bytes of UTF-8
        const QStringList lines = crash::logLines();
        QCOMPARE(lines.size(), crash::kLogCapacity);
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("two lines"));
        QCOMPARE(lines.last(), QString(crash::kLogLineBytes / 2, QChar(0x00e9)));
        QCOMPARE(lines.first(), QStringLiteral("line %1").arg(12));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildFolderVariable))
        return crashingChild(argc, argv);
    QCoreApplication application(argc, argv);
    TestTelemetryClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_telemetryclient.moc"
