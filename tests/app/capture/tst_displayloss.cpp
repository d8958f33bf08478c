// The recorder when its X server goes away: the system clipboard's change source ends, the change
// monitor logs it once and the history reports that it is not recording any more, in XFixes and in
// polling mode. Each case starts an X server of its own (never the one the x11 tests share) and
// kills it; Qt itself runs offscreen, so nothing else of the test uses that server.
#include "app/capture/ClipboardChangeMonitor.h"
#include "app/capture/SystemClipboard.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/LogCapture.h"
#include "support/OffGuiThread.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using test::offGuiThread;

namespace {

// Xvfb on the first free display number, which it reports on its standard output once it listens.
class PrivateXServer {
public:
    PrivateXServer()
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("640x480x24")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
    }
    ~PrivateXServer() { kill(); }

    bool started() { return m_process.waitForStarted(); }
    // The display name once the server announced it; empty while it has not.
    QByteArray display()
    {
        if (m_display.isEmpty() && m_process.canReadLine())
            m_display = ':' + m_process.readLine().trimmed();
        return m_display;
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_display;
};

const QString lostMessage = QStringLiteral("Clipboard changes can no longer be watched; recording stopped.");

} // namespace

class TestDisplayLoss : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordingStopsWhenTheServerGoesAway_data()
    {
        QTest::addColumn<bool>("polling");
        QTest::newRow("XFixes") << false;
        QTest::newRow("polling") << true;
    }

    void recordingStopsWhenTheServerGoesAway()
    {
        QFETCH(bool, polling);
        PrivateXServer server;
        QVERIFY(server.started());
        QTRY_VERIFY_WITH_TIMEOUT(!server.display().isEmpty(), 60000);
        qputenv("DISPLAY", server.display());

        QTemporaryDir folder;
        ClipboardDatabaseConfiguration configuration;
        configuration.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("clipboard.db")));
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Lumetra Files")));
        auto settings = std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("settings.json")));
        settings->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, polling);
        auto watcher = std::make_shared<X11ClipboardWatcher>();
        QVERIFY(watcher->isConnected());
        auto clipboard = std::make_shared<SystemClipboard>(*settings, watcher);
        auto history =
            ClipboardHistory::create(clipboard, ClipboardStorage::inMemory, {configuration, settings, {}, {}});

        const test::LogCapture::Scope logs;
        const auto stop = qScopeGuard([&] {
            offGuiThread([&] { history->stopRecording(); });
            history.reset();
        });
        offGuiThread([&] { history->startRecording(0.05); });
        QVERIFY(history->isRecording());
        QTRY_COMPARE(watcher->usesXFixes(), !polling); // the monitor's source is watching this server

        server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!history->isRecording(), 60000);
        QVERIFY(!watcher->isConnected());
        QCOMPARE(test::LogCapture::take().count(lostMessage), 1);
    }
};

QTEST_GUILESS_MAIN(TestDisplayLoss)
#include "tst_displayloss.moc"
