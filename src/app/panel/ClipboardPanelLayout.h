#pragma once
// The clipboard panel's size and position across runs: the three size presets, what a
// "Clipboard Window" menu item asks for, and `ClipboardPanelLayout`, the stored placement (the
// panel's size, and optionally its position as a fraction of the free space of the screen's
// visible frame) with the frame it gives on a screen and the menu's questions.
//
// Geometry is in Qt's screen coordinates (origin top left, y growing downwards; a frame's origin is
// its top-left corner) as floating-point rectangles. A unit position keeps its stored meaning: x
// counts from the left, y from the bottom of the free space, so (0, 0) is the bottom-left corner
// and (1, 1) the top-right one on any screen. `originFor` and `unitPosition` are the only places
// that turn one into the other.
//
// Threading: GUI thread only.
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace lumetra {

class UserDefaults;

// The size presets of the "Clipboard Window" menu, in order.
enum class ClipboardPanelSize { compact, standard, large };

// The raw value, which is also the title's key: "Compact", "Default", "Large".
QString toRaw(ClipboardPanelSize size);
// Exactly one of the three raw values (case-sensitive), else none.
std::optional<ClipboardPanelSize> panelSizeFromRaw(const QString &raw);
// The title of a preset, localized.
QString panelSizeTitle(ClipboardPanelSize size);
// Its size: 800 x 480, 860 x 560, 1040 x 700.
QSizeF panelSize(ClipboardPanelSize size);
const QList<ClipboardPanelSize> &allClipboardPanelSizes();

// What a "Clipboard Window" menu item asks for.
struct ClipboardPanelAction {
    enum class Kind { size, restorePosition, restoreSizeAndPosition };
    Kind kind = Kind::size;
    // The preset of `size`.
    ClipboardPanelSize preset = ClipboardPanelSize::standard;

    static ClipboardPanelAction size(ClipboardPanelSize preset) { return {Kind::size, preset}; }
    static ClipboardPanelAction of(Kind kind) { return {kind, ClipboardPanelSize::standard}; }
    bool operator==(const ClipboardPanelAction &) const = default;
};

// The frame origin (top-left corner) that puts a frame of `size` at `unit` in `visibleFrame`.
QPointF originFor(const QPointF &unit, const QSizeF &size, const QRectF &visibleFrame);
// The unit position of `frame` in `visibleFrame`, per axis (frame − visible) / (free space); 0.5
// on an axis without free space. Not limited to 0 … 1: a frame sticking out gives values beyond.
QPointF unitPosition(const QRectF &frame, const QRectF &visibleFrame);

class ClipboardPanelLayout : public QObject {
    Q_OBJECT

public:
    // The panel's size and its unit position; no position: the window's default position.
    struct Placement {
        QSizeF size = QSizeF(860, 560);
        std::optional<QPointF> position;
        bool operator==(const Placement &) const = default;
    };

    // The screen the panel is on and the window's default unit position there.
    struct ScreenGeometry {
        QRectF visibleFrame;
        QPointF defaultPosition;
        bool operator==(const ScreenGeometry &) const = default;
    };

    // "clipboardPanelPlacement": JSON data {"size": [w, h], "position": [x, y]} (position optional).
    static QString placementKey();
    static QSizeF minimumSize() { return {800, 480}; }
    static QSizeF defaultSize() { return {860, 560}; }

    // Reads the stored placement; data that is missing, unreadable, smaller than 800 x 480 or not
    // finite gives the default placement and stays stored. A position outside 0 … 1 on either axis
    // is dropped (the default position, at the stored size). Writes nothing. `defaults` must outlive
    // the layout.
    explicit ClipboardPanelLayout(UserDefaults &defaults, QObject *parent = nullptr);

    const Placement &placement() const { return m_placement; }
    // Stores the placement, saves it and notifies.
    void setPlacement(const Placement &placement);
    const std::optional<ScreenGeometry> &screenGeometry() const { return m_screenGeometry; }
    void setScreenGeometry(const std::optional<ScreenGeometry> &geometry);

    // Writes the placement under the key; a placement that cannot be written as JSON (a value that
    // is not finite) leaves the stored one as it was.
    void save();

    // The panel's frame in `visibleFrame`: the placement's size within the visible size, at the
    // placement's position (else `defaultPosition`), kept inside the visible frame. Always finite.
    QRectF frame(const QRectF &visibleFrame, const QPointF &defaultPosition) const;
    // Sets the placement to the preset. A placed panel keeps its centre (as far as the visible
    // frame allows) at the size it will be displayed at; the stored size is the preset's own.
    void applySize(ClipboardPanelSize preset, const QRectF &frame, const QRectF &visibleFrame);

    // The preset whose size is exactly the placement's, if any.
    std::optional<ClipboardPanelSize> selectedSize() const;
    // Whether the panel stands at least a point away from its default position (without a screen:
    // whether the placement has a position).
    bool canRestorePosition() const;
    // Whether the position can be restored or the displayed size differs from the default's.
    bool canRestoreSizeAndPosition() const;

Q_SIGNALS:
    void placementChanged();
    void screenGeometryChanged();

private:
    UserDefaults &m_defaults;
    Placement m_placement;
    std::optional<ScreenGeometry> m_screenGeometry;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardPanelSize)
Q_DECLARE_METATYPE(lumetra::ClipboardPanelAction)
Q_DECLARE_METATYPE(lumetra::ClipboardPanelLayout::Placement)
