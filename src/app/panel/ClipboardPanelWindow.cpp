/*
 * A frameless tool window that is dragged by its own surface and resized by eight grips lying over
 * its edges. The arithmetic of both gestures sits in free functions without side effects; the
 * event handlers feed them global pointer positions and apply the result. A resize is run either
 * by the window manager, with a timer watching for its end, or by the grips' own mouse events, and
 * both ways finish in endResize. The end signals are sent after the gesture's state is cleared,
 * and hiding the window midway sends none.
 */
#include "app/panel/ClipboardPanelWindow.h"

#include "app/panel/ClipboardPanelLayout.h"
#include "app/panel/PanelChrome.h"
#include "platform/x11/X11DisplayState.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// A free panel is caught within the first distance and let go only beyond the second. The gap
// keeps it from flickering at the limit: 30 away, a snapped panel stays and a free one remains
// free.
constexpr qreal kSnapDistance = 20;
constexpr qreal kSnappedDistance = 36;
// How thick the edge grips are, and how long the corner grips reach along each edge.
constexpr int kEdgeGrip = 6;
constexpr int kCornerGrip = 20;
// How often a resize by the window manager is checked for its end (the button let go).
constexpr int kSystemResizePollMs = 50;

qreal distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

bool sameTarget(const QPointF &a, const QPointF &b)
{
    // Exact on purpose, where QPointF's own comparison is fuzzy. The target is recomputed on each
    // move and comes out identical while its inputs are the same.
    return a.x() == b.x() && a.y() == b.y();
}

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    // Corners are tested before single edges, because a corner also contains the left or right
    // edge and would get the horizontal cursor.
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// An invisible strip along an edge or a square at a corner, above the content, that resizes the
// window from there.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(Qt::Edges edges, ClipboardPanelWindow *window) : QWidget(window), m_edges(edges), m_window(window)
    {
        setCursor(cursorFor(edges));
    }

    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // An ignored press goes on to the parent widget.
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        m_window->beginResize(m_edges, event->globalPosition());
    }
    // Without mouse tracking, moves arrive only while a button is down; continueResize drops those
    // that belong to no resize.
    void mouseMoveEvent(QMouseEvent *event) override { m_window->continueResize(event->globalPosition()); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_window->endResize();
    }

private:
    const Qt::Edges m_edges;
    ClipboardPanelWindow *const m_window;
};

} // namespace

ClipboardPanelDrag beginPanelDrag(const QPointF &origin, const QPointF &pointer, const QPointF &target)
{
    // A panel already at its target starts out snapped, so it must be pulled more than 36 away
    // before it moves.
    return {origin, pointer, target, distance(origin, target) < 1.0};
}

ClipboardPanelDragStep panelDragStep(const ClipboardPanelDrag &drag, const QPointF &pointer, const QPointF &target)
{
    // Measured from the start of the drag, not from the last position, so a snap does not shift
    // the panel against the pointer. With origin (500, 300) and a press at (520, 310), a pointer
    // at (560, 330) proposes (540, 320).
    const QPointF proposed = pointer + (drag.startOrigin - drag.startMouseLocation);
    // The wider distance holds only for the same target. On another screen the target differs, and
    // the panel must come within 20 to snap there.
    const qreal threshold = drag.isSnapped && sameTarget(target, drag.target) ? kSnappedDistance : kSnapDistance;
    const bool snapped = distance(proposed, target) <= threshold;
    ClipboardPanelDrag next = drag;
    next.target = target;
    next.isSnapped = snapped;
    // The last value is true only on the step that newly snaps, not while the panel stays snapped.
    return {snapped ? target : proposed, next, snapped && !drag.isSnapped};
}

QRectF resizedPanelFrame(const QRectF &start, Qt::Edges edges, const QPointF &delta, const QSizeF &minimum,
                         const QSizeF &maximum)
{
    qreal left = start.x();
    qreal top = start.y();
    qreal right = start.x() + start.width();
    qreal bottom = start.y() + start.height();
    if (edges & Qt::LeftEdge)
        left += delta.x();
    if (edges & Qt::RightEdge)
        right += delta.x();
    if (edges & Qt::TopEdge)
        top += delta.y();
    if (edges & Qt::BottomEdge)
        bottom += delta.y();
    // The inner std::max keeps the upper limit from falling below the lower one, which std::clamp
    // does not allow. Pulling the left edge of a frame at x 100, 860 wide, by 100 asks for 760;
    // the width becomes 800 and x 160, so the right edge stays at 960.
    const qreal width = std::clamp(right - left, minimum.width(), std::max(minimum.width(), maximum.width()));
    const qreal height = std::clamp(bottom - top, minimum.height(), std::max(minimum.height(), maximum.height()));
    // The edge that does not move keeps its place.
    const qreal x = (edges & Qt::LeftEdge) ? right - width : left;
    const qreal y = (edges & Qt::TopEdge) ? bottom - height : top;
    return {x, y, width, height};
}

ClipboardPanelWindow::ClipboardPanelWindow(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    m_chrome = installPanelChrome(this, content, cornerRadius);
    // The single edges are wrapped because a braced list in a range-for needs one type, and
    // combined edges are already Qt::Edges.
    for (const Qt::Edges edges : {Qt::Edges(Qt::TopEdge), Qt::Edges(Qt::BottomEdge), Qt::Edges(Qt::LeftEdge),
                                  Qt::Edges(Qt::RightEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                                  Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        m_grips.append(new ResizeGrip(edges, this));
    m_systemResizeWatch = new QTimer(this);
    m_systemResizeWatch->setInterval(kSystemResizePollMs);
    connect(m_systemResizeWatch, &QTimer::timeout, this, &ClipboardPanelWindow::pollSystemResize);
    resize(ClipboardPanelLayout::defaultSize().toSize());
}

ClipboardPanelWindow::~ClipboardPanelWindow() = default;

QWidget *ClipboardPanelWindow::content() const
{
    return m_chrome->content();
}

std::optional<QPointF> ClipboardPanelWindow::snapTarget(const QPointF &pointer) const
{
    // The screen under the pointer decides, so a drag onto another screen aims at that screen's
    // default place. The window's own screen serves when the pointer is on none.
    QScreen *screen = QGuiApplication::screenAt(pointer.toPoint());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return std::nullopt;
    return originFor(m_defaultPosition, QSizeF(size()), QRectF(screen->availableGeometry()));
}

void ClipboardPanelWindow::endDrag()
{
    // The state is cleared before the signal, so a slot finds the drag over. A press and release
    // without movement is reported too.
    const bool wasDragging = m_drag.has_value();
    m_drag.reset();
    if (wasDragging)
        Q_EMIT draggingEnded();
}

void ClipboardPanelWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF pointer = event->globalPosition();
    const std::optional<QPointF> target = snapTarget(pointer);
    if (!target)
        return;
    // The window has no frame, so the corner of its geometry is the same point that move takes.
    m_drag = beginPanelDrag(QPointF(geometry().topLeft()), pointer, *target);
}

void ClipboardPanelWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag)
        return;
    const QPointF pointer = event->globalPosition();
    const std::optional<QPointF> target = snapTarget(pointer);
    if (!target)
        return;
    const ClipboardPanelDragStep step = panelDragStep(*m_drag, pointer, *target);
    // The updated drag must be kept: its snapped state and target choose the distance for the next
    // move.
    m_drag = step.drag;
    move(step.origin.toPoint());
}

void ClipboardPanelWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    endDrag();
}

void ClipboardPanelWindow::hideEvent(QHideEvent *event)
{
    // Hiding ends a drag or a resize without reporting it.
    m_drag.reset();
    m_resize.reset();
    // With the resize state gone, a late button release finds nothing in endResize and stays
    // unreported.
    m_systemResizeWatch->stop();
    QWidget::hideEvent(event);
}

void ClipboardPanelWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeGrips();
}

void ClipboardPanelWindow::placeGrips()
{
    const int w = width();
    const int h = height();
    for (QWidget *widget : std::as_const(m_grips)) {
        // The cast holds because the constructor fills the list with ResizeGrip objects only.
        const Qt::Edges edges = static_cast<ResizeGrip *>(widget)->edges();
        const bool corner = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
        QRect area;
        if (corner) {
            area = QRect(0, 0, kCornerGrip, kCornerGrip);
            area.moveLeft((edges & Qt::RightEdge) ? w - kCornerGrip : 0);
            area.moveTop((edges & Qt::BottomEdge) ? h - kCornerGrip : 0);
        } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
            // Edge strips stop short of the corner squares, so the two do not overlap. At 860 x
            // 560 the bottom strip is 820 x 6 at (20, 554) and the right one 6 x 520 at (854, 20).
            area = QRect(kCornerGrip, (edges & Qt::BottomEdge) ? h - kEdgeGrip : 0, w - 2 * kCornerGrip, kEdgeGrip);
        } else {
            area = QRect((edges & Qt::RightEdge) ? w - kEdgeGrip : 0, kCornerGrip, kEdgeGrip, h - 2 * kCornerGrip);
        }
        widget->setGeometry(area);
        widget->raise();
    }
}

void ClipboardPanelWindow::beginResize(Qt::Edges edges, const QPointF &pointer)
{
    // A drag in progress is dropped without its end signal.
    m_drag.reset();
    Resize resize{edges, QRectF(geometry()), pointer, false};
    // The window manager's resize is used only where its end can be seen: the X display tells
    // when the button is let go.
    QWindow *handle = windowHandle();
    // The order matters: the window manager is asked only once the display state is known to
    // exist. If it declines, bySystem stays false and the grip's mouse moves do the resizing.
    if (handle && panelDisplayState() && handle->startSystemResize(edges)) {
        resize.bySystem = true;
        m_systemResizeWatch->start();
    }
    m_resize = resize;
}

void ClipboardPanelWindow::continueResize(const QPointF &pointer)
{
    // While the window manager resizes, a move that still arrives here must not set a competing
    // geometry.
    if (!m_resize || m_resize->bySystem)
        return;
    // Each step starts again from the first frame with the whole pointer distance, so rounding and
    // size limits do not add up.
    const QRectF frame = resizedPanelFrame(m_resize->startFrame, m_resize->edges, pointer - m_resize->startPointer,
                                           QSizeF(minimumSize()), QSizeF(maximumSize()));
    setGeometry(frame.toRect());
}

void ClipboardPanelWindow::endResize()
{
    // A grip's release and the timer can both report the same end; the second one finds no resize
    // and does nothing.
    if (!m_resize)
        return;
    m_resize.reset();
    m_systemResizeWatch->stop();
    Q_EMIT resizingEnded();
}

void ClipboardPanelWindow::pollSystemResize()
{
    X11DisplayState *display = panelDisplayState();
    // An unknown button state counts as released, so the timer cannot run on without an end. A
    // real release is noticed at the next tick, about 50 ms later at most.
    const std::optional<bool> down = display ? display->primaryButtonDown() : std::nullopt;
    if (!down || !*down)
        endResize();
}

} // namespace lumetra
