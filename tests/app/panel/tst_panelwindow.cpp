// test-labels: x11
// The panel window: the snap rule and the resize by hand as tables, and under the test X server
// (no window manager) a real pointer drag through xdotool that snaps to the default position,
// leaves it and snaps again, reporting its end once, at release; a resize
// by a corner grip; hiding in the middle of a drag.
#include "app/panel/ClipboardPanelWindow.h"
#include "app/panel/PanelChrome.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace lumetra;

namespace {

constexpr int panelWindowTimeout = 10000;

// Runs xdotool with the arguments given; true when it succeeded.
bool panelWindowXdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool pointerTo(QPoint point)
{
    return panelWindowXdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

} // namespace

class TestPanelWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSnapRule_data()
    {
        QTest::addColumn<ClipboardPanelDrag>("drag");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<bool>("snapped");
        QTest::addColumn<bool>("snappedIn");
        // Pressed 100, 50 inside a window at (500, 400); the default position is at (200, 100).
        const ClipboardPanelDrag loose{{500, 400}, {600, 450}, {200, 100}, false};
        const ClipboardPanelDrag held{{500, 400}, {600, 450}, {200, 100}, true};
        const QPointF target(200, 100);
        QTest::newRow("far away: follows, keeping the offset")
            << loose << QPointF(700, 500) << target << QPointF(600, 450) << false << false;
        QTest::newRow("20 px away: snaps in") << loose << QPointF(312, 150) << target << target << true << true;
        QTest::newRow("just beyond 20 px: follows")
            << loose << QPointF(321, 150) << target << QPointF(221, 100) << false << false;
        QTest::newRow("snapped, 36 px away: stays") << held << QPointF(336, 150) << target << target << true << false;
        QTest::newRow("snapped, beyond 36 px: follows")
            << held << QPointF(337, 150) << target << QPointF(237, 100) << false << false;
        QTest::newRow("snapped, another screen's target 30 px away: 20 px applies")
            << held << QPointF(1630, 150) << QPointF(1500, 100) << QPointF(1530, 100) << false << false;
        QTest::newRow("snapped, another screen's target 10 px away: snaps there, no new tap")
            << held << QPointF(1610, 150) << QPointF(1500, 100) << QPointF(1500, 100) << true << false;
    }

    void theSnapRule()
    {
        QFETCH(ClipboardPanelDrag, drag);
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, target);
        QFETCH(QPointF, origin);
        QFETCH(bool, snapped);
        QFETCH(bool, snappedIn);
        const ClipboardPanelDragStep step = panelDragStep(drag, pointer, target);
        QCOMPARE(step.origin, origin);
        QCOMPARE(step.drag.isSnapped, snapped);
        QCOMPARE(step.snappedIn, snappedIn);
        QCOMPARE(step.drag.target, target);
        QCOMPARE(step.drag.startOrigin, drag.startOrigin);
        QCOMPARE(step.drag.startMouseLocation, drag.startMouseLocation);
    }

    void aDragStartsSnappedAtTheDefaultPosition()
    {
        QVERIFY(beginPanelDrag({200.4, 100}, {300, 200}, {200, 100.5}).isSnapped);
        QVERIFY(!beginPanelDrag({201, 100}, {300, 200}, {200, 100}).isSnapped);
    }

    void aResizeByHand_data()
    {
        QTest::addColumn<int>("edges");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QRectF>("frame");
        // From (100, 100, 900, 600), at least 800 x 480, at most 1200 x 800.
        QTest::newRow("right edge") << int(Qt::RightEdge) << QPointF(50, 30) << QRectF(100, 100, 950, 600);
        QTest::newRow("bottom-right corner")
            << int(Qt::BottomEdge | Qt::RightEdge) << QPointF(50, 30) << QRectF(100, 100, 950, 630);
        QTest::newRow("left edge keeps the right one")
            << int(Qt::LeftEdge) << QPointF(-40, 0) << QRectF(60, 100, 940, 600);
        QTest::newRow("top-left corner below the minimum")
            << int(Qt::TopEdge | Qt::LeftEdge) << QPointF(300, 300) << QRectF(200, 220, 800, 480);
        QTest::newRow("bottom edge beyond the maximum")
            << int(Qt::BottomEdge) << QPointF(0, 500) << QRectF(100, 100, 900, 800);
    }

    void aResizeByHand()
    {
        QFETCH(int, edges);
        QFETCH(QPointF, delta);
        QFETCH(QRectF, frame);
        QCOMPARE(
            resizedPanelFrame(QRectF(100, 100, 900, 600), Qt::Edges(edges), delta, QSizeF(800, 480), QSizeF(1200, 800)),
            frame);
    }

    void aPointerDragSnapsAndReportsItsEndOnce()
    {
        ClipboardPanelWindow window;
        int ends = 0;
        QObject::connect(&window, &ClipboardPanelWindow::draggingEnded, &window, [&ends] { ++ends; });
        window.setGeometry(20, 30, 860, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, panelWindowTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(20, 30, 860, 560), panelWindowTimeout);
        const QRect visible = window.screen()->availableGeometry();
        // Centred: the default position (0.5, 0.5).
        const QPoint target(visible.x() + (visible.width() - 860) / 2, visible.y() + (visible.height() - 560) / 2);
        QCOMPARE(window.snapTarget(QPointF(420, 330)), std::optional(QPointF(target)));

        // Pressed 400, 300 inside the window, on the chrome.
        QVERIFY(pointerTo({420, 330}));
        QVERIFY(panelWindowXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(window.drag().has_value(), panelWindowTimeout);
        QVERIFY(!window.drag()->isSnapped);

        // Far from the default position the window follows the pointer.
        QVERIFY(pointerTo({800, 600}));
        QTRY_COMPARE_WITH_TIMEOUT(window.pos(), QPoint(400, 300), panelWindowTimeout);
        // Within 20 px of it, the window jumps there.
        QVERIFY(pointerTo(target + QPoint(400 + 8, 300 + 9)));
        QTRY_COMPARE_WITH_TIMEOUT(window.pos(), target, panelWindowTimeout);
        QVERIFY(window.drag()->isSnapped);
        // 30 px away it stays snapped; beyond 36 px it follows again.
        QVERIFY(pointerTo(target + QPoint(400 + 30, 300)));
        QVERIFY(pointerTo(target + QPoint(400 + 40, 300 + 10)));
        QTRY_COMPARE_WITH_TIMEOUT(window.pos(), target + QPoint(40, 10), panelWindowTimeout);
        QVERIFY(!window.drag()->isSnapped);
        // Back near it, it snaps again; released there, it stays.
        QVERIFY(pointerTo(target + QPoint(400 + 5, 300 - 5)));
        QTRY_COMPARE_WITH_TIMEOUT(window.pos(), target, panelWindowTimeout);
        QCOMPARE(ends, 0);
        QVERIFY(panelWindowXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, panelWindowTimeout);
        QVERIFY(!window.drag());
        QCoreApplication::processEvents();
        QCOMPARE(window.pos(), target);

        // Hidden in the middle of a drag: the drag ends without a report.
        QVERIFY(pointerTo(target + QPoint(300, 300)));
        QVERIFY(panelWindowXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(window.drag().has_value(), panelWindowTimeout);
        QVERIFY(window.drag()->isSnapped);
        window.hide();
        QVERIFY(!window.drag());
        QVERIFY(panelWindowXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        window.endDrag();
        QCOMPARE(ends, 1);
    }

    void aCornerGripResizes()
    {
        ClipboardPanelWindow window;
        int ends = 0;
        QObject::connect(&window, &ClipboardPanelWindow::resizingEnded, &window, [&ends] { ++ends; });
        window.setMinimumSize(800, 480);
        window.setGeometry(100, 100, 860, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, panelWindowTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(100, 100, 860, 560), panelWindowTimeout);

        // Without a window manager the window resizes itself. The grip is pressed inside the
        // rounded corner's shape.
        const QPoint corner(100 + 860 - 12, 100 + 560 - 12);
        QVERIFY(pointerTo(corner));
        QVERIFY(panelWindowXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(window.isResizing(), panelWindowTimeout);
        QVERIFY(pointerTo(corner + QPoint(60, 40)));
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(100, 100, 920, 600), panelWindowTimeout);
        QVERIFY(pointerTo(corner + QPoint(-200, -200)));
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(100, 100, 800, 480), panelWindowTimeout);
        QCOMPARE(ends, 0);
        QVERIFY(panelWindowXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, panelWindowTimeout);
        QVERIFY(!window.isResizing());
        QVERIFY(!window.drag());
    }

    void theChromeIsOpaqueAndShapedWithoutACompositor()
    {
        ClipboardPanelWindow window;
        window.setGeometry(100, 100, 860, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, panelWindowTimeout));
        QVERIFY(!compositingManagerRuns());
        QVERIFY(!window.chrome()->isTranslucent());
        // The rounded corners are cut out of the window; the middle of an edge is not.
        QTRY_VERIFY_WITH_TIMEOUT(!window.mask().isEmpty(), panelWindowTimeout);
        QVERIFY(!window.mask().contains(QPoint(1, 1)));
        QVERIFY(window.mask().contains(QPoint(430, 1)));
        QVERIFY(window.mask().contains(QPoint(28, 28)));
    }
};

QTEST_MAIN(TestPanelWindow)
#include "tst_panelwindow.moc"
