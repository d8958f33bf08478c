// test-labels: gui session-services
// The system prompt's fingerprint cue: over the fake fingerprint daemon on the test run's private
// bus and PAM with a private configuration, a match, no match, "Use Password…" followed by a
// password, and Cancel; then the cue's dialog and its buttons, alone and in a whole evaluation.
#include "app/access/DialogFingerprintPrompt.h"
#include "app/access/FingerprintCueDialog.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/PamAuthenticator.h"
#include "platform/support/Errors.h"
#include "support/FakeFingerprintPrompt.h"
#include "support/FakeFprintd.h"
#include "support/FakePasswordPrompt.h"
#include "support/PamServices.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

using namespace lumetra;
using test::FakeFingerprintPrompt;
using test::FakeFprintd;
using test::FakePasswordPrompt;
using Choice = FingerprintPrompt::Choice;

namespace {

// What authenticate() ended with: "verified", "failed", "unavailable" or "cancelled".
QString runAuthentication(ItemAuthenticationRequest &request, std::stop_token stop = {})
{
    // Runs on a worker in these tests, so the outcome travels back as a string through the future.
    // An exception of another type is not translated: std::async stores it and get() throws it
    // again in the test.
    try {
        authenticate(request, stop);
        return QStringLiteral("verified");
    } catch (const OperationCancelled &) {
        return QStringLiteral("cancelled");
    } catch (const ItemAuthenticationError &error) {
        return error.kind() == ItemAuthenticationError::Case::failed ? QStringLiteral("failed")
                                                                     : QStringLiteral("unavailable");
    }
}

bool isReady(const std::future<QString> &future)
{
    // A wait of zero seconds only polls, which lets the QTRY macros keep the event loop running
    // between two looks.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

FingerprintCueDialog *openCue()
{
    // Looks at widgets, so it may only be called on the GUI thread. Hidden dialogs are passed
    // over, which makes null mean "no cue on screen" even while a closed dialog still exists.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<FingerprintCueDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Collects the cue's replies, which may arrive on any thread.
struct Replies {
    std::mutex mutex;
    QList<int> choices;
    FingerprintPrompt::Reply reply()
    {
        // The callback holds a plain pointer to this object, so the object has to outlive every
        // prompt that may still reply.
        return [this](Choice choice) {
            std::lock_guard lock(mutex);
            choices.append(int(choice));
        };
    }
    QList<int> taken()
    {
        // Returns a copy made under the lock, so the comparison in the test does not race with a
        // late reply.
        std::lock_guard lock(mutex);
        return choices;
    }
};

} // namespace

class TestFingerprintCue : public QObject {
    Q_OBJECT

    test::PamServices m_pam;

    // Joins the private PAM service, the password prompt and the cue in one context. The service
    // decides how a password ends: test-permit accepts it, test-deny refuses it.
    std::shared_ptr<AuthenticationContext> makeContext(const QString &service, std::shared_ptr<PasswordPrompt> password,
                                                       std::shared_ptr<FingerprintPrompt> cue) const
    {
        AuthenticationSettings settings = m_pam.settings(service, std::move(password));
        settings.fingerprintPrompt = std::move(cue);
        return std::make_shared<AuthenticationContext>(settings);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_pam.isValid()); }

    // `choice` is what the user picks once the scan runs ("-" for nothing); `passwordAsks` how
    // often the password was asked for.
    void outcomes_data()
    {
        QTest::addColumn<FakeFprintd::Scan>("scan");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("passwordAsks");
        // The service refuses passwords, so "verified" can only have come from the reader.
        QTest::newRow("match") << FakeFprintd::Scan::match << "-"
                               << "test-deny"
                               << "verified" << 0;
        // The reverse of the row above: the service would accept a password, so "failed" shows
        // that a finger that does not match is not followed by a password check.
        QTest::newRow("no match") << FakeFprintd::Scan::noMatch << "-"
                                  << "test-permit"
                                  << "failed" << 0;
        // A scan that never ends keeps the reader waiting until the choice arrives, so the choice
        // alone decides how the row goes on.
        QTest::newRow("use password, then a good one") << FakeFprintd::Scan::never << "usePassword"
                                                       << "test-permit"
                                                       << "verified" << 1;
        QTest::newRow("use password, then a wrong one") << FakeFprintd::Scan::never << "usePassword"
                                                        << "test-deny"
                                                        << "failed" << 1;
        // The service would accept a password here, yet no one is asked: Cancel ends the whole
        // evaluation and not just the scan.
        QTest::newRow("cancel") << FakeFprintd::Scan::never << "cancel"
                                << "test-permit"
                                << "cancelled" << 0;
    }
    void outcomes()
    {
        QFETCH(FakeFprintd::Scan, scan);
        QFETCH(QString, choice);
        QFETCH(QString, service);
        QFETCH(QString, expected);
        QFETCH(int, passwordAsks);

        FakeFprintd daemon({.scan = scan});
        QVERIFY(daemon.start());
        auto password = std::make_shared<FakePasswordPrompt>(FakePasswordPrompt::Behaviour::answer);
        auto cue = std::make_shared<FakeFingerprintPrompt>();
        ItemAuthenticationRequest request(ItemAuthenticationRequest::Method::system,
                                          makeContext(service, password, cue));
        QVERIFY(request.canAuthenticate());
        // Evaluates on a worker while this thread keeps its event loop free. The lambda refers to
        // `request`, which is declared earlier and so outlives the future; the destructor of a
        // future from std::async waits for the worker.
        std::future<QString> result = std::async(std::launch::async, [&] { return runAuthentication(request); });

        if (choice != QLatin1String("-")) {
            // The choice must meet a running scan. Made any earlier, it could come before the cue
            // has been shown.
            QTRY_VERIFY_WITH_TIMEOUT(daemon.calls().contains(QStringLiteral("VerifyStart")), 20000);
            QVERIFY(cue->choose(choice == QLatin1String("usePassword") ? Choice::usePassword : Choice::cancel));
        }
        QTRY_VERIFY_WITH_TIMEOUT(isReady(result), 20000);
        QCOMPARE(result.get(), expected);
        // The cue appears once per evaluation, also when the password follows it.
        QCOMPARE(cue->showCount(), 1);
        QCOMPARE(cue->lastReason(), itemAuthenticationReason());
        QVERIFY(!cue->isOpen());
        QCOMPARE(password->askCount(), passwordAsks);
        // The reader is always handed back.
        QCOMPARE(daemon.calls().mid(daemon.calls().size() - 2),
                 (QStringList{QStringLiteral("VerifyStop"), QStringLiteral("Release")}));
    }

    // Invalidating the request while the reader waits ends the scan and closes the cue.
    void invalidatedWhileWaiting()
    {
        FakeFprintd daemon({.scan = FakeFprintd::Scan::never});
        QVERIFY(daemon.start());
        auto password = std::make_shared<FakePasswordPrompt>(FakePasswordPrompt::Behaviour::answer);
        auto cue = std::make_shared<FakeFingerprintPrompt>();
        ItemAuthenticationRequest request(ItemAuthenticationRequest::Method::system,
                                          makeContext(QStringLiteral("test-permit"), password, cue));
        std::future<QString> result = std::async(std::launch::async, [&] { return runAuthentication(request); });
        QTRY_VERIFY_WITH_TIMEOUT(daemon.calls().contains(QStringLiteral("VerifyStart")), 20000);
        // Shows that the cue was open before the request is invalidated; otherwise the check that
        // it is closed afterwards would prove nothing.
        QVERIFY(cue->isOpen());
        // Called on this thread while the worker is still inside authenticate(), which then has to
        // return by itself.
        request.invalidate();
        QTRY_VERIFY_WITH_TIMEOUT(isReady(result), 20000);
        QCOMPARE(result.get(), QStringLiteral("cancelled"));
        QVERIFY(!cue->isOpen());
        // An invalidated scan must not fall back to the password, although the service would
        // accept one.
        QCOMPARE(password->askCount(), 0);
        // A late choice changes nothing.
        QVERIFY(!cue->choose(Choice::usePassword));
    }

    // The embedded method has its own view: the cue is for the system prompt only.
    void embeddedShowsNoCue()
    {
        FakeFprintd daemon({.scan = FakeFprintd::Scan::match});
        QVERIFY(daemon.start());
        auto cue = std::make_shared<FakeFingerprintPrompt>();
        // No password prompt is given, so the matching finger is the only way to "verified".
        ItemAuthenticationRequest request(ItemAuthenticationRequest::Method::embedded,
                                          makeContext(QStringLiteral("test-permit"), nullptr, cue));
        std::future<QString> result = std::async(std::launch::async, [&] { return runAuthentication(request); });
        QTRY_VERIFY_WITH_TIMEOUT(isReady(result), 20000);
        QCOMPARE(result.get(), QStringLiteral("verified"));
        QCOMPARE(cue->showCount(), 0);
    }

    void dialogButtons_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("expected");
        // The row's name is the label on the button, while `press` tells dialogButtons() what to
        // operate.
        QTest::newRow("Use Password…") << "usePassword" << int(Choice::usePassword);
        QTest::newRow("Cancel") << "cancel" << int(Choice::cancel);
        QTest::newRow("Escape") << "escape" << int(Choice::cancel);
    }
    void dialogButtons()
    {
        QFETCH(QString, press);
        QFETCH(int, expected);
        DialogFingerprintPrompt prompt;
        Replies replies;
        // Shown from a worker, as the evaluation does.
        std::thread shower([&] { prompt.show(QStringLiteral("Access your secure item."), replies.reply()); });
        // Joining before the event loop runs again means that show() must not wait for the GUI
        // thread, or both would hang here.
        shower.join();
        // The event loop runs inside this macro, and that is what brings the dialog up.
        QTRY_VERIFY(openCue());
        FingerprintCueDialog *dialog = openCue();
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        // Compares the whole list, so the reason has to come first, the instruction second, and no
        // further label may exist.
        QCOMPARE(texts, (QStringList{QStringLiteral("Access your secure item."),
                                     QStringLiteral("Touch the fingerprint reader.")}));
        QCOMPARE(dialog->usePasswordButton()->text(), QStringLiteral("Use Password…"));

        if (press == QLatin1String("usePassword"))
            QTest::mouseClick(dialog->usePasswordButton(), Qt::LeftButton);
        else if (press == QLatin1String("cancel"))
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        // The list must hold exactly one entry, so a dialog that replied twice for one press would
        // fail.
        QTRY_COMPARE(replies.taken(), QList<int>{expected});
        QTRY_VERIFY(!openCue());
    }

    // The scan ended: the caller closes the cue from its thread and no choice is replied.
    void closedByTheCaller()
    {
        DialogFingerprintPrompt prompt;
        Replies replies;
        // This time show() is called on the GUI thread itself, and the returned function closes
        // the cue from another one.
        const FingerprintPrompt::Close close = prompt.show(QStringLiteral("Access your secure item."), replies.reply());
        QTRY_VERIFY(openCue());
        std::thread closer([&] { close(); });
        closer.join();
        QTRY_VERIFY(!openCue());
        // Delivers whatever is still queued, so that a reply posted while closing would be in the
        // list before it is checked.
        QCoreApplication::sendPostedEvents();
        QVERIFY(replies.taken().isEmpty());
        close(); // harmless afterwards

        // Closed before it was shown: it never appears.
        const FingerprintPrompt::Close early = prompt.show(QStringLiteral("Access your secure item."), replies.reply());
        // No event loop has run since show(), so the close overtakes the dialog. The events sent
        // next must not bring it up after all.
        early();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!openCue());
        QVERIFY(replies.taken().isEmpty());
    }

    // The dialog in a whole evaluation: the reader waits, the user takes the password.
    void dialogInAnEvaluation()
    {
        FakeFprintd daemon({.scan = FakeFprintd::Scan::never});
        QVERIFY(daemon.start());
        auto password = std::make_shared<FakePasswordPrompt>(FakePasswordPrompt::Behaviour::answer);
        // The real dialog takes the place of the fake cue, so the click below passes through the
        // dialog, the prompt and the evaluation together.
        ItemAuthenticationRequest request(
            ItemAuthenticationRequest::Method::system,
            makeContext(QStringLiteral("test-permit"), password, std::make_shared<DialogFingerprintPrompt>()));
        std::future<QString> result = std::async(std::launch::async, [&] { return runAuthentication(request); });
        QTRY_VERIFY_WITH_TIMEOUT(openCue(), 20000);
        // Waits for the scan as well as the dialog, because the click is meant to interrupt a
        // reader that is already waiting.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.calls().contains(QStringLiteral("VerifyStart")), 20000);
        QTest::mouseClick(openCue()->usePasswordButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(isReady(result), 20000);
        QCOMPARE(result.get(), QStringLiteral("verified"));
        // One password request and a service that accepts it explain the "verified": the reader
        // never answers in this test.
        QCOMPARE(password->askCount(), 1);
        QTRY_VERIFY(!openCue());
    }
};

QTEST_MAIN(TestFingerprintCue)
#include "tst_fingerprintcue.moc"
