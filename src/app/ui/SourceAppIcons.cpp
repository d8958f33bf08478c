/*
 * Turns an application identifier into a small image and paints it in a widget. A request is
 * answered from the cache, joins a lookup already running, or starts one that runs the loader on
 * the data pool and stores the result, found or not. The widget tags its finished load with the
 * identifier it was for, and painting uses the image only while that tag matches the current
 * application. Changing the application or hiding the widget cancels its load, and visibility
 * decides when a new one starts.
 */
#include "app/ui/SourceAppIcons.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/PanelStyle.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/desktop/IconTheme.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace lumetra {

SourceAppIcons::Loader SourceAppIcons::desktopLoader(std::shared_ptr<DesktopEntries> entries, const QString &themeName)
{
    // Made once and shared by the copies of the loader that lookup takes, so concurrent lookups
    // search the same theme object.
    auto theme = std::make_shared<IconTheme>(themeName);
    return [entries = std::move(entries), theme = std::move(theme)](const QString &bundleID) -> std::optional<QImage> {
        const std::optional<DesktopEntry> entry = entries->find(bundleID);
        if (!entry || entry->icon.isEmpty())
            return std::nullopt;
        const QString file = theme->find(entry->icon, iconSize);
        if (file.isEmpty())
            return std::nullopt;
        QImage image = loadIconImage(file, iconSize);
        if (image.isNull())
            return std::nullopt;
        return image;
    };
}

SourceAppIcons::SourceAppIcons(WorkerPools &pools, const CancellationToken &parent, Loader loader,
                               QObject *parentObject)
    : QObject(parentObject), m_pools(pools), m_loader(std::move(loader)), m_lifetime(parent)
{}

SourceAppIcons::~SourceAppIcons() = default;

std::optional<std::optional<QImage>> SourceAppIcons::cached(const QString &bundleID) const
{
    if (const std::optional<CachedIcon> entry = m_cache.value(bundleID))
        return entry->image;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> SourceAppIcons::icon(QString bundleID, CancellationToken token)
{
    if (const std::optional<CachedIcon> entry = m_cache.value(bundleID))
        co_return entry->image;
    // Comes after the cache test, so a cancelled caller still gets an icon that is already cached.
    if (token.isCancelled())
        co_return std::nullopt;
    // One lookup per identifier at a time: a second asker waits for the first one's result.
    auto running = m_running.constFind(bundleID);
    // The job runs on the cache's own token, not the caller's, so one view giving up does not end
    // a lookup others wait for.
    if (running == m_running.constEnd())
        running = m_running.insert(bundleID, startJob(m_lifetime.token(), &SourceAppIcons::lookup, this, bundleID));
    // Copied out before waiting: lookup removes the hash entry when it ends, which would leave the
    // iterator dangling.
    const Job<std::optional<QImage>> job = *running;
    const std::optional<QImage> image = co_await job;
    co_return image;
}

QCoro::Task<std::optional<QImage>> SourceAppIcons::lookup(QString bundleID, CancellationToken token)
{
    // The cache can be destroyed while the worker runs, so members are touched after the wait only
    // if this is still set.
    const QPointer<SourceAppIcons> self(this);
    // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
    auto work = [loader = m_loader, bundleID] { return loader(bundleID); };
    try {
        const std::optional<QImage> image = co_await runBlocking(m_pools.data, token, std::move(work));
        if (!self)
            co_return std::nullopt;
        // A miss is cached too: the application is not looked up again while the entry stays.
        m_cache.setValue(CachedIcon{image}, bundleID);
        m_running.remove(bundleID);
        co_return image;
    } catch (...) {
        // A failure is not cached, so the next ask starts a new lookup.
        if (self)
            m_running.remove(bundleID);
        throw;
    }
}

SourceAppIcon::SourceAppIcon(SourceAppIcons &icons, const CancellationToken &parent, QWidget *parentWidget)
    : QWidget(parentWidget), m_icons(icons), m_parent(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SourceAppIcon::~SourceAppIcon() = default;

void SourceAppIcon::setApp(const SourceApp &app)
{
    if (app.bundleID == m_app.bundleID) {
        m_app = app;
        return;
    }
    m_app = app;
    m_load.cancel();
    m_loading = false;
    // While hidden, loading is left to showEvent. The old icon keeps its tag, so going from one
    // application to another and back before showing needs no new load.
    if (isVisible())
        startLoad();
    update();
}

SourceAppIcon::Shown SourceAppIcon::shown() const
{
    if (m_app.bundleID == SourceApp::universalClipboard().bundleID)
        return Shown::universalClipboard;
    // paintEvent dereferences the image on the strength of this test, so all three parts must
    // hold. A finished miss has a matching tag but no image and falls through to the generic
    // symbol.
    if (m_loadedIcon && m_loadedIcon->first == m_app.bundleID && m_loadedIcon->second)
        return Shown::loadedIcon;
    return Shown::genericApp;
}

void SourceAppIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A tag match counts even for a miss, so showing the widget again does not repeat a finished
    // load.
    if (!m_loading && !(m_loadedIcon && m_loadedIcon->first == m_app.bundleID))
        startLoad();
}

void SourceAppIcon::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Out of sight: an unfinished load is dropped, and made again when shown.
    m_load.cancel();
    m_loading = false;
}

void SourceAppIcon::startLoad()
{
    m_loadedIcon.reset();
    m_load = CancellationSource(m_parent);
    // Set before load is called, because with a cached icon load can finish, and clear this,
    // before it returns.
    m_loading = true;
    load(m_app.bundleID, m_load.token());
}

QCoro::Task<> SourceAppIcon::load(QString bundleID, CancellationToken token)
{
    const QPointer<SourceAppIcon> self(this);
    try {
        const std::optional<QImage> image = co_await m_icons.icon(bundleID, token);
        // A cancelled load leaves m_loading alone, since setApp or a later show may have started
        // another load that owns it.
        if (!self || token.isCancelled())
            co_return;
        m_loadedIcon.emplace(bundleID, image);
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const std::exception &error) {
        qCWarning(appLog) << "Could not load an application icon:" << errorDescription(error);
        co_return;
    }
    m_loading = false;
    update();
    Q_EMIT loaded();
}

void SourceAppIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (shown()) {
    case Shown::loadedIcon:
        painter.drawImage(rect(), *m_loadedIcon->second);
        return;
    case Shown::universalClipboard:
        QIcon::fromTheme(QStringLiteral("phone"), style()->standardIcon(QStyle::SP_ComputerIcon))
            .paint(&painter, rect());
        return;
    case Shown::genericApp:
        // The theme's application icon, or else the neutral application symbol in the secondary
        // label colour (never a blank page or frame, which reads as an unchecked box).
        if (QIcon::hasThemeIcon(QStringLiteral("application-x-executable"))) {
            QIcon::fromTheme(QStringLiteral("application-x-executable")).paint(&painter, rect());
            return;
        }
        painter.drawPixmap(rect(), panel::symbolPixmap(QStringLiteral("app"), qMin(width(), height()),
                                                       panel::secondaryLabelColor(palette()), devicePixelRatioF()));
        return;
    }
}

} // namespace lumetra
