// test-labels: desktop
// The fingerprint cue on a real window manager: the scan starts only once the view's own window is
// active; another window's activation starts nothing.
#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/SecureItemLockedView.h"
#include "support/ScriptedCalls.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

using namespace lumetra;

namespace {

using Method = ItemAuthenticationRequest::Method;

// Activates a window the way a pager or a second launch does (xdotool, _NET_ACTIVE_WINDOW).
bool activate(QWidget &window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                         QString::number(window.winId())}) == 0;
}

} // namespace

class TestSecureItemLockedViewDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readyOnlyInItsOwnActiveWindow()
    {
        int made = 0;
        test::ScriptedCalls<std::optional<QString>> calls;
        // A reader with fingers: the view waits for its cue.
        const auto factory = [&made](Method method) {
            ++made;
            auto request = std::make_shared<ItemAuthenticationRequest>(method, nullptr);
            const bool fingerprint = method == Method::embedded;
            return SecureItemLockedState::MadeRequest{request, true, fingerprint};
        };

        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.resize(200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(activate(other));
        QTRY_COMPARE(QApplication::activeWindow(), &other);

        SecureItemLockedView view(factory);
        view.setWindowTitle(QStringLiteral("locked"));
        view.setOnUnlock([&calls](SecureItemLockedState::Request request) {
            return calls.call(request->method() == Method::embedded ? QStringLiteral("embedded")
                                                                    : QStringLiteral("password"));
        });
        view.setAttribute(Qt::WA_ShowWithoutActivating);
        view.resize(420, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.state().phase(), SecureItemLockedState::Phase::waitingForView);
        QVERIFY(view.fingerprintCue());

        // Another window becoming active again starts nothing.
        QWidget third;
        third.setWindowTitle(QStringLiteral("third"));
        third.resize(200, 100);
        third.show();
        QVERIFY(QTest::qWaitForWindowExposed(&third));
        QVERIFY(activate(third));
        QTRY_COMPARE(QApplication::activeWindow(), &third);
        QVERIFY(activate(other));
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(calls.count(), 0);
        QCOMPARE(view.state().phase(), SecureItemLockedState::Phase::waitingForView);

        // Its own window: the scan starts without a click, once.
        QVERIFY(activate(view));
        QTRY_COMPARE(calls.count(), 1);
        QCOMPARE(calls.label(0), QStringLiteral("embedded"));
        QCOMPARE(view.state().phase(), SecureItemLockedState::Phase::embedded);
        QVERIFY(view.fingerprintCue()->isEvaluating());
        QVERIFY(activate(other));
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QVERIFY(activate(view));
        QTRY_COMPARE(QApplication::activeWindow(), &view);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(calls.count(), 1);
        QCOMPARE(made, 1);

        view.close();
        calls.succeed(0, std::nullopt);
    }
};

QTEST_MAIN(TestSecureItemLockedViewDesktop)
#include "tst_secureitemlockedviewdesktop.moc"
