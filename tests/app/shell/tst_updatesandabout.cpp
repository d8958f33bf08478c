// The update checker's flags and views (the check button and the update settings) over a loopback
// feed or none, the update dialog, and the About window's links.
#include "app/settings/AppUpdater.h"
#include "app/settings/UpdateDialog.h"
#include "app/settings/UpdateViews.h"
#include "app/shell/AboutDialog.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"
#include "support/LoopbackHttpServer.h"
#include "support/ShownText.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using Outcome = UpdateCheckResult::Outcome;

// Exercises the updater through the same widgets a user operates, with a loopback server as the
// feed, a fixed clock and a settings file in a temporary folder that is new for each test. Check
// results reach the test through a callback that appends to m_presented, so tests spin the event
// loop until the expected number has arrived. The remaining tests build the update and About
// dialogs directly and inspect their labels, link lists and HTML.
class TestUpdatesAndAbout : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    // Results in the order they were presented; a check that ends silently leaves no entry here.
    QList<UpdateCheckResult> m_presented;

    // Builds a checker that is not started yet. It keeps a reference to the settings and its
    // callback captures this test, so it has to be destroyed before cleanup() runs, as the tests'
    // local variables are.
    std::unique_ptr<AppUpdater> updater(const QUrl &feed)
    {
        SoftwareUpdater::Configuration configuration;
        configuration.feed = feed;
        configuration.currentVersion = QStringLiteral("0.1.0");
        configuration.limits = HttpLimits{5000, 4096};
        // The clock stands still, so a test makes time pass by changing the stored time of the
        // last check instead.
        configuration.now = [] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); };
        return std::make_unique<AppUpdater>(configuration, *m_defaults,
                                            [this](const UpdateCheckResult &result) { m_presented.append(result); });
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(m_folder->filePath(QStringLiteral("settings.json")));
        m_presented.clear();
    }
    void cleanup()
    {
        // The settings go before the folder that contains their file.
        m_defaults.reset();
        m_folder.reset();
    }

    void flagsWithoutAFeed()
    {
        // An empty address means there is no feed; every flag then stays false even after start().
        auto checker = updater(QUrl());
        auto telemetry = AppTelemetry(*m_defaults, std::make_shared<test::FakeTelemetryBackend>());
        CheckForUpdatesButton button(*checker, telemetry);
        UpdatePreferences preferences(*checker);
        checker->start();
        QVERIFY(!checker->canCheckForUpdates());
        QVERIFY(!checker->automaticallyChecksForUpdates());
        QVERIFY(!checker->automaticallyDownloadsUpdates());
        QVERIFY(!checker->allowsAutomaticUpdates());
        QVERIFY(!button.isEnabled());
        QCOMPARE(button.text(), QStringLiteral("Check for Updates…"));
        QVERIFY(preferences.packageManagerNote());
        QCOMPARE(preferences.packageManagerNote()->text(),
                 QStringLiteral("Updates are installed with your system’s package manager."));
        // The note alone: no toggles that could never be used.
        QCOMPARE(preferences.automaticChecksToggle(), nullptr);
        QCOMPARE(preferences.automaticDownloadsToggle(), nullptr);
        // Searching the children proves that no check box exists at all, not merely that the
        // accessors return null.
        QVERIFY(preferences.findChildren<QCheckBox *>().isEmpty());
    }

    void flagsAndViewsWithAFeed()
    {
        m_defaults->setBool(SoftwareUpdater::kLastCheckKey, false); // of another type: no last check
        // With automatic checks off, start() launches none, so the button can be expected to be
        // enabled right afterwards.
        m_defaults->setBool(SoftwareUpdater::kAutomaticChecksKey, false);
        test::LoopbackHttpServer server;
        // The feed offers exactly the version the checker is configured with, so a check ends as
        // up to date.
        server.setAnswer(200, "{\"version\":\"0.1.0\"}");
        auto checker = updater(server.url(QStringLiteral("/feed")));
        auto backend = std::make_shared<test::FakeTelemetryBackend>();
        AppTelemetry telemetry(*m_defaults, backend);
        CheckForUpdatesButton button(*checker, telemetry);
        UpdatePreferences preferences(*checker);
        QCOMPARE(preferences.automaticChecksToggle()->text(), QStringLiteral("Automatically Check for Updates"));
        QCOMPARE(preferences.automaticDownloadsToggle()->text(),
                 QStringLiteral("Automatically Download and Install Updates"));
        QVERIFY(!preferences.packageManagerNote());

        // Before start no check can run.
        QVERIFY(!button.isEnabled());
        checker->start();
        QVERIFY(checker->canCheckForUpdates());
        QVERIFY(button.isEnabled());

        // The toggle writes through and shows what the updater holds; so does a change by anyone.
        QVERIFY(!preferences.automaticChecksToggle()->isChecked());
        QVERIFY(preferences.automaticChecksToggle()->isEnabled());
        // click() goes through the toggle's own signal path, so the next lines check the stored
        // setting and the checker's flag as a user's click would change them.
        preferences.automaticChecksToggle()->click();
        QCOMPARE(m_defaults->boolValue(SoftwareUpdater::kAutomaticChecksKey), std::optional<bool>(true));
        QVERIFY(checker->automaticallyChecksForUpdates());
        // Written behind the checker's back: both the flag and the toggle have to follow the
        // settings, not a copy of their own.
        m_defaults->setBool(SoftwareUpdater::kAutomaticChecksKey, false);
        QVERIFY(!checker->automaticallyChecksForUpdates());
        QVERIFY(!preferences.automaticChecksToggle()->isChecked());
        // Downloads are never allowed: the toggle is off and disabled, and a write is refused.
        QVERIFY(!preferences.automaticDownloadsToggle()->isEnabled());
        checker->setAutomaticallyDownloadsUpdates(true);
        QVERIFY(!preferences.automaticDownloadsToggle()->isChecked());

        // The check records the event (consent on, started) and shows its result, up to date.
        telemetry.start();
        // Drops whatever starting the telemetry recorded, leaving only the calls caused by the
        // click.
        backend->calls.clear();
        button.click();
        // The answer needs the event loop, which has not run since the click, so the check is
        // still under way and the button is disabled.
        QVERIFY(!button.isEnabled());
        QTRY_COMPARE(m_presented.size(), 1);
        // A check the user asked for shows its result even when there is nothing newer, unlike an
        // automatic one.
        QCOMPARE(m_presented.first().outcome, Outcome::upToDate);
        QVERIFY(button.isEnabled());
        QCOMPARE(backend->calls, QStringList({"send update_check_requested"}));

        // Without consent the check still runs.
        telemetry.setEnabled(false);
        backend->calls.clear();
        button.click();
        QTRY_COMPARE(m_presented.size(), 2);
        QCOMPARE(backend->calls, QStringList());
        // One request for each of the two clicks; starting the checker and switching the toggle
        // added none.
        QCOMPARE(server.requests().size(), 2);
    }

    void automaticChecksShowOnlyNewerVersions()
    {
        test::LoopbackHttpServer server;
        server.setAnswer(200, "{\"version\":\"0.1.0\"}");
        auto checker = updater(server.url(QStringLiteral("/feed")));
        // Nothing is stored in the fresh settings, so this also shows that automatic checks are on
        // by default.
        checker->start(); // the first automatic check runs at once
        QTRY_COMPARE(server.requests().size(), 1);
        // The server having seen the request does not mean the answer was handled. Waiting until a
        // new check is possible makes the following emptiness check meaningful.
        QTRY_VERIFY(checker->canCheckForUpdates());
        QVERIFY(m_presented.isEmpty());

        // A day later (the last check dated back), switched off and on: due at once.
        server.setAnswer(200, "{\"version\":\"0.2.0\"}");
        // 25 hours are 90000 seconds, so the last check is put at 1699910000 while the clock still
        // reads 1700000000.
        m_defaults->setDouble(SoftwareUpdater::kLastCheckKey, 1700000000.0 - 25 * 3600);
        checker->setAutomaticallyChecksForUpdates(false);
        checker->setAutomaticallyChecksForUpdates(true);
        QTRY_COMPARE(m_presented.size(), 1);
        QCOMPARE(m_presented.first().outcome, Outcome::updateAvailable);
        // The result is presented although nobody asked for it, and it is marked as such.
        QVERIFY(!m_presented.first().userInitiated);
    }

    void updateDialog()
    {
        UpdateFeedEntry entry{QVersionNumber(0, 2, 0), QStringLiteral("0.2.0"), QUrl("https://example.com/notes")};
        UpdateDialog dialog(entry, QStringLiteral("0.1.0"));
        QVERIFY(dialog.releaseNotesLink());
        QVERIFY(dialog.releaseNotesLink()->text().contains(QStringLiteral("href=\"https://example.com/notes\"")));
        QVERIFY(dialog.releaseNotesLink()->openExternalLinks());
        // Looks through all labels instead of a particular one, so the layout may change as long
        // as a single label names both versions.
        const auto labels = dialog.findChildren<QLabel *>();
        const bool namesBothVersions = std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
            return label->text().contains(QStringLiteral("0.2.0")) && label->text().contains(QStringLiteral("0.1.0"));
        });
        QVERIFY(namesBothVersions);

        // An entry with an empty address gets no release notes link.
        UpdateDialog withoutNotes({QVersionNumber(1), QStringLiteral("1"), QUrl()}, QStringLiteral("0.1.0"));
        QVERIFY(!withoutNotes.releaseNotesLink());

        // The feed's version text is shown as written, never as markup with a live link.
        UpdateDialog marked({QVersionNumber(1), test::markupName(), QUrl()}, QStringLiteral("0.1.0"));
        // The helper returns an empty string when the text is shown literally; otherwise its
        // result serves as the failure message.
        const QString wrong = test::literallyShown(&marked, test::markupName());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // ---- About ----

    void aboutLinks_data()
    {
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<bool>("notices");
        QTest::addColumn<QStringList>("titles");
        const QString terms = "https://lumetra.example/terms";
        const QString privacy = "https://lumetra.example/privacy";
        QTest::newRow("all three") << terms << privacy << true << QStringList{"Terms", "Privacy", "Acknowledgements"};
        QTest::newRow("without notices") << terms << privacy << false << QStringList{"Terms", "Privacy"};
        QTest::newRow("empty terms") << "" << privacy << true << QStringList{"Privacy", "Acknowledgements"};
        QTest::newRow("invalid privacy") << terms << "not an address" << false << QStringList{"Terms"};
        // Only web addresses become links: a script address and an FTP address are both dropped,
        // which leaves an empty list.
        QTest::newRow("other scheme") << "javascript:alert(1)"
                                      << "ftp://lumetra.example/p" << false << QStringList{};
        QTest::newRow("only notices") << ""
                                      << "" << true << QStringList{"Acknowledgements"};
    }
    void aboutLinks()
    {
        QFETCH(QString, terms);
        QFETCH(QString, privacy);
        QFETCH(bool, notices);
        QFETCH(QStringList, titles);
        // init() makes a new folder for each row, so the file exists only in rows that write it;
        // for the others the path leads nowhere and the notices link is left out.
        const QString noticesPath = m_folder->filePath(QStringLiteral("ThirdPartyNotices.txt"));
        if (notices) {
            QFile file(noticesPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("notices\n");
        }
        // The namespace is needed because the test slot of the same name hides the free function
        // inside this class.
        const QList<AboutLink> links = lumetra::aboutLinks(terms, privacy, noticesPath);
        QStringList shown;
        for (const AboutLink &link : links)
            shown << link.title;
        QCOMPARE(shown, titles);
        // The notices link comes after the web links and points to the local file.
        if (notices)
            QCOMPARE(links.last().url, QUrl::fromLocalFile(noticesPath));

        // One separator between neighbours, none before the first or after the last, none inside
        // a link.
        const QString html = aboutCreditsHtml(links);
        QCOMPARE(html.count(QStringLiteral("<a ")), links.size());
        // Three links need two separators and one needs none; qMax keeps an empty list at 0
        // instead of -1.
        QCOMPARE(html.count(QChar(0x00b7)), qMax(0, int(links.size()) - 1));
        QVERIFY(!html.startsWith(QStringLiteral("&nbsp;")));
        QVERIFY(!html.endsWith(QStringLiteral("&nbsp;")));
        // Splitting at the closing tags leaves at most the separator and then one opened link in
        // each piece. Whatever follows "<a " is therefore inside that link, where no separator may
        // appear.
        const QStringList pieces = html.split(QStringLiteral("</a>"));
        for (const QString &piece : pieces) {
            const qsizetype link = piece.indexOf(QStringLiteral("<a "));
            if (link >= 0)
                QVERIFY(!piece.mid(link).contains(QChar(0x00b7)));
        }

        AboutDialog dialog(links, QStringLiteral("0.1.0"));
        QCOMPARE(dialog.credits()->text(), html);
        // The dialog is never shown, so isVisible() would be false in any case. isVisibleTo()
        // tells whether the label would appear with the dialog, which it must not when there are
        // no links.
        QCOMPARE(dialog.credits()->isVisibleTo(&dialog), !links.isEmpty());
        QVERIFY(dialog.credits()->openExternalLinks());
        // The mask picks out the horizontal flag, so any vertical alignment is accepted.
        QCOMPARE(dialog.credits()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }

    void aboutPanelIsOneWindow()
    {
        AboutDialog *first = showAboutPanel();
        QVERIFY(first->isVisible());
        QCOMPARE(showAboutPanel(), first);
        // The pointer must not be used after this, since closing destroys the dialog.
        first->close(); // deleted on close
        QTRY_VERIFY(showAboutPanel() != nullptr);
        showAboutPanel()->close();
    }
};

QTEST_MAIN(TestUpdatesAndAbout)
#include "tst_updatesandabout.moc"
