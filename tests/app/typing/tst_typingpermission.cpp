// The typing permission model with fake system functions and a clock moved by hand, the Wayland
// check, and the clipboard-typing switch over a registry with a fake grabber.
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/TestClock.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace lumetra;
using namespace std::chrono_literals;

namespace {

// The five functions, recording their calls.
struct System {
    bool trusted = false;
    bool neverAsked = true;
    bool settingsOpen = true;
    bool restartWorks = true;
    int checks = 0;
    QStringList calls;
    // While set, the never-asked check waits for `answer`.
    std::optional<std::function<void()>> *pendingAnswer = nullptr;

    AccessibilityPermissionModel::Functions functions()
    {
        AccessibilityPermissionModel::Functions f;
        f.checkAccess = [this] {
            ++checks;
            return trusted;
        };
        f.needsFirstRequest = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("check first request");
            co_return neverAsked;
        };
        f.promptForAccess = [this] {
            calls << QStringLiteral("prompt");
            neverAsked = false;
        };
        f.openSettings = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("open settings");
            co_return settingsOpen;
        };
        f.onRestart = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("restart");
            if (!restartWorks)
                throw std::runtime_error("no restart");
            co_return;
        };
        f.helpPage = QStringLiteral("/opt/lumetra/share/lumetra/help/typing.html");
        return f;
    }
};

} // namespace

class TestTypingPermission : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presenting()
    {
        System system;
        AccessibilityPermissionModel model(system.functions(), std::make_shared<test::TestClock>());
        QVERIFY(!model.isEnabled());
        QSignalSpy presented(&model, &AccessibilityPermissionModel::isPresentedChanged);
        QSignalSpy renewed(&model, &AccessibilityPermissionModel::presentationIDChanged);
        const QUuid first = model.presentationID();
        system.trusted = true;
        model.present();
        model.present();
        QVERIFY(model.isPresented());
        QVERIFY(model.isEnabled());
        QCOMPARE(presented.count(), 1);
        QCOMPARE(renewed.count(), 2);
        QVERIFY(model.presentationID() != first);
    }

    // The prompt only while the system was never asked; System Settings (the help) afterwards and
    // when access is there already; nothing while a request or restart runs.
    void requests()
    {
        System system;
        AccessibilityPermissionModel model(system.functions(), std::make_shared<test::TestClock>());
        test::await(model.requestAccess());
        QCOMPARE(system.calls, (QStringList{QStringLiteral("check first request"), QStringLiteral("prompt")}));
        QVERIFY(model.hasStartedSetup());
        QCOMPARE(model.operation(), AccessibilityPermissionModel::Operation::idle);
        system.calls.clear();
        test::await(model.requestAccess());
        QCOMPARE(system.calls, (QStringList{QStringLiteral("check first request"), QStringLiteral("open settings")}));
        system.calls.clear();
        system.trusted = true;
        test::await(model.requestAccess());
        QCOMPARE(system.calls, QStringList{QStringLiteral("open settings")});
        QVERIFY(!model.settingsError());

        // A help page that cannot be opened: the sentence names that failure and where the page is
        // (nothing about the session, which may well type), cleared by the next attempt that works.
        system.settingsOpen = false;
        test::await(model.openAccessibilitySettings());
        QCOMPARE(*model.settingsError(), QStringLiteral("The typing help couldn’t be opened. Open it in a web "
                                                        "browser: /opt/lumetra/share/lumetra/help/typing.html"));
        system.settingsOpen = true;
        test::await(model.openAccessibilitySettings());
        QVERIFY(!model.settingsError());

        // A cancelled request opens and shows nothing.
        system.calls.clear();
        system.trusted = false;
        std::stop_source stop;
        stop.request_stop();
        test::await(model.requestAccess(stop.get_token()));
        QCOMPARE(system.calls, QStringList{QStringLiteral("check first request")});
        QCOMPARE(model.operation(), AccessibilityPermissionModel::Operation::idle);
    }

    void restarts()
    {
        System system;
        system.restartWorks = false;
        AccessibilityPermissionModel model(system.functions(), std::make_shared<test::TestClock>());
        test::await(model.restart());
        QCOMPARE(model.operation(), AccessibilityPermissionModel::Operation::idle);
        QCOMPARE(model.settingsError(), std::optional(AccessibilityPermissionModel::restartErrorText()));
        // It can be tried again; a restart under way refuses presenting and further requests.
        system.restartWorks = true;
        test::await(model.restart());
        QCOMPARE(model.operation(), AccessibilityPermissionModel::Operation::restarting);
        QVERIFY(!model.settingsError());
        QCOMPARE(system.calls.count(QStringLiteral("restart")), 2);
        const int checks = system.checks;
        model.present();
        test::await(model.requestAccess());
        test::await(model.restart());
        QVERIFY(!model.isPresented());
        QCOMPARE(system.checks, checks);
        QCOMPARE(system.calls.count(QStringLiteral("restart")), 2);
    }

    // A burst of notices is one re-check, 150 ms after the last; coming back to the application
    // checks again at once.
    void rechecks()
    {
        System system;
        auto clock = std::make_shared<test::TestClock>();
        AccessibilityPermissionModel model(system.functions(), clock);
        const int atStart = system.checks;
        for (int i = 0; i < 5; ++i) {
            model.accessibilityChanged();
            clock->advance(50ms);
            QCoreApplication::processEvents();
        }
        QCOMPARE(system.checks, atStart);
        system.trusted = true;
        clock->advance(99ms);
        QCoreApplication::processEvents();
        QCOMPARE(system.checks, atStart);
        clock->advance(1ms);
        QTRY_COMPARE(system.checks, atStart + 1);
        QVERIFY(model.isEnabled());

        system.trusted = false;
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(system.checks, atStart + 2);
        QVERIFY(!model.isEnabled());
    }

    void waylandSessions_data()
    {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("X11") << QByteArray("x11") << QByteArray() << false;
        QTest::newRow("session type wayland") << QByteArray("wayland") << QByteArray() << true;
        QTest::newRow("a Wayland display") << QByteArray("x11") << QByteArray("wayland-0") << true;
    }

    void waylandSessions()
    {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(bool, wayland);
        qputenv("XDG_SESSION_TYPE", sessionType);
        if (waylandDisplay.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", waylandDisplay);
        QCOMPARE(AccessibilityPermissionModel::isWaylandSession(), wayland);
        qunsetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void clipboardTypingSwitch()
    {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        auto *grabber = new test::FakeHotKeyGrabber;
        GlobalHotKeyRegistry hotKeys(defaults, std::unique_ptr<HotKeyGrabber>(grabber));
        const HotKeyName &name = GlobalShortcutNames::typeClipboard();
        const std::unique_ptr<HotKeyStream> stream = hotKeys.events(name);
        QSignalSpy writes(&defaults, &UserDefaults::changed);

        // A first start: off, not held, nothing written.
        ClipboardTypingShortcut shortcut(defaults, hotKeys);
        QVERIFY(!shortcut.isEnabled());
        QVERIFY(!hotKeys.isEnabled(name));
        QVERIFY(grabber->grabs.isEmpty());
        QCOMPARE(writes.count(), 0);

        QSignalSpy changed(&shortcut, &ClipboardTypingShortcut::isEnabledChanged);
        shortcut.setEnabled(true);
        shortcut.setEnabled(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(defaults.boolValue(ClipboardTypingShortcut::enabledKey()), std::optional(true));
        QVERIFY(grabber->grabs.contains(*name.defaultCombination));
        shortcut.setEnabled(false);
        QCOMPARE(defaults.boolValue(ClipboardTypingShortcut::enabledKey()), std::optional(false));
        QVERIFY(grabber->grabs.isEmpty());

        // The reset while off: the default combination again, nothing written for the switch.
        defaults.remove(ClipboardTypingShortcut::enabledKey());
        hotKeys.setCombination(name, HotKeyCombination{9, 256 | 512});
        writes.clear();
        shortcut.reset();
        QCOMPARE(hotKeys.combination(name), name.defaultCombination);
        QVERIFY(!defaults.contains(ClipboardTypingShortcut::enabledKey()));
        // On, then reset: off and stored so.
        shortcut.setEnabled(true);
        shortcut.reset();
        QVERIFY(!shortcut.isEnabled());
        QCOMPARE(defaults.boolValue(ClipboardTypingShortcut::enabledKey()), std::optional(false));

        // A stored value that is not a boolean reads as off.
        defaults.setString(ClipboardTypingShortcut::enabledKey(), QStringLiteral("true"));
        ClipboardTypingShortcut fromText(defaults, hotKeys);
        QVERIFY(!fromText.isEnabled());
        // A stored true: on, and held, at once.
        defaults.setBool(ClipboardTypingShortcut::enabledKey(), true);
        ClipboardTypingShortcut fromTrue(defaults, hotKeys);
        QVERIFY(fromTrue.isEnabled());
        QVERIFY(hotKeys.isEnabled(name));
    }
};

QTEST_MAIN(TestTypingPermission)
#include "tst_typingpermission.moc"
