#pragma once
// The clipboard panel's window: a frameless tool window kept above others, its content inside the
// panel chrome (corner radius 28). It moves by its own drag, never by the window manager's: a press
// that no child handles starts a drag on global pointer positions, and while dragging the window
// snaps to its default position on the screen under the pointer (within 20 px it jumps there; once
// snapped it stays until the proposed origin is more than 36 px away). The end of a drag is
// reported once, at release, through `onEndDragging`; hiding the window ends a drag silently.
// Grips along the edges and corners resize it: the window manager does the resize when it can
// (`startSystemResize`), otherwise the window resizes itself; the end of a resize is reported once
// through `onEndResizing`.
//
// Threading: GUI thread only.
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>

class QTimer;

namespace lumetra {

class PanelChrome;

// One drag of the panel, in global coordinates.
struct ClipboardPanelDrag {
    // The window's origin and the pointer when the button went down.
    QPointF startOrigin;
    QPointF startMouseLocation;
    // The snap target last computed: the origin that puts the window at its default position on
    // the screen under the pointer.
    QPointF target;
    // Whether the window stands at `target`.
    bool isSnapped = false;
    bool operator==(const ClipboardPanelDrag &) const = default;
};

// Where one pointer movement of a drag puts the window.
struct ClipboardPanelDragStep {
    QPointF origin;
    ClipboardPanelDrag drag;
    // The window snapped in with this step (it was not snapped before).
    bool snappedIn = false;
    bool operator==(const ClipboardPanelDragStep &) const = default;
};

// The drag that a press at `pointer` starts for a window at `origin`; snapped at once when the
// window stands within a point of `target`.
ClipboardPanelDrag beginPanelDrag(const QPointF &origin, const QPointF &pointer, const QPointF &target);
// The snap rule: the proposed origin keeps the offset between pointer and window of the press; it
// snaps to `target` within 20 px, or within 36 px while the drag is snapped to that same target.
ClipboardPanelDragStep panelDragStep(const ClipboardPanelDrag &drag, const QPointF &pointer, const QPointF &target);
// The frame a resize by hand gives: the edges in `edges` follow `delta` from `start`, within the
// size limits; the opposite edges stay.
QRectF resizedPanelFrame(const QRectF &start, Qt::Edges edges, const QPointF &delta, const QSizeF &minimum,
                         const QSizeF &maximum);

class ClipboardPanelWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 28;

    // `content` (may be null) fills the chrome and belongs to the window.
    explicit ClipboardPanelWindow(QWidget *content = nullptr, QWidget *parent = nullptr);
    ~ClipboardPanelWindow() override;

    PanelChrome *chrome() const { return m_chrome; }
    QWidget *content() const;

    // The default unit position in a screen's visible frame; (0.5, 0.5) until set.
    QPointF defaultPosition() const { return m_defaultPosition; }
    void setDefaultPosition(const QPointF &position) { m_defaultPosition = position; }

    // The drag in progress, if any.
    const std::optional<ClipboardPanelDrag> &drag() const { return m_drag; }
    // Whether a resize through a grip is in progress.
    bool isResizing() const { return m_resize.has_value(); }

    // The origin that puts the window at its default position on the screen that contains
    // `pointer` (else the window's own screen); none without either.
    std::optional<QPointF> snapTarget(const QPointF &pointer) const;
    // Ends a drag: reports its end when one was in progress.
    void endDrag();

    // Called by the grips.
    void beginResize(Qt::Edges edges, const QPointF &pointer);
    void continueResize(const QPointF &pointer);
    void endResize();

Q_SIGNALS:
    // A drag of the window ended.
    void draggingEnded();
    // A resize through a grip ended.
    void resizingEnded();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Resize {
        Qt::Edges edges;
        QRectF startFrame;
        QPointF startPointer;
        // The window manager resizes; we only watch for its end.
        bool bySystem = false;
    };

    void placeGrips();
    void pollSystemResize();

    PanelChrome *m_chrome = nullptr;
    QList<QWidget *> m_grips;
    QPointF m_defaultPosition{0.5, 0.5};
    std::optional<ClipboardPanelDrag> m_drag;
    std::optional<Resize> m_resize;
    QTimer *m_systemResizeWatch = nullptr;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardPanelDrag)
