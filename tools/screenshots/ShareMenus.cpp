/*
 * Opens the share menu for one sample item over a small host window and saves both as one picture.
 * The picker reads its items through a binding to a local variable, update() makes it open the
 * menu, and events are pumped until the menu is on screen.
 */
#include "ShareMenus.h"

#include "ScreenshotFixtures.h"
#include "app/clipboard/ClipboardSharePicker.h"
#include "app/tasks/WorkerPool.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

namespace lumetra {

bool captureShareMenu(WorkerPools &pools, ShareMenuContent content, const QString &path)
{
    const bool isFile = content == ShareMenuContent::file;
    QWidget host;
    host.setFixedSize(380, 200);
    auto *layout = new QVBoxLayout(&host);
    layout->addWidget(new QLabel(
        isFile ? QStringLiteral("File: Quarterly Report.pdf") : QStringLiteral("Meeting notes for Thursday"), &host));
    layout->addStretch();

    // Both lambdas below refer to this variable, so it is declared before the picker and outlives
    // it.
    std::optional<ClipboardSharing> bound = ClipboardSharing();
    bound->items = {isFile ? ClipboardShareItem::url(QUrl::fromLocalFile(QStringLiteral("/tmp/Quarterly Report.pdf")))
                           : ClipboardShareItem::text(QStringLiteral("Meeting notes for Thursday"))};
    ClipboardSharePicker::Binding binding;
    binding.get = [&bound] { return bound; };
    binding.set = [&bound](std::optional<ClipboardSharing> value) { bound = std::move(value); };
    // Nothing is chosen, so nothing is handed anywhere.
    CancellationSource lifetime;
    ClipboardSharePicker picker(&host, binding, {}, pools, lifetime.token());
    picker.setAnchor(QPoint(24, 48));

    host.show();
    // One limit of five seconds covers both waits: a host that takes three leaves two for the
    // menu. The host comes first, because the menu is placed relative to it.
    QDeadlineTimer deadline(5000);
    while ((!host.windowHandle() || !host.windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    picker.update();
    QMenu *menu = picker.menu();
    while (menu && (!menu->windowHandle() || !menu->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!menu || !menu->isVisible()) {
        std::printf("FAILED %s: the menu did not open\n", qPrintable(path));
        return false;
    }
    // The menu is a window of its own: drawn over the host where it stands.
    screenshots::checkLegibility(&host, path);
    screenshots::checkLegibility(menu, path);
    QPixmap shot = screenshots::grabSettled(&host);
    QPainter painter(&shot);
    // Screen positions become positions in the picture: with the host at (100, 100) and the menu
    // at (124, 148), the menu is drawn at (24, 48). Parts beyond the host's edge are cut off.
    painter.drawPixmap(menu->geometry().topLeft() - host.mapToGlobal(QPoint(0, 0)), screenshots::grabSettled(menu));
    painter.end();
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace lumetra
