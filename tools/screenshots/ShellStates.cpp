/*
 * Renders the tray menus in three recording states, and the tray icons, as side-by-side pictures.
 * One pause model and one scene serve the whole run: the model is changed, then the same two menus
 * are opened and grabbed again. The order of the steps therefore decides what each menu picture
 * shows.
 */
#include "ShellStates.h"

#include "ScreenshotFixtures.h"
#include "app/panel/ClipboardPanelLayout.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/shell/StatusBarScene.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QWindow>
#include <cstdio>

namespace lumetra {

namespace {

// The menu open; its texts are measured for the picture `path`.
QPixmap grabPopup(QMenu *menu, const QString &path)
{
    menu->popup(QPoint(40, 40));
    QDeadlineTimer deadline(5000);
    // popup() returns at once, so events are pumped here until the menu is on screen. After the
    // deadline the grab is made all the same.
    while ((!menu->windowHandle() || !menu->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    screenshots::checkLegibility(menu, path);
    const QPixmap pixmap = screenshots::grabSettled(menu);
    // Hidden again, so the next menu can open at the same point with nothing over it.
    menu->hide();
    return pixmap;
}

// The pictures side by side on the window colour, with a margin.
QPixmap sideBySide(const QList<QPixmap> &pictures)
{
    // Pictures 100 and 60 wide give 16 + 100 + 16 + 60 + 16 = 208; the height is the tallest plus
    // 32.
    constexpr int margin = 16;
    int width = margin;
    int height = 0;
    for (const QPixmap &picture : pictures) {
        width += picture.width() + margin;
        height = qMax(height, picture.height());
    }
    QPixmap canvas(width, height + 2 * margin);
    canvas.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&canvas);
    int x = margin;
    for (const QPixmap &picture : pictures) {
        painter.drawPixmap(x, margin, picture);
        x += picture.width() + margin;
    }
    return canvas;
}

bool save(const QPixmap &pixmap, const QString &path)
{
    const bool saved = !pixmap.isNull() && pixmap.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace

bool captureTrayStates(AppUpdater &updater, AppTelemetry &telemetry, GlobalHotKeyRegistry &hotKeys,
                       UserDefaults &defaults, const std::function<QString(const char *)> &file)
{
    RecordingPauseModel pause(std::make_shared<screenshots::StillClock>());
    ClipboardPanelLayout layout(defaults);
    StatusBarScene scene(updater, telemetry, hotKeys, pause, &layout, {});
    // A braced list is evaluated from left to right, so the tray menu is hidden again before the
    // pause menu opens.
    const auto bothMenus = [&scene](const QString &path) {
        return sideBySide({grabPopup(scene.menu(), path), grabPopup(scene.pauseMenu(), path)});
    };
    bool saved = save(bothMenus(file("tray-menu-running")), file("tray-menu-running"));
    pause.pause(30 * 60.0);
    saved &= save(bothMenus(file("tray-menu-paused")), file("tray-menu-paused"));
    // Without a duration the pause has no end. It replaces the timed one directly, with no stop()
    // between.
    pause.pause();
    saved &= save(bothMenus(file("tray-menu-paused-until-restart")), file("tray-menu-paused-until-restart"));
    pause.stop();

    // The order is running at 22 and 48, then paused at 22 and 48.
    QList<QPixmap> icons;
    for (const QIcon &icon : {StatusBarScene::runningIcon(), StatusBarScene::pausedIcon()})
        for (const int size : {22, 48})
            icons << icon.pixmap(size, size);
    saved &= save(sideBySide(icons), file("tray-icons"));
    return saved;
}

} // namespace lumetra
