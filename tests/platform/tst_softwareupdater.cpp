// The update feed and the software updater: parsing, checks against a loopback feed that is newer,
// equal, malformed, oversized or silent, the flags without a feed, and the daily automatic checks.
#include "platform/settings/UserDefaults.h"
#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/UpdateFeed.h"
#include "support/LoopbackHttpServer.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using Outcome = UpdateCheckResult::Outcome;
using Answer = test::LoopbackHttpServer::Answer;

namespace {
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
}

class TestSoftwareUpdater : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<UserDefaults> m_defaults;

    SoftwareUpdater::Configuration configuration(const QUrl &feed)
    {
        SoftwareUpdater::Configuration c;
        c.feed = feed;
        c.currentVersion = QStringLiteral("0.1.0");
        c.limits = HttpLimits{1000, 4096};
        c.now = [] { return kNow; };
        return c;
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(m_folder->filePath(QStringLiteral("settings.json")));
    }
    void cleanup()
    {
        m_defaults.reset();
        m_folder.reset();
    }

    void feedDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("version"); // empty: not a feed
        QTest::addColumn<QUrl>("notes");
        QTest::newRow("full") << QByteArray("{\"version\":\"1.4.0\",\"releaseNotes\":\"https://example.com/1.4\"}")
                              << "1.4.0" << QUrl("https://example.com/1.4");
        QTest::newRow("extra members") << QByteArray("{\"version\":\"2\",\"channel\":\"stable\"}") << "2" << QUrl();
        QTest::newRow("plain http notes dropped")
            << QByteArray("{\"version\":\"1.0.1\",\"releaseNotes\":\"http://example.com/\"}") << "1.0.1" << QUrl();
        QTest::newRow("script notes dropped")
            << QByteArray("{\"version\":\"1.0.1\",\"releaseNotes\":\"javascript:alert(1)\"}") << "1.0.1" << QUrl();
        QTest::newRow("suffix") << QByteArray("{\"version\":\"1.0-beta\"}") << "" << QUrl();
        QTest::newRow("number") << QByteArray("{\"version\":1}") << "" << QUrl();
        QTest::newRow("no version") << QByteArray("{\"releaseNotes\":\"https://example.com/\"}") << "" << QUrl();
        QTest::newRow("array") << QByteArray("[\"1.0\"]") << "" << QUrl();
        QTest::newRow("not JSON") << QByteArray("<rss/>") << "" << QUrl();
        QTest::newRow("empty") << QByteArray() << "" << QUrl();
    }
    void feedDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, version);
        QFETCH(QUrl, notes);
        QString error;
        const auto entry = parseUpdateFeed(document, &error);
        QCOMPARE(entry.has_value(), !version.isEmpty());
        if (entry) {
            QCOMPARE(entry->versionText, version);
            QCOMPARE(entry->releaseNotes, notes);
        } else {
            QVERIFY(!error.isEmpty());
        }
    }

    void checksAgainstALoopbackFeed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("outcome");
        QTest::newRow("newer") << 200
                               << QByteArray("{\"version\":\"0.2.0\",\"releaseNotes\":\"https://example.com/n\"}")
                               << int(Answer::respond) << int(Outcome::updateAvailable);
        QTest::newRow("newer patch") << 200 << QByteArray("{\"version\":\"0.1.1\"}") << int(Answer::respond)
                                     << int(Outcome::updateAvailable);
        QTest::newRow("equal") << 200 << QByteArray("{\"version\":\"0.1.0\"}") << int(Answer::respond)
                               << int(Outcome::upToDate);
        QTest::newRow("equal, shorter") << 200 << QByteArray("{\"version\":\"0.1\"}") << int(Answer::respond)
                                        << int(Outcome::upToDate);
        QTest::newRow("older") << 200 << QByteArray("{\"version\":\"0.0.9\"}") << int(Answer::respond)
                               << int(Outcome::upToDate);
        QTest::newRow("malformed") << 200 << QByteArray("{\"version\":") << int(Answer::respond)
                                   << int(Outcome::failed);
        QTest::newRow("not found") << 404 << QByteArray("{}") << int(Answer::respond) << int(Outcome::failed);
        QTest::newRow("oversized, announced")
            << 200 << QByteArray("{\"version\":\"9.0\",\"pad\":\"") + QByteArray(8000, 'x') + "\"}"
            << int(Answer::respond) << int(Outcome::failed);
        QTest::newRow("oversized, streamed")
            << 200 << QByteArray("{\"version\":\"9.0\",\"pad\":\"") + QByteArray(8000, 'x') + "\"}"
            << int(Answer::respondWithoutLength) << int(Outcome::failed);
        QTest::newRow("never answers") << 200 << QByteArray() << int(Answer::silent) << int(Outcome::failed);
    }
    void checksAgainstALoopbackFeed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, answer);
        QFETCH(int, outcome);
        test::LoopbackHttpServer server;
        server.setAnswer(status, body, Answer(answer));
        m_defaults->setBool(SoftwareUpdater::kAutomaticChecksKey, false);
        SoftwareUpdater updater(configuration(server.url(QStringLiteral("/feed.json"))), *m_defaults);
        QSignalSpy finished(&updater, &SoftwareUpdater::checkFinished);
        QSignalSpy canCheck(&updater, &SoftwareUpdater::canCheckForUpdatesChanged);

        QVERIFY(!updater.canCheckForUpdates()); // not started
        updater.checkForUpdates();
        updater.start();
        QVERIFY(updater.canCheckForUpdates());
        updater.checkForUpdates();
        QVERIFY(!updater.canCheckForUpdates()); // while the check runs
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        const auto result = finished.first().first().value<UpdateCheckResult>();
        QCOMPARE(int(result.outcome), outcome);
        QVERIFY(result.userInitiated);
        if (result.outcome == Outcome::updateAvailable)
            QVERIFY(result.entry.version > QVersionNumber(0, 1, 0));
        if (result.outcome == Outcome::failed)
            QVERIFY(!result.error.isEmpty());
        QVERIFY(updater.canCheckForUpdates());
        QCOMPARE(canCheck.count(), 3); // start, check began, check ended
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().path, QByteArray("/feed.json"));
        QCOMPARE(m_defaults->doubleValue(SoftwareUpdater::kLastCheckKey), std::optional<double>(1700000000.0));
    }

    void withoutAFeedNothingCanBeChecked_data()
    {
        QTest::addColumn<QUrl>("feed");
        QTest::newRow("none") << QUrl();
        QTest::newRow("plain http elsewhere") << QUrl("http://updates.example.com/feed.json");
    }
    void withoutAFeedNothingCanBeChecked()
    {
        QFETCH(QUrl, feed);
        m_defaults->setBool(SoftwareUpdater::kAutomaticChecksKey, true);
        SoftwareUpdater updater(configuration(feed), *m_defaults);
        QSignalSpy finished(&updater, &SoftwareUpdater::checkFinished);
        updater.start();
        updater.checkForUpdates();
        QVERIFY(!updater.hasFeed());
        QVERIFY(!updater.canCheckForUpdates());
        QVERIFY(!updater.automaticallyChecksForUpdates());
        QVERIFY(!updater.nextAutomaticCheck());
        updater.setAutomaticallyChecksForUpdates(false); // refused: the stored value stays
        QCOMPARE(m_defaults->boolValue(SoftwareUpdater::kAutomaticChecksKey), std::optional<bool>(true));
        QVERIFY(updater.findChildren<QNetworkAccessManager *>().isEmpty());
        QCOMPARE(finished.count(), 0);
    }

    void automaticUpdatesAreNeverAllowed()
    {
        SoftwareUpdater updater(configuration(QUrl("https://updates.example.com/feed.json")), *m_defaults);
        QVERIFY(!updater.allowsAutomaticUpdates());
        updater.setAutomaticallyDownloadsUpdates(true);
        QVERIFY(!updater.automaticallyDownloadsUpdates());
    }

    void automaticChecksAreDaily()
    {
        // A check 23 hours ago: the next is due in one hour; nothing before start.
        m_defaults->setDouble(SoftwareUpdater::kLastCheckKey, double(kNow.toSecsSinceEpoch() - 23 * 3600));
        SoftwareUpdater updater(configuration(QUrl("https://updates.example.com/feed.json")), *m_defaults);
        QVERIFY(updater.automaticallyChecksForUpdates()); // on when absent
        QVERIFY(!updater.nextAutomaticCheck());
        updater.start();
        QCOMPARE(updater.nextAutomaticCheck(), std::optional<QDateTime>(kNow.addSecs(3600)));

        // Switched off by anyone: no more checks; on again: due as before.
        m_defaults->setBool(SoftwareUpdater::kAutomaticChecksKey, false);
        QVERIFY(!updater.automaticallyChecksForUpdates());
        QVERIFY(!updater.nextAutomaticCheck());
        updater.setAutomaticallyChecksForUpdates(true);
        QCOMPARE(updater.nextAutomaticCheck(), std::optional<QDateTime>(kNow.addSecs(3600)));

        // A last check dated in the future counts as made now.
        m_defaults->setDouble(SoftwareUpdater::kLastCheckKey, double(kNow.toSecsSinceEpoch() + 7 * 24 * 3600));
        m_defaults->setBool(SoftwareUpdater::kAutomaticChecksKey, true);
        QCOMPARE(updater.nextAutomaticCheck(), std::optional<QDateTime>(kNow.addSecs(24 * 3600)));
    }

    void firstAutomaticCheckRunsAtStart()
    {
        test::LoopbackHttpServer server;
        server.setAnswer(200, "{\"version\":\"0.3.0\"}");
        SoftwareUpdater updater(configuration(server.url(QStringLiteral("/feed"))), *m_defaults);
        QSignalSpy finished(&updater, &SoftwareUpdater::checkFinished);
        updater.start();
        QCOMPARE(updater.nextAutomaticCheck(), std::optional<QDateTime>(kNow));
        QVERIFY(finished.wait(10000));
        const auto result = finished.first().first().value<UpdateCheckResult>();
        QCOMPARE(result.outcome, Outcome::updateAvailable);
        QVERIFY(!result.userInitiated);
        QCOMPARE(updater.nextAutomaticCheck(), std::optional<QDateTime>(kNow.addSecs(24 * 3600)));
    }
};

QTEST_MAIN(TestSoftwareUpdater)
#include "tst_softwareupdater.moc"
