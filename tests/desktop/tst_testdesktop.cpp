// test-labels: desktop
// The test desktop that tests/support/test-desktop makes: a window manager that announces itself
// and activates windows on request, and a system tray that embeds our icon.
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowActivation.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <cstring>

using namespace lumetra;

namespace {

xcb_window_t windowProperty(X11Connection &x, xcb_window_t window, const QByteArray &name)
{
    const std::optional<X11Property> property = x.readProperty(window, x.atom(name), false, 64);
    if (!property || property->type != XCB_ATOM_WINDOW || property->data.size() != 4)
        return XCB_WINDOW_NONE;
    xcb_window_t value;
    std::memcpy(&value, property->data.constData(), sizeof value);
    return value;
}

} // namespace

class TestTestDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowManagerAnnouncesItself()
    {
        X11Connection x;
        QVERIFY(x.isValid());
        // The check window names itself, so a stale property of a window manager gone is told apart.
        const xcb_window_t check = windowProperty(x, x.root(), "_NET_SUPPORTING_WM_CHECK");
        QVERIFY(check != XCB_WINDOW_NONE);
        QCOMPARE(windowProperty(x, check, "_NET_SUPPORTING_WM_CHECK"), check);
        const std::optional<X11Property> name = x.readProperty(check, x.atom("_NET_WM_NAME"), false, 256);
        QVERIFY(name && !name->data.isEmpty());
    }

    void trayEmbedsAnIcon()
    {
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QPixmap pixmap(22, 22);
        pixmap.fill(Qt::darkCyan);
        QSystemTrayIcon icon{QIcon(pixmap)};
        icon.show();
        QTRY_VERIFY(icon.geometry().isValid() && !icon.geometry().isEmpty());
    }

    void windowManagerActivatesOnRequest()
    {
        QWidget first;
        QWidget second;
        first.setWindowTitle(QStringLiteral("first"));
        second.setWindowTitle(QStringLiteral("second"));
        first.resize(200, 100);
        second.resize(200, 100);
        first.show();
        QVERIFY(QTest::qWaitForWindowActive(&first));
        second.show();
        QVERIFY(QTest::qWaitForWindowActive(&second));

        // Without an event time, as after a tray click or a second launch.
        X11WindowActivator activator;
        QVERIFY(activator.activate(xcb_window_t(first.winId())));
        QTRY_COMPARE(QApplication::activeWindow(), &first);
    }
};

QTEST_MAIN(TestTestDesktop)
#include "tst_testdesktop.moc"
