/*
 * Keeps the panel's size and optional position, loads them from the user defaults and turns them
 * into a window frame. The constructor decodes the stored JSON, and a change made through apply or
 * setPlacement is encoded, saved and announced in one place. The position is a fraction of the
 * space the panel leaves free, so the same placement works on screens of different sizes; frame
 * converts it to pixels.
 */
#include "app/standins/ClipboardPanelLayout.h"

#include "app/shell/InterfaceStrings.h"
#include "platform/settings/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// The smallest stored size that decode accepts. It equals the compact preset, so that preset
// survives saving and loading.
constexpr QSize minimumSize(800, 480);

// A missing value or one of another type becomes an empty array and fails the size test.
std::optional<QPointF> pair(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    if (array.size() != 2 || !array.at(0).isDouble() || !array.at(1).isDouble())
        return std::nullopt;
    return QPointF(array.at(0).toDouble(), array.at(1).toDouble());
}

std::optional<ClipboardPanelLayout::Placement> decode(const QByteArray &data)
{
    // Malformed JSON yields an empty object, so it ends as a missing size.
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const std::optional<QPointF> size = pair(object.value(QLatin1String("size")));
    // Tested before rounding: a width of 799.9 is refused although it would round to 800.
    if (!size || !std::isfinite(size->x()) || !std::isfinite(size->y()) || size->x() < minimumSize.width() ||
        size->y() < minimumSize.height())
        return std::nullopt;
    ClipboardPanelLayout::Placement placement;
    placement.size = QSize(int(std::lround(size->x())), int(std::lround(size->y())));
    const QJsonValue position = object.value(QLatin1String("position"));
    // An absent or null position is valid and means the default one. A malformed position rejects
    // the whole placement, including a good size.
    if (!position.isUndefined() && !position.isNull()) {
        placement.position = pair(position);
        if (!placement.position || !std::isfinite(placement.position->x()) || !std::isfinite(placement.position->y()))
            return std::nullopt;
    }
    return placement;
}

QByteArray encode(const ClipboardPanelLayout::Placement &placement)
{
    QJsonObject object;
    object.insert(QLatin1String("size"), QJsonArray({placement.size.width(), placement.size.height()}));
    // Left out when there is none, which decode reads back as no position.
    if (placement.position)
        object.insert(QLatin1String("position"), QJsonArray({placement.position->x(), placement.position->y()}));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString panelSizeTitle(ClipboardPanelSize size)
{
    switch (size) {
    case ClipboardPanelSize::compact:
        return strings::interface("Compact");
    case ClipboardPanelSize::standard:
        return strings::interface("Default");
    case ClipboardPanelSize::large:
        return strings::interface("Large");
    }
    return {};
}

QSize panelSize(ClipboardPanelSize size)
{
    switch (size) {
    case ClipboardPanelSize::compact:
        return {800, 480};
    case ClipboardPanelSize::standard:
        return {860, 560};
    case ClipboardPanelSize::large:
        return {1040, 700};
    }
    // Reached only for a value outside the enumerators; the default QSize is invalid.
    return {};
}

const QList<ClipboardPanelSize> &allClipboardPanelSizes()
{
    static const QList<ClipboardPanelSize> sizes = {ClipboardPanelSize::compact, ClipboardPanelSize::standard,
                                                    ClipboardPanelSize::large};
    return sizes;
}

QString ClipboardPanelLayout::placementKey()
{
    return QStringLiteral("clipboardPanelPlacement");
}

ClipboardPanelLayout::ClipboardPanelLayout(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    // Data that cannot be decoded leaves the default placement in use and is not overwritten until
    // the next setPlacement.
    if (const std::optional<QByteArray> data = m_defaults.dataValue(placementKey())) {
        if (const std::optional<Placement> placement = decode(*data))
            m_placement = *placement;
    }
}

void ClipboardPanelLayout::setPlacement(const Placement &placement)
{
    // The member and the stored value are both updated before the signal, so listeners read the
    // new placement. Setting an equal placement saves and notifies too.
    m_placement = placement;
    m_defaults.setData(placementKey(), encode(m_placement));
    Q_EMIT placementChanged();
}

std::optional<ClipboardPanelSize> ClipboardPanelLayout::selectedSize() const
{
    // Only an exact match counts: 860 x 560 is the standard preset, 861 x 560 is none.
    for (const ClipboardPanelSize size : allClipboardPanelSizes()) {
        if (panelSize(size) == m_placement.size)
            return size;
    }
    return std::nullopt;
}

void ClipboardPanelLayout::apply(const ClipboardPanelAction &action)
{
    // Works on a copy, so a size request keeps the position and a position request keeps the size.
    Placement placement = m_placement;
    switch (action.kind) {
    case ClipboardPanelAction::Kind::size:
        placement.size = panelSize(action.preset);
        break;
    case ClipboardPanelAction::Kind::restorePosition:
        placement.position.reset();
        break;
    case ClipboardPanelAction::Kind::restoreSizeAndPosition:
        placement = Placement();
        break;
    }
    setPlacement(placement);
}

QRect ClipboardPanelLayout::frame(const QRect &available) const
{
    const QSize size = m_placement.size.boundedTo(available.size());
    // decode accepts fractions outside 0 to 1; the clamps below bring them to the nearest edge.
    const QPointF unit = m_placement.position.value_or(QPointF(0.5, 0.5));
    // A panel as wide or as high as the screen leaves no free space, so its position has no effect
    // in that direction.
    const int freeWidth = std::max(0, available.width() - size.width());
    const int freeHeight = std::max(0, available.height() - size.height());
    // The unit position counts from the bottom; Qt's screen coordinates grow downwards.
    const int x = available.left() + int(std::lround(freeWidth * std::clamp(unit.x(), 0.0, 1.0)));
    // For 860 x 560 on a 1920 x 1040 area at the origin, 1060 x 480 is free. The centre gives x
    // 530 and y 240; a unit y of 0.25 gives y 360, nearer the bottom.
    const int y = available.top() + int(std::lround(freeHeight * (1.0 - std::clamp(unit.y(), 0.0, 1.0))));
    return {QPoint(x, y), size};
}

} // namespace lumetra
