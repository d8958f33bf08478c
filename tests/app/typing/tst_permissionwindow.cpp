// The typing window offscreen over the real permission model with fake functions: the texts of each
// state (a Wayland session and an X server without XTest) and its one way to the help, the primary
// element's precedence, Escape, Return, closing and the controls while a request or a restart runs,
// and the error line naming where the help page is.
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/AccessibilityPermissionWindow.h"
#include "app/typing/TypingStatusViews.h"
#include "support/CoroutineGate.h"
#include "support/TestClock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

namespace {

// The model's functions; an operation that waits is held until the test lets it end.
struct HeldSystem {
    bool trusted = false;
    bool settingsOpen = true;
    bool restartWorks = true;
    QStringList calls;
    const QString helpPage = QStringLiteral("/usr/share/lumetra/help/typing.html");
    // While set and closed, the operations wait at it.
    std::unique_ptr<test::CoroutineGate> gate;

    QCoro::Task<> held() { return test::passGate(gate.get()); }
    AccessibilityPermissionModel::Functions functions()
    {
        AccessibilityPermissionModel::Functions f;
        f.checkAccess = [this] { return trusted; };
        f.needsFirstRequest = [this]() -> QCoro::Task<bool> {
            co_await held();
            co_return false;
        };
        f.promptForAccess = [this] { calls << QStringLiteral("prompt"); };
        f.openSettings = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("open settings");
            co_await held();
            co_return settingsOpen;
        };
        f.onRestart = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("restart");
            co_await held();
            if (!restartWorks)
                throw std::runtime_error("no restart");
        };
        f.helpPage = helpPage;
        return f;
    }
};

struct WindowFixture {
    WindowFixture()
    {
        model = std::make_unique<AccessibilityPermissionModel>(system.functions(), std::make_shared<test::TestClock>());
        window = new AccessibilityPermissionExplanation(model.get(), {});
    }
    ~WindowFixture()
    {
        if (system.gate)
            system.gate->open();
        delete window;
        QCoreApplication::sendPostedEvents();
    }
    void show()
    {
        model->present();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    HeldSystem system;
    std::unique_ptr<AccessibilityPermissionModel> model;
    AccessibilityPermissionExplanation *window = nullptr;
};

} // namespace

class TestPermissionWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
    }

    // The texts of each state, by session kind.
    void states_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("startedSetup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("primary");
        const QString unavailable = QStringLiteral("Typing Isn’t Available Here");
        const QString wayland = QStringLiteral("Typing into other apps isn’t available in a Wayland session: its "
                                               "apps don’t receive the keys Lumetra types. Log out and choose an "
                                               "X11 session at the login screen.");
        const QString noXTest = QStringLiteral("Typing into other apps isn’t available: this X server lacks the "
                                               "XTest extension Lumetra types with. Log in to an X11 session whose "
                                               "server has it.");
        const QString restart =
            QStringLiteral(" If Lumetra still can’t type after you logged in to an X11 session, restart it.");
        QTest::newRow("enabled") << false << true << false << QStringLiteral("Typing Is Available")
                                 << QStringLiteral("Lumetra can type into other apps in this session. Use Type Text "
                                                   "in your text field.")
                                 << QStringLiteral("Open Typing Help…");
        QTest::newRow("wayland, not started")
            << true << false << false << unavailable << wayland << QStringLiteral("Open Typing Help…");
        QTest::newRow("wayland, started")
            << true << false << true << unavailable << wayland + restart << QStringLiteral("Restart Lumetra");
        QTest::newRow("no XTest, not started")
            << false << false << false << unavailable << noXTest << QStringLiteral("Open Typing Help…");
        QTest::newRow("no XTest, started")
            << false << false << true << unavailable << noXTest + restart << QStringLiteral("Restart Lumetra");
    }
    void states()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, enabled);
        QFETCH(bool, startedSetup);
        QFETCH(QString, title);
        QFETCH(QString, explanation);
        QFETCH(QString, primary);
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        WindowFixture fixture;
        fixture.system.trusted = enabled;
        if (startedSetup)
            QCoro::waitFor(fixture.model->openAccessibilitySettings());
        fixture.show();
        AccessibilityPermissionExplanation *window = fixture.window;
        QCOMPARE(window->windowTitle(), QStringLiteral("Typing into Other Apps"));
        QCOMPARE(window->width(), 460);
        QCOMPARE(window->titleLabel()->text(), title);
        QCOMPARE(window->explanationLabel()->text(), explanation);
        QCOMPARE(window->statusLabel()->text(),
                 enabled ? QStringLiteral("Available") : QStringLiteral("Not Available"));
        QVERIFY(window->primaryButton());
        QCOMPARE(window->primaryButton()->text(), primary);
        QCOMPARE(window->notNowButton()->text(), QStringLiteral("Not Now"));
        // The primary button is the one way to the help: no other button or link.
        QList<QAbstractButton *> buttons;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (button->isVisibleTo(window))
                buttons.append(button);
        QCOMPARE(buttons, (QList<QAbstractButton *>{window->notNowButton(), window->primaryButton()}));
        QVERIFY(!window->errorLine());
        // The height follows the content.
        QVERIFY(window->height() >= window->layout()->totalHeightForWidth(460));
    }

    // Restarting, then setup started, then requesting, then the help: the first match wins.
    void primaryPrecedence()
    {
        WindowFixture fixture;
        fixture.show();
        AccessibilityPermissionExplanation *window = fixture.window;
        fixture.system.gate = std::make_unique<test::CoroutineGate>();
        // Requesting (setup not started): "Opening…".
        bool requested = false;
        auto request = [&]() -> QCoro::Task<> {
            co_await fixture.model->requestAccess();
            requested = true;
        };
        QCoro::Task<> requesting = request();
        QCOMPARE(fixture.model->operation(), AccessibilityPermissionModel::Operation::requesting);
        QVERIFY(!fixture.model->hasStartedSetup());
        QCOMPARE(window->primaryButton()->text(), QStringLiteral("Opening…"));
        QVERIFY(!window->buttonRow()->isEnabled());
        fixture.system.gate->open();
        QTRY_VERIFY(requested);
        QVERIFY(fixture.model->hasStartedSetup());
        QCOMPARE(window->primaryButton()->text(), QStringLiteral("Restart Lumetra"));
        QVERIFY(window->buttonRow()->isEnabled());
        // Setup started, the status still "Not Available".
        QCOMPARE(window->statusLabel()->text(), QStringLiteral("Not Available"));

        // Restarting: no button, the busy bar and "Restarting…"; everything disabled.
        fixture.system.gate = std::make_unique<test::CoroutineGate>();
        bool restarted = false;
        auto restart = [&]() -> QCoro::Task<> {
            co_await fixture.model->restart();
            restarted = true;
        };
        QCoro::Task<> restarting = restart();
        QVERIFY(!window->primaryButton());
        QVERIFY(window->restartingLabel()->isVisibleTo(window));
        QCOMPARE(window->restartingLabel()->text(), QStringLiteral("Restarting…"));
        QVERIFY(!window->buttonRow()->isEnabled());
        fixture.system.restartWorks = false;
        fixture.system.gate->open();
        QTRY_VERIFY(restarted);
        // A failed restart: back to idle with the error line.
        QVERIFY(window->primaryButton());
        QVERIFY(window->errorLine());
        QCOMPARE(window->errorLine()->text(), AccessibilityPermissionModel::restartErrorText());
        QCOMPARE(window->errorLine()->accessibleName(),
                 QStringLiteral("Typing help error: ") + AccessibilityPermissionModel::restartErrorText());
    }

    // While busy: Escape and closing do nothing; afterwards Escape and "Not
    // Now" stop the presentation, and the window going away does too.
    void dismissal()
    {
        WindowFixture fixture;
        fixture.show();
        AccessibilityPermissionExplanation *window = fixture.window;
        fixture.system.gate = std::make_unique<test::CoroutineGate>();
        fixture.system.restartWorks = false;
        bool ended = false;
        auto restart = [&]() -> QCoro::Task<> {
            co_await fixture.model->restart();
            ended = true;
        };
        QCoro::Task<> restarting = restart();
        QVERIFY(window->isBusy());
        QVERIFY(!window->notNowButton()->isEnabled());
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(fixture.model->isPresented());
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(fixture.model->isPresented());
        fixture.system.gate->open();
        QTRY_VERIFY(ended);

        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!fixture.model->isPresented());
        fixture.model->present();
        window->notNowButton()->click();
        QVERIFY(!fixture.model->isPresented());
        fixture.model->present();
        QVERIFY(window->close());
        QVERIFY(!fixture.model->isPresented());
    }

    // Return presses the primary button: here "Open Typing Help…", which requests access.
    void returnPressesThePrimaryButton()
    {
        WindowFixture fixture;
        fixture.show();
        QTest::keyClick(fixture.window, Qt::Key_Return);
        QTRY_COMPARE(fixture.system.calls, QStringList{QStringLiteral("open settings")});
        // Now "Restart Lumetra".
        QTRY_COMPARE(fixture.window->primaryButton()->text(), QStringLiteral("Restart Lumetra"));
        QTest::keyClick(fixture.window, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(fixture.system.calls.size(), 2);
        QCOMPARE(fixture.system.calls.last(), QStringLiteral("restart"));
    }

    // Shown: access is checked again. The error stays until the model clears it.
    void showingRefreshesAndErrorsStay()
    {
        WindowFixture fixture;
        fixture.system.settingsOpen = false;
        QCoro::waitFor(fixture.model->openAccessibilitySettings());
        fixture.system.trusted = true;
        fixture.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window));
        QVERIFY(fixture.model->isEnabled());
        QCOMPARE(fixture.window->titleLabel()->text(), QStringLiteral("Typing Is Available"));
        QVERIFY(fixture.window->errorLine());
        // The help that could not be opened, and where it is.
        QCOMPARE(fixture.window->errorLine()->text(),
                 QStringLiteral("The typing help couldn’t be opened. Open it in a web browser: "
                                "/usr/share/lumetra/help/typing.html"));
    }
};

QTEST_MAIN(TestPermissionWindow)
#include "tst_permissionwindow.moc"
