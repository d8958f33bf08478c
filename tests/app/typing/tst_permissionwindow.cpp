// The typing permission window offscreen over the real permission model with fake functions: the
// texts of each state (a Wayland session and an X server without XTest), the primary element's
// precedence, Escape, Return, closing and the controls while a request or a restart runs, the link,
// the help popup and "Show Lumetra in File Manager" over a fake desktop hand-off, and the error line.
#include "app/tasks/WorkerPool.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/AccessibilityPermissionWindow.h"
#include "app/typing/TypingStatusViews.h"
#include "support/CoroutineGate.h"
#include "support/FakeDesktopHandoff.h"
#include "support/TestClock.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace lumetra;

namespace {

// The model's functions; an operation that waits is held until the test lets it end.
struct HeldSystem {
    bool trusted = false;
    bool settingsOpen = true;
    bool restartWorks = true;
    QStringList calls;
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
        return f;
    }
};

struct WindowFixture {
    WindowFixture()
    {
        model = std::make_unique<AccessibilityPermissionModel>(system.functions(), std::make_shared<test::TestClock>());
        window = new AccessibilityPermissionExplanation(model.get(), {desktop, &pool, {}});
    }
    ~WindowFixture()
    {
        if (system.gate)
            system.gate->open();
        delete window;
        pool.waitForDone();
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
    std::shared_ptr<test::FakeDesktopHandoff> desktop = std::make_shared<test::FakeDesktopHandoff>();
    WorkerPool pool{QStringLiteral("permission-window-test"), 1};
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
        const QString allow = QStringLiteral("Allow Accessibility Access");
        QTest::newRow("enabled") << false << true << false << QStringLiteral("Accessibility Is Enabled")
                                 << QStringLiteral("Lumetra can type into other apps in this session. Use Type Text "
                                                   "in your text field.")
                                 << QStringLiteral("Open Typing Help…");
        QTest::newRow("wayland, not started")
            << true << false << false << allow
            << QStringLiteral("Apps of a Wayland session don’t receive the keys Lumetra types. Log in to an X11 "
                              "session to type clipboard text into other apps.")
            << QStringLiteral("Open Typing Help…");
        QTest::newRow("wayland, started")
            << true << false << true << allow
            << QStringLiteral("Apps of a Wayland session don’t receive the keys Lumetra types. After logging in to "
                              "an X11 session, restart Lumetra if it still can’t type.")
            << QStringLiteral("Restart Lumetra");
        QTest::newRow("no XTest, not started")
            << false << false << false << allow
            << QStringLiteral("This X server lacks the XTest extension Lumetra types with. Log in to an X11 session "
                              "that has it to type clipboard text into other apps.")
            << QStringLiteral("Open Typing Help…");
        QTest::newRow("no XTest, started")
            << false << false << true << allow
            << QStringLiteral("This X server lacks the XTest extension Lumetra types with. After logging in to an "
                              "X11 session that has it, restart Lumetra if it still can’t type.")
            << QStringLiteral("Restart Lumetra");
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
        QCOMPARE(window->windowTitle(), QStringLiteral("Accessibility Access"));
        QCOMPARE(window->width(), 460);
        QCOMPARE(window->titleLabel()->text(), title);
        QCOMPARE(window->explanationLabel()->text(), explanation);
        QCOMPARE(window->statusLabel()->text(), enabled ? QStringLiteral("Enabled") : QStringLiteral("Not Enabled"));
        QVERIFY(window->primaryButton());
        QCOMPARE(window->primaryButton()->text(), primary);
        QCOMPARE(window->linkButton()->text(), QStringLiteral("Typing help"));
        QCOMPARE(window->linkButton()->toolTip(), QStringLiteral("Open typing help"));
        QCOMPARE(window->linkButton()->accessibleName(), QStringLiteral("Open typing help"));
        QCOMPARE(window->notNowButton()->text(), QStringLiteral("Not Now"));
        QCOMPARE(window->helpButton()->accessibleName(), QStringLiteral("Accessibility setup help"));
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
        QVERIFY(!window->linkButton()->isEnabled());
        fixture.system.gate->open();
        QTRY_VERIFY(requested);
        QVERIFY(fixture.model->hasStartedSetup());
        QCOMPARE(window->primaryButton()->text(), QStringLiteral("Restart Lumetra"));
        QVERIFY(window->buttonRow()->isEnabled());
        // Setup started, the status still "Not Enabled".
        QCOMPARE(window->statusLabel()->text(), QStringLiteral("Not Enabled"));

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
                 QStringLiteral("Accessibility setup error: ") + AccessibilityPermissionModel::restartErrorText());
    }

    // While busy: Escape and closing do nothing, the help cannot open; afterwards Escape and "Not
    // Now" stop the presentation, and the window going away does too.
    void dismissal()
    {
        WindowFixture fixture;
        fixture.show();
        AccessibilityPermissionExplanation *window = fixture.window;
        window->setShowsHelp(true);
        QVERIFY(window->showsHelp());
        fixture.system.gate = std::make_unique<test::CoroutineGate>();
        fixture.system.restartWorks = false;
        bool ended = false;
        auto restart = [&]() -> QCoro::Task<> {
            co_await fixture.model->restart();
            ended = true;
        };
        QCoro::Task<> restarting = restart();
        QVERIFY(window->isBusy());
        QVERIFY(!window->showsHelp());
        window->setShowsHelp(true);
        QVERIFY(!window->showsHelp());
        QVERIFY(!window->helpButton()->isEnabled());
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

    // The link requests access before setup started and access is missing, and opens the help
    // directly otherwise, also with access already there and setup not started.
    void link_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("startedSetup");
        QTest::addColumn<bool>("requests");
        QTest::newRow("neither") << false << false << true;
        QTest::newRow("enabled") << true << false << false;
        QTest::newRow("started") << false << true << false;
    }
    void link()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, startedSetup);
        QFETCH(bool, requests);
        WindowFixture fixture;
        fixture.system.trusted = enabled;
        if (startedSetup)
            QCoro::waitFor(fixture.model->openAccessibilitySettings());
        fixture.show();
        if (enabled && !startedSetup)
            QCOMPARE(fixture.window->primaryButton()->text(), QStringLiteral("Open Typing Help…"));
        QSignalSpy operations(fixture.model.get(), &AccessibilityPermissionModel::operationChanged);
        const qsizetype before = fixture.system.calls.size();
        fixture.window->linkButton()->click();
        QTRY_COMPARE(fixture.system.calls.size(), before + 1);
        QCOMPARE(fixture.system.calls.last(), QStringLiteral("open settings"));
        // Only a request passes through the requesting operation.
        QCOMPARE(!operations.isEmpty(), requests);
    }

    void help()
    {
        WindowFixture fixture;
        fixture.show();
        AccessibilityPermissionExplanation *window = fixture.window;
        window->helpButton()->click();
        QVERIFY(window->showsHelp());
        QFrame *popup = window->helpPopup();
        QVERIFY(popup->windowFlags().testFlag(Qt::Popup));
        QCOMPARE(popup->width(), 320);
        QStringList texts;
        for (const QLabel *label : popup->findChildren<QLabel *>())
            texts.append(label->text());
        QCOMPARE(texts, (QStringList{QStringLiteral("Enable Accessibility access"),
                                     QStringLiteral("Log out and choose an X11 session at the login screen."),
                                     QStringLiteral("Lumetra also needs the X server’s XTest extension; most X11 "
                                                    "sessions have it."),
                                     QStringLiteral("Restarting keeps your history and snippets. Then use Type Text "
                                                    "again in your text field.")}));
        QSignalSpy asked(window, &AccessibilityPermissionExplanation::fileManagerAsked);
        window->showInFileManagerButton()->click();
        QVERIFY(!window->showsHelp());
        QVERIFY(asked.wait());
        QCOMPARE(fixture.desktop->shown(),
                 QList<QList<QUrl>>{{QUrl::fromLocalFile(QCoreApplication::applicationFilePath())}});
        // A refusal of the desktop is logged, nothing more.
        fixture.desktop->setFailure(DesktopHandoffError::Case::failed);
        window->setShowsHelp(true);
        window->showInFileManagerButton()->click();
        QVERIFY(asked.wait());
        QVERIFY(!window->errorLine());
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
        QCOMPARE(fixture.window->titleLabel()->text(), QStringLiteral("Accessibility Is Enabled"));
        QVERIFY(fixture.window->errorLine());
        QCOMPARE(fixture.window->errorLine()->text(), AccessibilityPermissionModel::settingsErrorText());
    }
};

QTEST_MAIN(TestPermissionWindow)
#include "tst_permissionwindow.moc"
