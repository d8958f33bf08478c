#pragma once
// Stand-in for the clipboard panel's size and position, until the panel brings the real layout:
// the three size presets, what a panel-layout menu item asks for, and the placement (the panel's
// size and, optionally, its position as a fraction of the free space of the screen) read from and
// saved to "clipboardPanelPlacement" in its stored form.
//
// Threading: GUI thread only.
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace lumetra {

class UserDefaults;

// The size presets of the "Clipboard Window" menu, in order.
enum class ClipboardPanelSize { compact, standard, large };

// The title of a preset ("Compact", "Default", "Large").
QString panelSizeTitle(ClipboardPanelSize size);
// Its size in points: 800 x 480, 860 x 560, 1040 x 700.
QSize panelSize(ClipboardPanelSize size);
const QList<ClipboardPanelSize> &allClipboardPanelSizes();

// What a panel-layout menu item asks for.
struct ClipboardPanelAction {
    enum class Kind { size, restorePosition, restoreSizeAndPosition };
    Kind kind = Kind::size;
    // The preset of `size`.
    ClipboardPanelSize preset = ClipboardPanelSize::standard;

    static ClipboardPanelAction size(ClipboardPanelSize preset) { return {Kind::size, preset}; }
    static ClipboardPanelAction of(Kind kind) { return {kind, ClipboardPanelSize::standard}; }
    bool operator==(const ClipboardPanelAction &) const = default;
};

class ClipboardPanelLayout : public QObject {
    Q_OBJECT

public:
    // The panel's size, and its unit position in the free space of the screen's visible frame
    // (x from the left, y from the bottom); no position: the default one.
    struct Placement {
        QSize size = QSize(860, 560);
        std::optional<QPointF> position;
        bool operator==(const Placement &) const = default;
    };

    static QString placementKey();

    // Reads the stored placement; anything unreadable, or smaller than 800 x 480, gives the default.
    // `defaults` must outlive the layout.
    explicit ClipboardPanelLayout(UserDefaults &defaults, QObject *parent = nullptr);

    const Placement &placement() const { return m_placement; }
    // Stores the placement (as JSON data) and notifies.
    void setPlacement(const Placement &placement);

    // The preset whose size is the placement's, if any.
    std::optional<ClipboardPanelSize> selectedSize() const;
    bool canRestorePosition() const { return m_placement.position.has_value(); }
    bool canRestoreSizeAndPosition() const { return canRestorePosition() || m_placement.size != Placement().size; }

    // Applies a menu item's request to the placement.
    void apply(const ClipboardPanelAction &action);
    // The window's frame (Qt's screen coordinates) in a screen's available geometry: the size, at most
    // the screen's, at the unit position (the centre when there is none).
    QRect frame(const QRect &available) const;

Q_SIGNALS:
    void placementChanged();

private:
    UserDefaults &m_defaults;
    Placement m_placement;
};

} // namespace lumetra
