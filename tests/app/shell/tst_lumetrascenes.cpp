// test-labels: desktop
// The scenes on the test desktop (openbox and a tray): the tray icon embedded with its label, the
// menu's entries running, paused for a time and until restart (icon, tooltip, pause submenu), the
// tooltip while copies fail for a full disk, the toggle entry following the global combination,
// left and right clicks with and without swapping, the window entries opening their windows at their
// sizes and reusing them, the settings window placed over the window it is asked from or on the
// pointer's screen, the permission window
// following its model, the panel's window taking the settings and quit shortcuts, and the
// delegate's launch replayed and its quit stopping the model.
#include "app/clipboard/ClipboardModel.h"
#include "app/editor/ClipboardEditorWindow.h"
#include "app/panel/ClipboardPanelController.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/LoginItemService.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LumetraScenes.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/shell/StatusBarScene.h"
#include "app/shell/WelcomeView.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/AccessibilityPermissionWindow.h"
#include "app/ui/GlobalShortcutNames.h"
#include "support/AppModelHarness.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

using namespace lumetra;
using lumetra::test::AppModelHarness;

namespace {

constexpr int scenesTimeout = 30000;

QStringList entryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text || (action->menu() && action->menu()->title() == text))
            return action;
    return nullptr;
}

// The application's scenes over a harness, with a delegate whose quit ends nothing but a flag.
struct Scenes {
    AppModelHarness harness;
    bool terminated = false;
    AppDelegate delegate;
    LoginItemModel loginItem;
    std::unique_ptr<LumetraScenes> scenes;

    explicit Scenes(bool welcomeSeen = true)
        : harness(welcomeSeen), delegate(options(this)),
          loginItem(std::make_shared<LoginItemService>(LoginItemService::mainApp()), harness.pools.data,
                    harness.root.token())
    {}

    static AppDelegateOptions options(Scenes *self)
    {
        AppDelegateOptions options;
        options.terminate = [self] { self->terminated = true; };
        return options;
    }

    LumetraScenes &make()
    {
        scenes = std::make_unique<LumetraScenes>(
            *harness.model, delegate,
            SceneServices{harness.standard, harness.hotKeys, harness.telemetry, loginItem, harness.root.token()});
        return *scenes;
    }

    ~Scenes()
    {
        if (harness.model->lifecycle() != AppModel::Lifecycle::stopping)
            QCoro::waitFor(harness.model->stop());
        scenes.reset();
    }
};

} // namespace

class TestLumetraScenes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void trayMenu_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("pauseEntries");
        const QStringList intervals{QStringLiteral("5 Minutes"),  QStringLiteral("15 Minutes"),
                                    QStringLiteral("30 Minutes"), QStringLiteral("1 Hour"),
                                    QStringLiteral("-"),          QStringLiteral("Until Restart")};
        QTest::newRow("running") << "running"
                                 << "Lumetra" << intervals;
        QTest::newRow("paused until restart") << "until restart"
                                              << "Lumetra, recording paused"
                                              << (QStringList{QStringLiteral("Paused until Lumetra restarts"),
                                                              QStringLiteral("Resume Recording"), QStringLiteral("-")} +
                                                  intervals);
        QTest::newRow("paused for 30 minutes")
            << "30 minutes"
            << "Lumetra, recording paused"
            << (QStringList{QStringLiteral("Resumes at "), QStringLiteral("Resume Recording"), QStringLiteral("-")} +
                intervals);
    }

    void trayMenu()
    {
        QFETCH(QString, state);
        QFETCH(QString, label);
        QFETCH(QStringList, pauseEntries);
        Scenes fixture;
        StatusBarScene *bar = fixture.make().statusBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->icon()->geometry().isValid() && !bar->icon()->geometry().isEmpty(),
                                 scenesTimeout);
        const qint64 runningKey = bar->icon()->icon().cacheKey();

        QMenu *menu = bar->menu();
        QCOMPARE(entryTexts(menu),
                 (QStringList{QStringLiteral("Toggle Clipboard\tShift+Super+V"), QStringLiteral("Clipboard Editor…"),
                              QStringLiteral("Pause Recording"), QStringLiteral("-"),
                              QStringLiteral("Clipboard Window"), QStringLiteral("Settings…"), QStringLiteral("Help"),
                              QStringLiteral("-"), QStringLiteral("Quit Lumetra")}));
        QCOMPARE(entryTexts(entry(menu, QStringLiteral("Help"))->menu()),
                 (QStringList{QStringLiteral("Welcome to Lumetra"), QStringLiteral("-"),
                              QStringLiteral("Check for Updates…"), QStringLiteral("About")}));
        // No feed: updates come from the package manager, and the entry is not shown at all.
        QVERIFY(!bar->checkForUpdatesAction()->isVisible());

        QMenu *pause = bar->pauseMenu();
        if (state == QLatin1String("until restart"))
            entry(pause, QStringLiteral("Until Restart"))->trigger();
        else if (state == QLatin1String("30 minutes"))
            entry(pause, QStringLiteral("30 Minutes"))->trigger();
        QCOMPARE(bar->icon()->toolTip(), label);
        QCOMPARE(bar->label(), label);
        QCOMPARE(bar->icon()->icon().cacheKey() != runningKey, state != QLatin1String("running"));
        QCOMPARE(pause->title(), state == QLatin1String("running") ? QStringLiteral("Pause Recording")
                                                                   : QStringLiteral("Recording Paused"));
        QStringList texts = entryTexts(pause);
        if (state == QLatin1String("30 minutes")) {
            // Hours and minutes, also in the C locale the tests run in (whose short format has seconds).
            static const QRegularExpression hourMinute(QStringLiteral("^Resumes at \\d{2}:\\d{2}$"));
            QVERIFY2(hourMinute.match(texts.first()).hasMatch(), qPrintable(texts.first()));
            texts.first() = QStringLiteral("Resumes at ");
        }
        QCOMPARE(texts, pauseEntries);
        if (state != QLatin1String("running")) {
            QVERIFY(!pause->actions().first()->isEnabled());
            entry(pause, QStringLiteral("Resume Recording"))->trigger();
            QVERIFY(!fixture.harness.model->recordingPause()->state().isPaused());
            QCOMPARE(bar->icon()->toolTip(), QStringLiteral("Lumetra"));
        }
    }

    // While copies fail for a full disk the icon's tooltip says so, after the pause's label when
    // paused; a copy recorded again takes it away.
    void trayTellsAFullDisk()
    {
        Scenes fixture;
        StatusBarScene *bar = fixture.make().statusBar();
        ClipboardModel *clipboard = fixture.harness.model->clipboardModel();
        const QString full = QStringLiteral("Lumetra can’t record copies: the disk is full.");
        clipboard->setDiskFull(true);
        QCOMPARE(bar->icon()->toolTip(), full);
        fixture.harness.model->recordingPause()->pause();
        QCOMPARE(bar->icon()->toolTip(), QStringLiteral("Lumetra, recording paused\n") + full);
        fixture.harness.model->recordingPause()->resume();
        clipboard->setDiskFull(false);
        QCOMPARE(bar->icon()->toolTip(), QStringLiteral("Lumetra"));
    }

    void toggleEntryFollowsTheCombination()
    {
        Scenes fixture;
        StatusBarScene *bar = fixture.make().statusBar();
        fixture.harness.hotKeys.setCombination(GlobalShortcutNames::toggleClipboard(),
                                               HotKeyCombination::make(9, HotKeyCombination::control));
        QCOMPARE(bar->toggleAction()->text(), QStringLiteral("Toggle Clipboard\tCtrl+V"));
        fixture.harness.hotKeys.setCombination(GlobalShortcutNames::toggleClipboard(), std::nullopt);
        QCOMPARE(bar->toggleAction()->text(), QStringLiteral("Toggle Clipboard"));
        // It is text only: the panel's combination is no in-app shortcut.
        QVERIFY(bar->toggleAction()->shortcut().isEmpty());
    }

    // The in-app shortcuts (Ctrl+Q, Ctrl+comma, ...) do nothing while the menu is open: no entry
    // shows one or registers one; only the global panel combination is shown beside its entry.
    void trayMenuShowsOnlyTheGlobalShortcut()
    {
        Scenes fixture;
        StatusBarScene *bar = fixture.make().statusBar();
        QList<const QMenu *> menus{bar->menu()};
        int entries = 0;
        while (!menus.isEmpty()) {
            const QMenu *menu = menus.takeFirst();
            for (const QAction *action : menu->actions()) {
                if (action->menu())
                    menus << action->menu();
                if (action->isSeparator() || action == bar->toggleAction())
                    continue;
                ++entries;
                QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
                QVERIFY2(!action->text().contains(QLatin1Char('\t')), qPrintable(action->text()));
            }
        }
        QVERIFY(entries > 10);
        QVERIFY(bar->toggleAction()->text().contains(QLatin1Char('\t')));
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("menuShown");
        QTest::newRow("left click") << false << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("right click") << false << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("left click, swapped") << true << int(QSystemTrayIcon::Trigger) << false;
        QTest::newRow("right click, swapped") << true << int(QSystemTrayIcon::Context) << true;
    }

    void clicks()
    {
        QFETCH(bool, swapped);
        QFETCH(int, reason);
        QFETCH(bool, menuShown);
        Scenes fixture;
        fixture.harness.standard.setBool(QStringLiteral("swapMenuBarClicks"), swapped);
        LumetraScenes &scenes = fixture.make();
        scenes.launch(true, false);
        ClipboardPanelController *panel = fixture.harness.model->clipboardPanel();
        QVERIFY(!panel->isWindowVisible());
        Q_EMIT scenes.statusBar()->icon()->activated(QSystemTrayIcon::ActivationReason(reason));
        if (menuShown) {
            QTRY_VERIFY(scenes.statusBar()->menu()->isVisible());
            QVERIFY(!panel->isWindowVisible());
            scenes.statusBar()->menu()->hide();
        } else {
            QVERIFY(panel->isWindowVisible());
            QVERIFY(!scenes.statusBar()->menu()->isVisible());
            Q_EMIT scenes.statusBar()->icon()->activated(QSystemTrayIcon::ActivationReason(reason));
            QVERIFY(!panel->isWindowVisible());
        }
    }

    void windowEntriesOpenTheirWindows()
    {
        Scenes fixture;
        LumetraScenes &scenes = fixture.make();
        scenes.launch(true, false);
        QMenu *menu = scenes.statusBar()->menu();

        entry(menu, QStringLiteral("Clipboard Editor…"))->trigger();
        QTRY_VERIFY(scenes.editorWindow() && scenes.editorWindow()->isVisible());
        QCOMPARE(scenes.editorWindow()->size(), QSize(960, 700));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), scenes.editorWindow(), scenesTimeout);
        ClipboardEditorWindow *editor = scenes.editorWindow();

        entry(menu, QStringLiteral("Settings…"))->trigger();
        QVERIFY(scenes.settingsWindow()->isVisible());
        QCOMPARE(scenes.settingsWindow()->size(), QSize(740, 500));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), scenes.settingsWindow(), scenesTimeout);

        // A second request reuses the editor and brings it forward.
        entry(menu, QStringLiteral("Clipboard Editor…"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), editor, scenesTimeout);
        QCOMPARE(scenes.editorWindow(), editor);

        // The command shortcuts work in each window of ours: Ctrl+comma opens the settings.
        QTest::keyClick(editor, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), scenes.settingsWindow(), scenesTimeout);

        QAction *help = entry(menu, QStringLiteral("Help"));
        entry(help->menu(), QStringLiteral("Welcome to Lumetra"))->trigger();
        QVERIFY(scenes.welcomeWindow() && scenes.welcomeWindow()->isVisible());
        QCOMPARE(scenes.welcomeWindow()->windowTitle(), QStringLiteral("Welcome to Lumetra"));
        // The welcome's "Recording Settings…" brings the settings window up on Recording Rules.
        scenes.welcomeWindow()->recordingSettingsButton()->click();
        QCOMPARE(scenes.settingsWindow()->shownPage(), SettingsPage::recordingRules);
        QCOMPARE(scenes.settingsWindow()->windowTitle(), QStringLiteral("Recording Rules — Lumetra Settings"));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), scenes.settingsWindow(), scenesTimeout);

        // The permission window opens on a new presentation and closes when it is no longer presented.
        AccessibilityPermissionModel *permission = fixture.harness.model->accessibility();
        permission->setPresented(true);
        QVERIFY(!scenes.permissionWindow());
        permission->setPresented(false);
        permission->present();
        AccessibilityPermissionExplanation *window = scenes.permissionWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Typing into Other Apps"));
        QCOMPARE(window->width(), AccessibilityPermissionExplanation::windowWidth);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window, scenesTimeout);
        // Centred on the screen.
        const QPoint screenCentre = window->screen()->availableGeometry().center();
        QVERIFY2((window->frameGeometry().center() - screenCentre).manhattanLength() < 80,
                 qPrintable(QStringLiteral("%1,%2").arg(window->frameGeometry().center().x()).arg(screenCentre.x())));
        // Another window takes the focus; a second presentation raises the same window again.
        scenes.openSettings();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), scenes.settingsWindow(), scenesTimeout);
        permission->present();
        QCOMPARE(scenes.permissionWindow(), window);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window, scenesTimeout);
        permission->setPresented(false);
        QVERIFY(!window->isVisible());
        // Closed by the window manager's close button: the model stops presenting it, and the next
        // presentation opens it again.
        permission->present();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window, scenesTimeout);
        QVERIFY(window->close());
        QVERIFY(!permission->isPresented());
        permission->present();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), scenesTimeout);
        permission->setPresented(false);
    }

    // The settings window opens centred over the window it is asked from, or, asked from the tray
    // with no window of ours in front, centred on the screen under the pointer; each time it opens.
    void theSettingsWindowOpensWhereItWasAskedFrom()
    {
        Scenes fixture;
        LumetraScenes &scenes = fixture.make();
        scenes.launch(true, false);
        QMenu *menu = scenes.statusBar()->menu();
        const auto distance = [](const QWidget *window, QPoint centre) {
            return (window->frameGeometry().center() - centre).manhattanLength();
        };

        scenes.openEditor();
        ClipboardEditorWindow *editor = scenes.editorWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), editor, scenesTimeout);
        const QRect available = editor->screen()->availableGeometry();
        // Off the screen's centre, so that the two places differ.
        editor->move(available.topLeft() + QPoint(10, 10));
        QTRY_COMPARE(editor->pos(), available.topLeft() + QPoint(10, 10));
        QTest::keyClick(editor, Qt::Key_Comma, Qt::ControlModifier);
        SettingsWindow *settings = scenes.settingsWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), settings, scenesTimeout);
        const QPoint editorCentre = editor->frameGeometry().center();
        QVERIFY2(distance(settings, editorCentre) < 40, qPrintable(QStringLiteral("%1,%2 for %3,%4")
                                                                       .arg(settings->frameGeometry().center().x())
                                                                       .arg(settings->frameGeometry().center().y())
                                                                       .arg(editorCentre.x())
                                                                       .arg(editorCentre.y())));
        QVERIFY(available.contains(settings->frameGeometry().topLeft()));

        // Closed, then asked for from the tray with nothing of ours in front.
        settings->close();
        editor->hide();
        QTRY_VERIFY(!QApplication::activeWindow());
        QCursor::setPos(available.center() + QPoint(20, 10));
        entry(menu, QStringLiteral("Settings…"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), settings, scenesTimeout);
        const QRect pointerScreen = QGuiApplication::screenAt(QCursor::pos())->availableGeometry();
        QVERIFY2(distance(settings, pointerScreen.center()) < 40,
                 qPrintable(QStringLiteral("%1,%2")
                                .arg(settings->frameGeometry().center().x())
                                .arg(settings->frameGeometry().center().y())));
    }

    void thePanelTakesTheApplicationCommands()
    {
        Scenes fixture;
        LumetraScenes &scenes = fixture.make();
        scenes.launch(true, false);
        ClipboardPanelController *panel = fixture.harness.model->clipboardPanel();
        const auto showPanel = [panel] {
            panel->show(true);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), panel->window(), scenesTimeout);
        };
        const auto press = [panel](Qt::Key key) {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus && focus->window() == panel->window() ? focus : panel->window(), key,
                            Qt::ControlModifier);
        };
        showPanel();
        press(Qt::Key_Comma);
        QTRY_VERIFY_WITH_TIMEOUT(scenes.settingsWindow() && scenes.settingsWindow()->isVisible(), scenesTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), scenes.settingsWindow(), scenesTimeout);

        showPanel();
        press(Qt::Key_Q);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.terminated, scenesTimeout);
        QCOMPARE(fixture.harness.model->lifecycle(), AppModel::Lifecycle::stopping);
    }

    void delegateLaunchAndQuit()
    {
        Scenes fixture(false);
        // Launching finished before the scenes existed: they replay it once.
        fixture.delegate.finishLaunching({QStringLiteral("lumetra")});
        QTRY_VERIFY(fixture.delegate.launch().has_value());
        LumetraScenes &scenes = fixture.make();
        QCOMPARE(fixture.harness.model->lifecycle(), AppModel::Lifecycle::running);
        // First run: the welcome window, asked for before the scenes existed too.
        QTRY_VERIFY(scenes.welcomeWindow() && scenes.welcomeWindow()->isVisible());
        scenes.wireDelegate();
        QCOMPARE(fixture.harness.model->welcomeRequest(), 1);

        entry(scenes.statusBar()->menu(), QStringLiteral("Quit Lumetra"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.terminated, scenesTimeout);
        QCOMPARE(fixture.harness.model->lifecycle(), AppModel::Lifecycle::stopping);
    }
};

QTEST_MAIN(TestLumetraScenes)
#include "tst_lumetrascenes.moc"
