// test-labels: session-services
// The item authentication request over real PAM (a private configuration folder with permitting and
// denying services) and over a fake fingerprint daemon on the test run's private session bus.
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/auth/PamAuthenticator.h"
#include "platform/support/Errors.h"
#include "support/FakeFprintd.h"
#include "support/FakePasswordPrompt.h"
#include "support/PamServices.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <thread>

using namespace lumetra;
using lumetra::test::FakeFprintd;
using lumetra::test::FakePasswordPrompt;

namespace {

// The four ways a request can end, as plain values. Exceptions could not be put in a test table;
// these can be compared with an expected column.
enum class Outcome { verified, failed, unavailable, cancelled };

using Method = ItemAuthenticationRequest::Method;
using Behaviour = FakePasswordPrompt::Behaviour;

} // namespace

// Lets the enum travel through QTest columns. The macro specialises a template and has to stand at
// global scope, which is why the unnamed namespace is closed and opened again around it.
Q_DECLARE_METATYPE(Outcome)

namespace {

// What authenticate() ended with, run on a worker thread as the application does.
Outcome runAuthentication(ItemAuthenticationRequest &request, std::stop_token stop = {})
{
    // authenticate() reports success by returning and everything else by throwing. Anything other
    // than these two exception types is not translated and comes out of the future's get()
    // instead.
    try {
        authenticate(request, stop);
        return Outcome::verified;
    } catch (const OperationCancelled &) {
        return Outcome::cancelled;
    } catch (const ItemAuthenticationError &error) {
        // Only the failed case maps to failed. Every other kind counts as unavailable.
        return error.kind() == ItemAuthenticationError::Case::failed ? Outcome::failed : Outcome::unavailable;
    }
}

// A thread of its own: a pool's waitForFinished() could run the job on the GUI thread instead.
std::future<Outcome> startAuthentication(ItemAuthenticationRequest &request, std::stop_token stop = {})
{
    // The async policy forces a new thread; the default one may put the job off until get() and
    // run it on the caller. The request is captured by reference, so it has to outlive the future,
    // while the stop token is copied.
    return std::async(std::launch::async, [&request, stop] { return runAuthentication(request, stop); });
}

// For tests that need only the final outcome. get() blocks the test thread, which handles no
// events meanwhile, so a request has to finish without help from that thread's event loop.
Outcome authenticateOnWorker(ItemAuthenticationRequest &request)
{
    return startAuthentication(request).get();
}

} // namespace

// The tests share one set of PAM services; prompts, contexts and requests are made anew. A typical
// test builds a context from a service and a fake prompt, wraps it in a request, runs it on a
// worker and then checks both the outcome and what the fakes recorded. The records matter because
// the same outcome could be reached by the wrong way of authenticating.
class TestItemAuthenticationRequest : public QObject {
    Q_OBJECT

    test::PamServices m_pam;

    // A context checking passwords against `service` of the private PAM folder; no fingerprint
    // daemon answers on the session bus unless a test starts the fake.
    std::shared_ptr<AuthenticationContext> makeContext(const QString &service,
                                                       std::shared_ptr<PasswordPrompt> prompt) const
    {
        // A null prompt is allowed and stands for an application that cannot ask for a password;
        // unavailable() depends on that.
        return std::make_shared<AuthenticationContext>(m_pam.settings(service, std::move(prompt)));
    }

private Q_SLOTS:
    // Runs once before the other tests, and a failure here keeps them from running against an
    // incomplete set of services.
    void initTestCase()
    {
        QVERIFY(m_pam.isValid());
        // The password step passes and the account step refuses. This separates "the password is
        // right" from "this account may be used", which a service denying at the password step
        // cannot show.
        QVERIFY(m_pam.add(QStringLiteral("test-account-denied"),
                          "auth required pam_permit.so\naccount required pam_deny.so\n"));
        // The fingerprint tests look for this name among the users the daemon was asked about, so
        // an empty one would make that check meaningless.
        QVERIFY(!PamAuthenticator::currentUserName().isEmpty());
    }

    void passwordOutcomes_data()
    {
        QTest::addColumn<Method>("method");
        QTest::addColumn<QString>("service");
        QTest::addColumn<Behaviour>("prompt");
        QTest::addColumn<Outcome>("expected");

        // With no fingerprint daemon running, the system method has only the password left, so
        // both methods must give the same three outcomes. That makes six rows, and two more follow
        // for the password method alone.
        for (Method method : {Method::password, Method::system}) {
            const char *name = method == Method::password ? "password" : "system without reader";
            QTest::addRow("%s: permitted", name) << method << "test-permit" << Behaviour::answer << Outcome::verified;
            QTest::addRow("%s: wrong password", name) << method << "test-deny" << Behaviour::answer << Outcome::failed;
            // The service would permit, so the cancelled outcome can only come from the prompt
            // being dismissed.
            QTest::addRow("%s: prompt dismissed", name)
                << method << "test-permit" << Behaviour::dismiss << Outcome::cancelled;
        }
        // Verified needs both steps: a correct password alone is not enough when the account is
        // refused.
        QTest::newRow("account refused after the password")
            << Method::password << "test-account-denied" << Behaviour::answer << Outcome::failed;
        // A service that does not exist counts as failed, not as unavailable. The gap shows only
        // when PAM starts, after the prompt has been opened, so canAuthenticate() is still true in
        // this row.
        QTest::newRow("service missing") << Method::password << "test-no-such-service" << Behaviour::answer
                                         << Outcome::failed;
    }

    void passwordOutcomes()
    {
        QFETCH(Method, method);
        QFETCH(QString, service);
        QFETCH(Behaviour, prompt);
        QFETCH(Outcome, expected);

        // Has to be set up before the request runs. It also demands the warning: the row fails if
        // the message never appears.
        if (service == QLatin1String("test-no-such-service"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("PAM could not start")));
        auto fake = std::make_shared<FakePasswordPrompt>(prompt);
        ItemAuthenticationRequest request(method, makeContext(service, fake));
        // Checked before the run, because the request is used up afterwards.
        QVERIFY(request.canAuthenticate());
        QVERIFY(!request.usesTouchID());

        QCOMPARE(authenticateOnWorker(request), expected);
        // Every row opens the prompt exactly once, the denied and dismissed ones included, so a
        // refusal does not bring up a second prompt.
        QCOMPARE(fake->askCount(), 1);
        QCOMPARE(fake->lastReason(), QStringLiteral("Access your secure item."));
        // One evaluation per request, whatever its outcome.
        QVERIFY(request.isInvalidated());
        // The context ends together with its request, so it cannot be taken over by another one.
        QVERIFY(request.context()->isInvalidated());
    }

    // The prompt names why it asks: to use a secure item, or to mark an item as secure.
    void reasonOfThePrompt_data()
    {
        QTest::addColumn<ItemAuthenticationPurpose>("purpose");
        QTest::addColumn<QString>("reason");
        QTest::newRow("access") << ItemAuthenticationPurpose::accessItem << "Access your secure item.";
        QTest::newRow("marking") << ItemAuthenticationPurpose::markSecure << "Mark this item as secure.";
    }
    void reasonOfThePrompt()
    {
        QFETCH(ItemAuthenticationPurpose, purpose);
        QFETCH(QString, reason);
        auto fake = std::make_shared<FakePasswordPrompt>(Behaviour::answer);
        ItemAuthenticationRequest request(Method::password, makeContext(QStringLiteral("test-permit"), fake));
        // Calls authenticate() directly because the helpers above do not pass a purpose. The empty
        // token can never be stopped, and get() waits for the end and rethrows a failure.
        std::async(std::launch::async, [&request, purpose] { authenticate(request, {}, purpose); }).get();
        QCOMPARE(fake->askCount(), 1);
        QCOMPARE(fake->lastReason(), reason);
    }

    // One prompt takes up to three passwords: the right one on any attempt verifies; a third wrong
    // one fails as a single wrong one did before. Checked by a service that knows one password.
    void passwordAttempts_data()
    {
        // Each entry is one password typed into the same prompt, in order. The attempts column
        // says how many of them are expected to be used.
        QTest::addColumn<QList<QByteArray>>("typed");
        QTest::addColumn<Outcome>("expected");
        QTest::addColumn<int>("attempts");
        QTest::newRow("right at once") << QList<QByteArray>{"secret"} << Outcome::verified << 1;
        QTest::newRow("wrong, right") << QList<QByteArray>{"wrong", "secret"} << Outcome::verified << 2;
        // "Secret" differs from the right password only in its first letter, so case matters.
        QTest::newRow("wrong, wrong, right")
            << QList<QByteArray>{"wrong", "Secret", "secret"} << Outcome::verified << 3;
        // An empty password counts as an attempt like any other, and the trailing blank in the
        // third is not trimmed away to make it right.
        QTest::newRow("three wrong") << QList<QByteArray>{"wrong", "", "secret "} << Outcome::failed << 3;
    }

    void passwordAttempts()
    {
        QFETCH(QList<QByteArray>, typed);
        QFETCH(Outcome, expected);
        QFETCH(int, attempts);
        // Asked for more than it may take: the fourth password is the right one and never counts.
        if (expected == Outcome::failed)
            typed.append("secret");
        auto fake = std::make_shared<FakePasswordPrompt>(typed);
        ItemAuthenticationRequest request(Method::password, makeContext(QStringLiteral("test-secret"), fake));
        QCOMPARE(authenticateOnWorker(request), expected);
        // One prompt stays up for all attempts: asking is counted once, attempts separately. In
        // the failing row four passwords are on offer, and a count of 3 shows that the fourth was
        // never taken.
        QCOMPARE(fake->askCount(), 1);
        QCOMPARE(fake->attemptCount(), attempts);
    }

    void requestUsedTwiceIsCancelledWithoutPrompt()
    {
        auto fake = std::make_shared<FakePasswordPrompt>(Behaviour::answer);
        ItemAuthenticationRequest request(Method::password, makeContext(QStringLiteral("test-permit"), fake));
        QCOMPARE(authenticateOnWorker(request), Outcome::verified);
        // The first run used up the request. A second one ends as cancelled although the service
        // would permit it, so an earlier success cannot be reused.
        QCOMPARE(authenticateOnWorker(request), Outcome::cancelled);
        QCOMPARE(fake->askCount(), 1);

        ItemAuthenticationRequest dropped(Method::password, makeContext(QStringLiteral("test-permit"), fake));
        // Invalidating before the start has the same effect as having run. The fake is shared with
        // the first request, so its count must stay at 1.
        dropped.invalidate();
        QCOMPARE(authenticateOnWorker(dropped), Outcome::cancelled);
        QCOMPARE(fake->askCount(), 1);
    }

    // The view going away (another thread) or the calling task being cancelled closes the prompt.
    void endingWhilePromptIsOpen_data()
    {
        QTest::addColumn<bool>("throughStopToken");
        QTest::newRow("invalidate from another thread") << false;
        QTest::newRow("task cancelled") << true;
    }

    void endingWhilePromptIsOpen()
    {
        QFETCH(bool, throughStopToken);
        // This prompt never answers by itself, so the worker stays blocked until one of the two
        // endings reaches it.
        auto fake = std::make_shared<FakePasswordPrompt>(Behaviour::stayOpen);
        ItemAuthenticationRequest request(Method::password, makeContext(QStringLiteral("test-permit"), fake));
        std::stop_source stop;
        std::future<Outcome> future = startAuthentication(request, stop.get_token());
        // Without this wait the ending could arrive before the prompt is shown, and the test would
        // no longer check that an open prompt is closed.
        QVERIFY(fake->waitUntilOpen());

        // A third thread ends the request while the worker is inside authenticate(), so
        // invalidate() has to work across threads.
        std::thread ender([&] {
            if (throughStopToken)
                stop.request_stop();
            else
                request.invalidate();
        });
        ender.join();
        QCOMPARE(future.get(), Outcome::cancelled);
        // The outcome alone would not show whether the prompt was left on the screen. The request
        // is used up as well, also when only the stop token was triggered.
        QVERIFY(fake->wasClosed());
        QVERIFY(request.isInvalidated());
    }

    void unavailable_data()
    {
        QTest::addColumn<Method>("method");
        QTest::addColumn<bool>("withPrompt");
        // A working prompt is supplied here and must be left alone: the embedded method does not
        // fall back to a password.
        QTest::newRow("embedded without reader or watch") << Method::embedded << true;
        QTest::newRow("password without a prompt") << Method::password << false;
        QTest::newRow("system without reader or prompt") << Method::system << false;
    }

    void unavailable()
    {
        QFETCH(Method, method);
        QFETCH(bool, withPrompt);
        auto fake = std::make_shared<FakePasswordPrompt>(Behaviour::answer);
        // The empty pointer is given the base type so that both branches of the conditional
        // convert to a PasswordPrompt pointer.
        ItemAuthenticationRequest request(
            method, makeContext(QStringLiteral("test-permit"), withPrompt ? fake : std::shared_ptr<PasswordPrompt>()));
        // canAuthenticate() gives the answer in advance, but a caller may skip it. authenticate()
        // must then reach the same result by itself, without a prompt, and still use up the
        // request.
        QVERIFY(!request.canAuthenticate());
        QVERIFY(!request.usesTouchID());

        QCOMPARE(authenticateOnWorker(request), Outcome::unavailable);
        QCOMPARE(fake->askCount(), 0);
        QVERIFY(request.isInvalidated());
    }

    void errorSentences()
    {
        // These sentences are shown to people, so they are compared in full, including the curly
        // apostrophe.
        QCOMPARE(
            ItemAuthenticationError(ItemAuthenticationError::Case::unavailable).description(),
            QStringLiteral("Authentication is unavailable. Check your computer’s security settings, then try again."));
        QCOMPARE(ItemAuthenticationError(ItemAuthenticationError::Case::failed).description(),
                 QStringLiteral("Your identity couldn’t be verified. Try again."));
    }

    void fingerprintOutcomes_data()
    {
        QTest::addColumn<Method>("method");
        QTest::addColumn<FakeFprintd::Scan>("scan");
        QTest::addColumn<Outcome>("expected");
        // Both methods must behave alike once a reader with an enrolled finger is there: a match
        // verifies, and a mismatch fails without moving on to the password.
        QTest::newRow("embedded: match") << Method::embedded << FakeFprintd::Scan::match << Outcome::verified;
        QTest::newRow("embedded: no match") << Method::embedded << FakeFprintd::Scan::noMatch << Outcome::failed;
        QTest::newRow("system: match") << Method::system << FakeFprintd::Scan::match << Outcome::verified;
        QTest::newRow("system: no match") << Method::system << FakeFprintd::Scan::noMatch << Outcome::failed;
    }

    void fingerprintOutcomes()
    {
        QFETCH(Method, method);
        QFETCH(FakeFprintd::Scan, scan);
        QFETCH(Outcome, expected);

        FakeFprintd daemon({.hasReader = true, .fingers = {QStringLiteral("left-thumb")}, .scan = scan});
        // The daemon must be up before the request is asked what it can do, since the answer
        // depends on the reader.
        QVERIFY(daemon.start());
        // The system method prefers a set-up reader to the password.
        auto fake = std::make_shared<FakePasswordPrompt>(Behaviour::answer);
        // The password service denies, so a verified outcome can only come from the finger.
        ItemAuthenticationRequest request(method, makeContext(QStringLiteral("test-deny"), fake));
        QVERIFY(request.canAuthenticate());
        // Both methods use the reader here, yet only the embedded one reports it through
        // usesTouchID().
        QCOMPARE(request.usesTouchID(), method == Method::embedded);

        QCOMPARE(authenticateOnWorker(request), expected);
        QCOMPARE(fake->askCount(), 0);
        // The exact order is checked: the reader is claimed before scanning, and the scan is
        // stopped before the reader is given back. This holds for a mismatch too, so a failed scan
        // does not keep the reader claimed.
        QCOMPARE(daemon.calls(), (QStringList{QStringLiteral("Claim"), QStringLiteral("VerifyStart"),
                                              QStringLiteral("VerifyStop"), QStringLiteral("Release")}));
        QVERIFY(daemon.users().contains(PamAuthenticator::currentUserName()));
        QVERIFY(request.isInvalidated());
    }

    void passwordMethodIgnoresReader()
    {
        FakeFprintd daemon({});
        QVERIFY(daemon.start());
        auto fake = std::make_shared<FakePasswordPrompt>(Behaviour::answer);
        ItemAuthenticationRequest request(Method::password, makeContext(QStringLiteral("test-permit"), fake));
        QCOMPARE(authenticateOnWorker(request), Outcome::verified);
        QCOMPARE(fake->askCount(), 1);
        // Not claiming the reader is what counts. Other calls to the daemon are not ruled out by
        // this check.
        QVERIFY(!daemon.calls().contains(QStringLiteral("Claim")));
    }

    void noUsableReader_data()
    {
        QTest::addColumn<bool>("hasReader");
        QTest::addColumn<QStringList>("fingers");
        // Two different gaps with the same effect: no device at all, and a device that has no
        // finger to compare with.
        QTest::newRow("no reader") << false << QStringList{};
        QTest::newRow("reader without enrolled fingers") << true << QStringList{};
    }

    void noUsableReader()
    {
        QFETCH(bool, hasReader);
        QFETCH(QStringList, fingers);
        // The scan is set to match, so using this reader by mistake would show as a verified
        // embedded request.
        FakeFprintd daemon({.hasReader = hasReader, .fingers = fingers, .scan = FakeFprintd::Scan::match});
        QVERIFY(daemon.start());
        auto fake = std::make_shared<FakePasswordPrompt>(Behaviour::answer);

        // Embedded: only the watch would be left, which Linux does not have.
        ItemAuthenticationRequest embedded(Method::embedded, makeContext(QStringLiteral("test-permit"), fake));
        QVERIFY(!embedded.canAuthenticate());
        QVERIFY(!embedded.usesTouchID());
        // The permitting prompt is within reach and must not be used; the count below would be 2
        // if this request had asked as well.
        QCOMPARE(authenticateOnWorker(embedded), Outcome::unavailable);

        // System: falls back to the password.
        ItemAuthenticationRequest system(Method::system, makeContext(QStringLiteral("test-permit"), fake));
        QVERIFY(system.canAuthenticate());
        QCOMPARE(authenticateOnWorker(system), Outcome::verified);
        // The single prompt belongs to the system request, which shares the fake with the embedded
        // one.
        QCOMPARE(fake->askCount(), 1);
        QVERIFY(daemon.calls().isEmpty());
    }

    void invalidateWhileScanning()
    {
        // The scan never reports a result, so only the invalidation below can end the request.
        FakeFprintd daemon(
            {.hasReader = true, .fingers = {QStringLiteral("right-index-finger")}, .scan = FakeFprintd::Scan::never});
        QVERIFY(daemon.start());
        // The embedded method needs no prompt to be able to authenticate, so none is given.
        ItemAuthenticationRequest request(Method::embedded, makeContext(QStringLiteral("test-permit"), nullptr));
        QVERIFY(request.canAuthenticate());
        std::future<Outcome> future = startAuthentication(request);
        // Keeps checking while events are handled, until the scan has begun. Invalidating earlier
        // could end the request before the reader is claimed, and the list of calls below would be
        // shorter.
        QTRY_VERIFY(daemon.calls().contains(QStringLiteral("VerifyStart")));

        request.invalidate();
        QCOMPARE(future.get(), Outcome::cancelled);
        // An interrupted scan has to clean up just like a finished one: the same four calls in the
        // same order, ending with the release.
        QCOMPARE(daemon.calls(), (QStringList{QStringLiteral("Claim"), QStringLiteral("VerifyStart"),
                                              QStringLiteral("VerifyStop"), QStringLiteral("Release")}));
    }
};

QTEST_GUILESS_MAIN(TestItemAuthenticationRequest)
#include "tst_itemauthenticationrequest.moc"
