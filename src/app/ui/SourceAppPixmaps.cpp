/*
 * Serves pixmaps to painting code without waiting: pixmap answers from its own map, then from the
 * icon cache, and otherwise starts one load per identifier and returns a null pixmap for now.
 */
#include "app/ui/SourceAppPixmaps.h"

#include "app/ui/SourceAppIcons.h"

#include <QPointer>

namespace lumetra {

SourceAppPixmaps::SourceAppPixmaps(QObject *parent) : QObject(parent) {}

void SourceAppPixmaps::reset(SourceAppIcons *icons, const CancellationToken &lifetime)
{
    m_icons = icons;
    m_loads = CancellationSource(lifetime);
    m_pixmaps.clear();
    m_asked.clear();
}

QPixmap SourceAppPixmaps::pixmap(const QString &bundleID)
{
    if (const auto found = m_pixmaps.constFind(bundleID); found != m_pixmaps.constEnd())
        return *found;
    if (!m_icons || bundleID == SourceApp::universalClipboard().bundleID)
        return {};
    if (const std::optional<std::optional<QImage>> cached = m_icons->cached(bundleID)) {
        // A cached miss is an outer value holding an empty one; stored as a null pixmap, it is
        // answered by the first test next time.
        const QPixmap pixmap = *cached ? QPixmap::fromImage(**cached) : QPixmap();
        m_pixmaps.insert(bundleID, pixmap);
        return pixmap;
    }
    if (!m_asked.contains(bundleID)) {
        // Stays set after a failed load, so repaints do not retry it before a reset.
        m_asked.insert(bundleID);
        load(bundleID);
    }
    return {};
}

QCoro::Task<> SourceAppPixmaps::load(QString bundleID)
{
    const QPointer<SourceAppPixmaps> self(this);
    // Taken before the wait, because reset replaces m_loads and this load must check the token it
    // began with.
    const CancellationToken token = m_loads.token();
    std::optional<QImage> image;
    try {
        image = co_await m_icons->icon(bundleID, token);
    } catch (const std::exception &) {
        // Cancelled, or the cache went away: the generic symbol stays.
        co_return;
    }
    if (!self || token.isCancelled())
        co_return;
    m_pixmaps.insert(bundleID, image ? QPixmap::fromImage(*image) : QPixmap());
    Q_EMIT loaded();
}

} // namespace lumetra
