/*
 * Holds the panel's placement, mirrors it to the defaults as compact JSON and turns it into a
 * frame for a given screen. The constructor decodes the stored data once; afterwards setPlacement
 * replaces, saves and then notifies, so a listener already sees the new value. A size is cut to
 * the visible frame only in computed results, never in the placement, so a small screen does not
 * shrink what is stored. The menu questions work from the screen geometry set last and have a
 * fallback while there is none.
 */
#include "app/panel/ClipboardPanelLayout.h"

#include "app/ui/InterfaceStrings.h"
#include "platform/settings/UserDefaults.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

namespace {

// Within [low, high]; a value that is not a number goes to `low`. Stored positions may be any
// finite number, so every frame coordinate passes here before it can reach an integer.
double clampCoordinate(double value, double low, double high)
{
    // The negated test is what catches NaN: with "value < low" it would pass on, and std::min
    // would return it.
    if (!(value >= low))
        return low;
    return std::min(value, high);
}

std::optional<QPointF> pair(const QJsonValue &value)
{
    // A missing key or a value of another type becomes an empty array here, which the count check
    // refuses.
    const QJsonArray array = value.toArray();
    if (array.size() != 2 || !array.at(0).isDouble() || !array.at(1).isDouble())
        return std::nullopt;
    return QPointF(array.at(0).toDouble(), array.at(1).toDouble());
}

bool isFinite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

std::optional<ClipboardPanelLayout::Placement> decode(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<QPointF> size = pair(object.value(QLatin1String("size")));
    if (!size)
        return std::nullopt;
    ClipboardPanelLayout::Placement placement;
    placement.size = QSizeF(size->x(), size->y());
    // An absent or null position is valid and means the default one. A malformed position, such as
    // [0.5], discards the whole placement, its size included, whereas one that is only out of
    // range loses just the position.
    const QJsonValue position = object.value(QLatin1String("position"));
    if (!position.isUndefined() && !position.isNull()) {
        placement.position = pair(position);
        if (!placement.position)
            return std::nullopt;
    }
    const QSizeF minimum = ClipboardPanelLayout::minimumSize();
    // The limits are inclusive: the compact preset, exactly 800 x 480, is accepted, while 800 x
    // 479 is refused.
    if (!isFinite(*size) || placement.size.width() < minimum.width() || placement.size.height() < minimum.height())
        return std::nullopt;
    if (placement.position && !isFinite(*placement.position))
        return std::nullopt;
    // A position outside 0 … 1 puts the panel partly off every screen: the panel starts at its
    // default position instead, at the stored size.
    const auto inUnitRange = [](double value) { return value >= 0 && value <= 1; };
    if (placement.position && !(inUnitRange(placement.position->x()) && inUnitRange(placement.position->y())))
        placement.position.reset();
    return placement;
}

std::optional<QByteArray> encode(const ClipboardPanelLayout::Placement &placement)
{
    // JSON has no infinities: such a placement cannot be written.
    const QPointF size(placement.size.width(), placement.size.height());
    if (!isFinite(size) || (placement.position && !isFinite(*placement.position)))
        return std::nullopt;
    QJsonObject object;
    object.insert(QLatin1String("size"), QJsonArray({size.x(), size.y()}));
    // Without a position the key is left out, which decode reads back as the default position.
    if (placement.position)
        object.insert(QLatin1String("position"), QJsonArray({placement.position->x(), placement.position->y()}));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString toRaw(ClipboardPanelSize size)
{
    switch (size) {
    case ClipboardPanelSize::compact:
        return QStringLiteral("Compact");
    case ClipboardPanelSize::standard:
        return QStringLiteral("Default");
    case ClipboardPanelSize::large:
        return QStringLiteral("Large");
    }
    // Reached only by a value outside the enumerators. A new preset needs a case here and in
    // panelSize, and an entry in allClipboardPanelSizes.
    return {};
}

std::optional<ClipboardPanelSize> panelSizeFromRaw(const QString &raw)
{
    // Searches through toRaw, so the spellings live in one place and the two functions stay
    // inverse.
    for (const ClipboardPanelSize size : allClipboardPanelSizes()) {
        if (toRaw(size) == raw)
            return size;
    }
    return std::nullopt;
}

QString panelSizeTitle(ClipboardPanelSize size)
{
    // The UTF-8 temporary lives until the end of this statement, so the pointer is valid during
    // the call.
    return strings::text(toRaw(size).toUtf8().constData());
}

QSizeF panelSize(ClipboardPanelSize size)
{
    switch (size) {
    case ClipboardPanelSize::compact:
        return {800, 480};
    case ClipboardPanelSize::standard:
        return {860, 560};
    case ClipboardPanelSize::large:
        return {1040, 700};
    }
    return {};
}

const QList<ClipboardPanelSize> &allClipboardPanelSizes()
{
    static const QList<ClipboardPanelSize> sizes = {ClipboardPanelSize::compact, ClipboardPanelSize::standard,
                                                    ClipboardPanelSize::large};
    return sizes;
}

QPointF originFor(const QPointF &unit, const QSizeF &size, const QRectF &visibleFrame)
{
    // A frame larger than the visible one has no free space and lands at its left or top edge. For
    // 860 x 560 in 1920 x 1040 at (0, 0), the free space is 1060 x 480, and unit (0.5, 0.75) gives
    // the origin (530, 120).
    const double freeWidth = std::max(0.0, visibleFrame.width() - size.width());
    const double freeHeight = std::max(0.0, visibleFrame.height() - size.height());
    // Unit y counts from the bottom, Qt's y from the top.
    return {visibleFrame.x() + freeWidth * unit.x(), visibleFrame.y() + freeHeight * (1.0 - unit.y())};
}

QPointF unitPosition(const QRectF &frame, const QRectF &visibleFrame)
{
    const double freeWidth = visibleFrame.width() - frame.width();
    const double freeHeight = visibleFrame.height() - frame.height();
    // Inverse of originFor where there is free space: (530, 120) with 1060 x 480 free gives back
    // (0.5, 0.75). The test also prevents a division by zero.
    const double x = freeWidth > 0 ? (frame.x() - visibleFrame.x()) / freeWidth : 0.5;
    const double y = freeHeight > 0 ? 1.0 - (frame.y() - visibleFrame.y()) / freeHeight : 0.5;
    return {x, y};
}

QString ClipboardPanelLayout::placementKey()
{
    return QStringLiteral("clipboardPanelPlacement");
}

ClipboardPanelLayout::ClipboardPanelLayout(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    // Sets the member directly, since setPlacement would save and notify while merely loading.
    if (const std::optional<QByteArray> data = m_defaults.dataValue(placementKey())) {
        if (const std::optional<Placement> placement = decode(*data))
            m_placement = *placement;
    }
}

void ClipboardPanelLayout::setPlacement(const Placement &placement)
{
    // The assignment comes first because save writes the member. The signal follows even when the
    // placement is unchanged or could not be encoded.
    m_placement = placement;
    save();
    Q_EMIT placementChanged();
}

void ClipboardPanelLayout::setScreenGeometry(const std::optional<ScreenGeometry> &geometry)
{
    // Setting an equal geometry again stays silent, unlike setPlacement.
    if (m_screenGeometry == geometry)
        return;
    m_screenGeometry = geometry;
    Q_EMIT screenGeometryChanged();
}

void ClipboardPanelLayout::save()
{
    if (const std::optional<QByteArray> data = encode(m_placement))
        m_defaults.setData(placementKey(), *data);
}

QRectF ClipboardPanelLayout::frame(const QRectF &visibleFrame, const QPointF &defaultPosition) const
{
    // The size is cut before the origin is computed, so the upper limits below cannot fall under
    // the lower ones. On a visible width of 1024, a stored width of 1040 is shown as 1024 at the
    // left edge.
    const QSizeF size(std::min(m_placement.size.width(), visibleFrame.width()),
                      std::min(m_placement.size.height(), visibleFrame.height()));
    const QPointF origin = originFor(m_placement.position.value_or(defaultPosition), size, visibleFrame);
    // Needed because unitPosition may give values beyond 0 … 1: with 1060 free, x = 1.2 would put
    // the origin at 1272, and it is held at 1060.
    const double x =
        clampCoordinate(origin.x(), visibleFrame.x(), visibleFrame.x() + visibleFrame.width() - size.width());
    const double y =
        clampCoordinate(origin.y(), visibleFrame.y(), visibleFrame.y() + visibleFrame.height() - size.height());
    return {x, y, size.width(), size.height()};
}

void ClipboardPanelLayout::applySize(ClipboardPanelSize preset, const QRectF &frame, const QRectF &visibleFrame)
{
    const QSizeF size = panelSize(preset);
    // A panel at its default position stays there, so no position is derived from the frame.
    if (!m_placement.position) {
        setPlacement({size, std::nullopt});
        return;
    }
    // Centring uses the size that will be seen, as the preset may exceed the screen. A frame of
    // 860 x 560 at (530, 240) in 1920 x 1040 has its centre at (960, 520); the large preset then
    // starts at (440, 170), which is unit (0.5, 0.5).
    const QSizeF displayed(std::min(visibleFrame.width(), size.width()),
                           std::min(visibleFrame.height(), size.height()));
    const QPointF centre = frame.center();
    const double x = clampCoordinate(centre.x() - displayed.width() / 2, visibleFrame.x(),
                                     visibleFrame.x() + visibleFrame.width() - displayed.width());
    const double y = clampCoordinate(centre.y() - displayed.height() / 2, visibleFrame.y(),
                                     visibleFrame.y() + visibleFrame.height() - displayed.height());
    setPlacement({size, unitPosition(QRectF(QPointF(x, y), displayed), visibleFrame)});
}

std::optional<ClipboardPanelSize> ClipboardPanelLayout::selectedSize() const
{
    for (const ClipboardPanelSize size : allClipboardPanelSizes()) {
        if (panelSize(size) == m_placement.size)
            return size;
    }
    return std::nullopt;
}

bool ClipboardPanelLayout::canRestorePosition() const
{
    if (!m_screenGeometry)
        return m_placement.position.has_value();
    // Both origins use the displayed size, so a stored position that comes out at the default
    // place does not count as moved.
    const QRectF current = frame(m_screenGeometry->visibleFrame, m_screenGeometry->defaultPosition);
    const QPointF defaultOrigin =
        originFor(m_screenGeometry->defaultPosition, current.size(), m_screenGeometry->visibleFrame);
    return std::hypot(current.x() - defaultOrigin.x(), current.y() - defaultOrigin.y()) >= 1.0;
}

bool ClipboardPanelLayout::canRestoreSizeAndPosition() const
{
    if (canRestorePosition())
        return true;
    // With no screen at all, this huge size makes the std::min calls below leave both sizes uncut.
    QSizeF visible(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    if (m_screenGeometry)
        visible = m_screenGeometry->visibleFrame.size();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        visible = QRectF(screen->availableGeometry()).size();
    // Sizes are compared as displayed: if only 840 x 540 is visible, the default and the large
    // preset both fill it and there is nothing to restore.
    const QSizeF standard = defaultSize();
    if (std::abs(std::min(visible.width(), m_placement.size.width()) - std::min(visible.width(), standard.width())) >=
        1.0)
        return true;
    return std::abs(std::min(visible.height(), m_placement.size.height()) -
                    std::min(visible.height(), standard.height())) >= 1.0;
}

} // namespace lumetra
