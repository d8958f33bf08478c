// The Support page offscreen, over a fake desktop hand-off (its mail-program lookup injected) and a
// fake clipboard: the support e-mail's address decoded back, the details and their parts, the
// addresses of the build checked, the rows present for the addresses set, the chain from the draft
// to the web page or the message, and the copy.
#include "app/settings/SettingsResetButton.h"
#include "app/settings/SupportDetails.h"
#include "app/settings/SupportPage.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/SettingsSection.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/FakeClipboardProvider.h"
#include "support/FakeDesktopHandoff.h"
#include "support/TestClock.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <thread>

using namespace lumetra;

namespace {

using Outcome = SupportPage::ContactOutcome;

const QString kEmail = QStringLiteral("support@lumetra.example");
const QUrl kWebsite(QStringLiteral("https://lumetra.example/support"));

SystemFacts someFacts()
{
    // The values fill the struct by position: version, build, system name, kernel, session, then
    // the architecture built for and the one running. The last two are equal here, so the text
    // names the architecture once.
    return {QStringLiteral("1.2.3"),
            QStringLiteral("v1.2.3-4-g1a2b3c"),
            QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
            QStringLiteral("6.1.0-18-amd64"),
            QStringLiteral("X11"),
            QStringLiteral("x86_64"),
            QStringLiteral("x86_64")};
}

// The query of a mailto address as its items, each value decoded on its own.
QList<std::pair<QString, QString>> queryItems(const QUrl &url)
{
    QList<std::pair<QString, QString>> items;
    // Split while still encoded: an & or = that belongs to a value is %26 or %3D at this stage and
    // so cannot be taken for a delimiter.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // Only the first equals sign separates, and each item is expected to have one.
        // "body=a%3Db" splits at 4 into body and a%3Db, which decodes to a=b. A plus sign stays a
        // plus sign, as fromPercentEncoding() does not turn it into a space.
        items.append({item.left(equals), QUrl::fromPercentEncoding(item.mid(equals + 1).toLatin1())});
    }
    return items;
}

// Expects text with bare \n only; a \r\n would come out as \r\r\n, so callers reduce those first.
QString crlf(QString text)
{
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

struct SupportFixture {
    ~SupportFixture()
    {
        // The page goes first, as it was given the address of the pools. Waiting for both pools
        // next makes sure no task of theirs still uses the fakes when the members are destroyed,
        // and the posted events are delivered last, after the tasks that may have posted them.
        page.reset();
        pools.waits.waitForDone();
        pools.data.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // Makes the page from the contact as given, without going through Contact::checked(), and
    // keeps ownership: the returned pointer is valid until the next call or until the fixture
    // resets the page.
    SupportPage *open(const QString &email, const QUrl &website)
    {
        // The test clock goes in here, so the time of the copy's confirmation passes only when a
        // test advances it.
        page = std::make_unique<SupportPage>(SupportPage::Services{desktop, clipboard, &pools, {}, clock},
                                             SupportPage::Contact{email, website}, SupportDetails::from(someFacts()));
        return page.get();
    }
    WorkerPools pools;
    std::shared_ptr<test::TestClock> clock = std::make_shared<test::TestClock>();
    std::shared_ptr<test::FakeDesktopHandoff> desktop = std::make_shared<test::FakeDesktopHandoff>();
    std::shared_ptr<test::FakeClipboardProvider> clipboard = std::make_shared<test::FakeClipboardProvider>();
    std::unique_ptr<SupportPage> page;
};

} // namespace

class TestSupportPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The draft's address decoded back: the subject, then the body with CRLF line ends throughout,
    // the details' own line ends included, and every character of the details as it was.
    void emailAddressDecodesBack_data()
    {
        QTest::addColumn<QString>("details");
        QTest::newRow("the details") << SupportDetails::from(someFacts()).text();
        // Each of these characters means something in a query or can begin an escape, so one left
        // unencoded could change the body or cut it short.
        QTest::newRow("delimiters") << QStringLiteral("a+b & c=d #e ?f %20 %");
        QTest::newRow("line ends") << QStringLiteral("one\ntwo\r\nthree\n");
        QTest::newRow("non-ASCII") << QStringLiteral("Ünïcødé — 日本語 🙂");
        QTest::newRow("empty") << QString();
    }
    void emailAddressDecodesBack()
    {
        QFETCH(QString, details);
        const QUrl url = supportEmailURL(kEmail, details);
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), kEmail);
        // An unencoded # in the details would begin a fragment and cut off the rest of the body.
        QVERIFY(!url.hasFragment());
        // Some programs read a plus sign in a query as a space, so it has to be written %2B.
        const QString encoded = url.toString(QUrl::FullyEncoded);
        // Nothing a mail program could read as a space, a delimiter or a line end of its own.
        QVERIFY2(!encoded.contains(QLatin1Char('+')) && !encoded.contains(QLatin1Char('#')) &&
                     !encoded.contains(QLatin1Char(' ')) && !encoded.contains(QLatin1Char('\n')),
                 qPrintable(encoded));
        const QList<std::pair<QString, QString>> items = queryItems(url);
        // Exactly two, so an & inside the details has not opened a third field.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).first, QStringLiteral("subject"));
        QCOMPARE(items.at(0).second, QStringLiteral("Lumetra support"));
        QCOMPARE(items.at(1).first, QStringLiteral("body"));
        QString expectedDetails = details;
        // Pairs become bare line feeds before crlf() makes all of them pairs: one\ntwo\r\nthree\n
        // turns into one\ntwo\nthree\n and then into one\r\ntwo\r\nthree\r\n. Without this step
        // the second line end would be expected as \r\r\n.
        expectedDetails.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QCOMPARE(items.at(1).second,
                 crlf(QStringLiteral("What happened?\n\n\nWhat did you expect?\n\n\nSteps to reproduce:\n\n\n") +
                      expectedDetails));
        // The platform's own reading agrees.
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), items.at(1).second);
    }

    // Each row joins a case for the e-mail address with one for the website. The two are checked
    // independently, and from "no at" on the row's name describes the e-mail address only.
    void addressesOfTheBuild_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("checkedEmail");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QUrl>("checkedWebsite");
        QTest::newRow("both") << kEmail << kEmail << kWebsite.toString() << kWebsite;
        // The white space around is dropped, the line end too, while the plus sign inside the
        // address is kept.
        QTest::newRow("spaces around") << QStringLiteral(" help+app@mail.lumetra.example\n")
                                       << QStringLiteral("help+app@mail.lumetra.example")
                                       << QStringLiteral("  https://lumetra.example/support ") << kWebsite;
        QTest::newRow("empty") << QString() << QString() << QString() << QUrl();
        // Of the web addresses in this table only https ones with a host are taken: http, ftp and
        // javascript give an empty address, as do a missing host and a missing scheme.
        QTest::newRow("no at") << QStringLiteral("support.lumetra.example") << QString()
                               << QStringLiteral("http://lumetra.example/support") << QUrl();
        // Let through, the ? would start the draft's query early and let the address add fields
        // such as cc.
        QTest::newRow("a query in the address") << QStringLiteral("support@lumetra.example?cc=other@example.org")
                                                << QString() << QStringLiteral("javascript:alert(1)") << QUrl();
        QTest::newRow("a second field") << QStringLiteral("support@lumetra.example&body=x") << QString()
                                        << QStringLiteral("https://") << QUrl();
        QTest::newRow("a space inside") << QStringLiteral("sup port@lumetra.example") << QString()
                                        << QStringLiteral("ftp://lumetra.example/support") << QUrl();
        QTest::newRow("a host without a dot")
            << QStringLiteral("support@localhost") << QString() << QStringLiteral("lumetra.example/support") << QUrl();
    }
    void addressesOfTheBuild()
    {
        QFETCH(QString, email);
        QFETCH(QString, checkedEmail);
        QFETCH(QString, website);
        QFETCH(QUrl, checkedWebsite);
        QCOMPARE(checkedSupportEmail(email), checkedEmail);
        QCOMPARE(checkedSupportWebsite(website), checkedWebsite);
        // Runs both checks together; a refused address becomes empty, and the page leaves out the
        // row of an empty address.
        const SupportPage::Contact contact = SupportPage::Contact::checked(email, website);
        QCOMPARE(contact.email, checkedEmail);
        QCOMPARE(contact.website, checkedWebsite);
        // An address that is not one gives no draft at all.
        QCOMPARE(supportEmailURL(email, QStringLiteral("details")).isEmpty(), checkedEmail.isEmpty());
    }

    void detailsText()
    {
        const SupportDetails details = SupportDetails::from(someFacts());
        QCOMPARE(details.text(), QStringLiteral("Lumetra: 1.2.3 (v1.2.3-4-g1a2b3c)\n"
                                                "System: Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, X11\n"
                                                "Architecture: x86_64"));
        // A missing build is unknown in the row and in the copy.
        SystemFacts facts = someFacts();
        facts.appBuild.clear();
        const SupportDetails unknownBuild = SupportDetails::from(facts);
        QCOMPARE(unknownBuild.versionText(), QStringLiteral("1.2.3 (Unknown)"));
        QVERIFY(unknownBuild.text().startsWith(QStringLiteral("Lumetra: 1.2.3 (Unknown)\n")));
        SupportFixture fixture;
        // A page of its own beside the fixture's, made without contact addresses; declared after
        // the fixture, it is destroyed before the pools it points to.
        SupportPage page({fixture.desktop, fixture.clipboard, &fixture.pools, {}}, {}, unknownBuild);
        QCOMPARE(page.detailValues().at(0)->text(), QStringLiteral("1.2.3 (Unknown)"));
        page.copyDetails();
        // The write need not be done when the call returns, so it has to be waited for.
        QTRY_COMPARE(fixture.clipboard->writes().size(), 1);
        QCOMPARE(QString::fromUtf8(fixture.clipboard->writes().at(0).at(0).representations.at(0).data),
                 unknownBuild.text());
    }

    // The machine is named only when it is known and differs from the build: i386 on x86_64, but
    // plain arm64 when the machine is unknown. An unknown build still has the machine named after
    // it, and with both unknown the word stands once.
    void architecture_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("expected");
        QTest::newRow("equal") << QStringLiteral("x86_64") << QStringLiteral("x86_64") << QStringLiteral("x86_64");
        QTest::newRow("differing") << QStringLiteral("i386") << QStringLiteral("x86_64")
                                   << QStringLiteral("i386 on x86_64");
        QTest::newRow("machine unknown") << QStringLiteral("arm64") << QString() << QStringLiteral("arm64");
        QTest::newRow("build unknown") << QString() << QStringLiteral("x86_64") << QStringLiteral("Unknown on x86_64");
        QTest::newRow("both unknown") << QString() << QString() << QStringLiteral("Unknown");
    }
    void architecture()
    {
        QFETCH(QString, built);
        QFETCH(QString, running);
        QFETCH(QString, expected);
        SystemFacts facts = someFacts();
        facts.buildArchitecture = built;
        facts.currentArchitecture = running;
        const SupportDetails details = SupportDetails::from(facts);
        QCOMPARE(details.architecture, expected);
        QVERIFY(details.text().endsWith(QStringLiteral("\nArchitecture: ") + expected));
    }

    // Either sign is enough for Wayland: the session type wayland, or a WAYLAND_DISPLAY that is
    // set, even when the type says tty. With neither, the answer is X11.
    void session_data()
    {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QString>("expected");
        QTest::newRow("x11") << QByteArray("x11") << QByteArray() << QStringLiteral("X11");
        QTest::newRow("nothing said") << QByteArray() << QByteArray() << QStringLiteral("X11");
        QTest::newRow("wayland") << QByteArray("wayland") << QByteArray() << QStringLiteral("Wayland (XWayland)");
        QTest::newRow("a Wayland display")
            << QByteArray("tty") << QByteArray("wayland-0") << QStringLiteral("Wayland (XWayland)");
    }
    void session()
    {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QString, expected);
        const QByteArray savedType = qgetenv("XDG_SESSION_TYPE");
        const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", sessionType);
        qputenv("WAYLAND_DISPLAY", waylandDisplay);
        // Read into a variable and compared only after the saved values are back: a failing
        // QCOMPARE returns at once and would leave the changed environment to the tests that
        // follow.
        const QString name = SystemFacts::sessionName();
        qputenv("XDG_SESSION_TYPE", savedType);
        qputenv("WAYLAND_DISPLAY", savedDisplay);
        QCOMPARE(name, expected);
    }

    // The process's details: made once, whichever threads ask first, from this system.
    void processDetailsAreMadeOnce()
    {
        // One slot for each thread. The vector does not change its size while they run, and each
        // thread writes only its own slot, so no lock is needed.
        std::vector<const SupportDetails *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = &SupportDetails::process(); });
        for (std::thread &thread : threads)
            thread.join();
        // Compares addresses, not contents: two equal objects made by racing threads would fail.
        for (const SupportDetails *details : seen)
            QCOMPARE(details, &SupportDetails::process());
        const SupportDetails &details = SupportDetails::process();
        QCOMPARE(details, SupportDetails::from(SystemFacts::current()));
        // Only the start is fixed, since the session at the end depends on where the test runs.
        QVERIFY(details.system.startsWith(QSysInfo::prettyProductName() + QStringLiteral(", kernel ") +
                                          QSysInfo::kernelVersion() + QStringLiteral(", ")));
        QVERIFY(!details.appVersion.isEmpty());
    }

    // Rows for exactly the addresses set; a section without rows is not there, header included.
    void rowsFollowTheAddresses_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QUrl>("website");
        QTest::newRow("both") << kEmail << kWebsite;
        QTest::newRow("only the e-mail") << kEmail << QUrl();
        QTest::newRow("only the website") << QString() << kWebsite;
        QTest::newRow("neither") << QString() << QUrl();
    }
    void rowsFollowTheAddresses()
    {
        QFETCH(QString, email);
        QFETCH(QUrl, website);
        SupportFixture fixture;
        SupportPage *page = fixture.open(email, website);
        QCOMPARE(page->contactButton() != nullptr, !email.isEmpty());
        QCOMPARE(page->websiteButton() != nullptr, !website.isEmpty());
        const QList<SettingsSection *> sections = page->form()->sections();
        const bool hasContact = !email.isEmpty() || !website.isEmpty();
        // The details section is there in every row of the table; the contact section is added
        // only when at least one address is set.
        QCOMPARE(sections.size(), hasContact ? 2 : 1);
        if (hasContact) {
            SettingsSection *contact = sections.first();
            QCOMPARE(contact->headerLabel(), nullptr);
            QCOMPARE(contact->rowCount(), int(!email.isEmpty()) + int(!website.isEmpty()));
            // The footer speaks of the draft, so it comes with the e-mail address and not with the
            // website alone.
            QCOMPARE(contact->footerLabel() != nullptr, !email.isEmpty());
            if (contact->footerLabel())
                QCOMPARE(contact->footerLabel()->text(),
                         QStringLiteral("Contact Support opens an email draft with your app version, system "
                                        "version, and architecture. You review and send it."));
        }
        if (page->contactButton())
            QCOMPARE(page->contactButton()->text(), QStringLiteral("Contact Support\u2026"));
        if (page->websiteButton())
            QCOMPARE(page->websiteButton()->text(), QStringLiteral("Support Website"));
        SettingsSection *details = sections.last();
        QCOMPARE(details->headerLabel()->text(), QStringLiteral("System Details"));
        QCOMPARE(details->rowCount(), 3);
        QStringList values;
        for (QLabel *value : page->detailValues()) {
            values.append(value->text());
            QVERIFY(value->textInteractionFlags() & Qt::TextSelectableByMouse);
            QCOMPARE(value->buddy(), nullptr);
        }
        QCOMPARE(values, (QStringList{"1.2.3 (v1.2.3-4-g1a2b3c)",
                                      "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, X11", "x86_64"}));
        QCOMPARE(page->copyButton()->text(), QStringLiteral("Copy Details"));
        // No reset on this page.
        QCOMPARE(page->findChild<SettingsResetButton *>(), nullptr);
    }

    // Contact Support: the draft only when a mail program takes it and opens it; else the web page
    // when there is one, else the message that names the address.
    void contactChain_data()
    {
        QTest::addColumn<bool>("mailProgram");
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<QUrl>("website");
        QTest::addColumn<Outcome>("outcome");
        // The outcome names what the chain ended with. In the rows without a mail program
        // openFails stays false, because no draft is tried that could fail.
        QTest::newRow("draft") << true << false << kWebsite << Outcome::draft;
        QTest::newRow("no mail program, website") << false << false << kWebsite << Outcome::website;
        QTest::newRow("failing open, website") << true << true << kWebsite << Outcome::website;
        QTest::newRow("no mail program, no website") << false << false << QUrl() << Outcome::message;
        QTest::newRow("failing open, no website") << true << true << QUrl() << Outcome::message;
    }
    void contactChain()
    {
        QFETCH(bool, mailProgram);
        QFETCH(bool, openFails);
        QFETCH(QUrl, website);
        QFETCH(Outcome, outcome);
        SupportFixture fixture;
        // Injected, so the result does not depend on the mail program of the machine that runs the
        // test.
        fixture.desktop->setMailHandlerLookup([mailProgram] { return mailProgram; });
        if (openFails)
            fixture.desktop->setFailure(DesktopHandoffError::Case::failed);
        SupportPage *page = fixture.open(kEmail, website);
        page->show();
        QSignalSpy finished(page, &SupportPage::contactFinished);
        page->contactButton()->click();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), outcome);
        // One lookup for the click, also when the draft then fails to open.
        QCOMPARE(fixture.desktop->mailHandlerLookups(), 1);

        const QUrl draft = supportEmailURL(kEmail, page->details().text());
        // The attempts in their order: a failing open with a website gives the draft, then the
        // website; without a mail program the draft is missing from the list. When the message is
        // the outcome, no website is opened.
        QList<QUrl> attempts;
        if (mailProgram)
            attempts.append(draft);
        if (outcome == Outcome::website)
            attempts.append(website);
        QCOMPARE(fixture.desktop->openAttempts(), attempts);
        QCOMPARE(fixture.desktop->mails().size(), 0);
        if (outcome == Outcome::message) {
            QTRY_VERIFY(page->message());
            QCOMPARE(page->message()->text(), QStringLiteral("No email program is set up. Write to %1.").arg(kEmail));
            QVERIFY(page->message()->textInteractionFlags() & Qt::TextSelectableByMouse);
            // Accepting closes the message, after which the page must stop reporting it; the wait
            // allows for a deletion left to the event loop.
            page->message()->accept();
            QTRY_VERIFY(!page->message());
        } else {
            QCOMPARE(page->message(), nullptr);
        }
    }

    // Without an e-mail address there is no row; asked anyway, the chain goes to the web page.
    void noAddressNoDraft()
    {
        SupportFixture fixture;
        SupportPage *page = fixture.open(QString(), kWebsite);
        QSignalSpy finished(page, &SupportPage::contactFinished);
        page->composeSupportEmail();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Outcome>(), Outcome::website);
        // With no address to write to, the mail program is not even looked up.
        QCOMPARE(fixture.desktop->mailHandlerLookups(), 0);
        QCOMPARE(fixture.desktop->openAttempts(), QList<QUrl>{kWebsite});
    }

    void websiteButton()
    {
        SupportFixture fixture;
        // The open is made to fail, yet the page still reports its end and shows no message.
        fixture.desktop->setFailure(DesktopHandoffError::Case::unavailable);
        SupportPage *page = fixture.open(kEmail, kWebsite);
        QSignalSpy finished(page, &SupportPage::websiteOpenFinished);
        page->websiteButton()->click();
        // A failure is ignored.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(fixture.desktop->openAttempts(), QList<QUrl>{kWebsite});
        QCOMPARE(page->message(), nullptr);
    }

    // One item of one plain text, no markers; a failed write shows nothing.
    void copyDetails()
    {
        SupportFixture fixture;
        SupportPage *page = fixture.open(kEmail, kWebsite);
        QSignalSpy finished(page, &SupportPage::copyFinished);
        page->copyButton()->click();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QList<QList<ClipboardWriteItem>> writes = fixture.clipboard->writes();
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.at(0).size(), 1);
        QCOMPARE(writes.at(0).at(0).representations,
                 (QList<ClipboardWriteItem::Representation>{{kPlainTextType, page->details().text().toUtf8()}}));
        // The button confirms the copy, then reads as before once its time on the clock is up.
        QCOMPARE(page->copyButton()->text(), QStringLiteral("Copied"));
        QCOMPARE(fixture.clock->armedTimers(), 1);
        // Stops one millisecond short of the end. The events are then processed, so that a label
        // restored too early would show before the check.
        fixture.clock->advance(SupportPage::copiedConfirmation - std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        QCOMPARE(page->copyButton()->text(), QStringLiteral("Copied"));
        // The last millisecond makes the timer due; the label may change only in the event loop,
        // so it is waited for.
        fixture.clock->advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(page->copyButton()->text(), QStringLiteral("Copy Details"));

        fixture.clipboard->failWrites = true;
        page->copyButton()->click();
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toBool(), false);
        QCOMPARE(page->message(), nullptr);
        // A failed copy confirms nothing.
        QCOMPARE(page->copyButton()->text(), QStringLiteral("Copy Details"));
        // The first copy's timer has already fired, so none armed means the failed copy started
        // none.
        QCOMPARE(fixture.clock->armedTimers(), 0);
    }

    // Leaving the page does not stop the draft: the open still happens.
    void theDraftOutlivesThePage()
    {
        SupportFixture fixture;
        SupportPage *page = fixture.open(kEmail, kWebsite);
        page->composeSupportEmail();
        // Destroys the page before the event loop has run again, so the chain cannot depend on the
        // page to reach its open. The desktop hand-off is shared, and the fixture still holds it.
        fixture.page.reset();
        QTRY_COMPARE(fixture.desktop->opened().size(), 1);
        QCOMPARE(fixture.desktop->opened().at(0).scheme(), QStringLiteral("mailto"));
    }
};

QTEST_MAIN(TestSupportPage)
#include "tst_supportpage.moc"
