#pragma once
// The icons of the applications copies came from: SourceAppIcons, one cache the application makes
// once and hands to every view, and SourceAppIcon, the view that shows one application's icon.
//
// An identifier (a desktop-file id) is looked up and its icon decoded to 64 × 64 once, off the GUI
// thread, while its entry stays cached (256 entries); an identifier without an installed
// application, or whose icon yields no image, is cached as a miss and not looked up again. Two
// views asking for the same identifier at once share one lookup. A lookup whose caller was
// cancelled before it began leaves nothing in the cache.
//
// Threading: GUI thread; the lookups run on the data pool (see app/tasks). Images are QImage off the
// GUI thread; QIcon and QPixmap only on it.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/MemoryCache.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class DesktopEntries;
struct WorkerPools;

class SourceAppIcons : public QObject {
    Q_OBJECT
public:
    // Finds and decodes the icon of an identifier; runs on a worker, and several may run at once.
    using Loader = std::function<std::optional<QImage>(const QString &bundleID)>;

    static constexpr int iconSize = 64;
    static constexpr int countLimit = 256;

    // The loader over the installed desktop entries (their Icon=) and the icon theme `themeName`
    // (take it on the GUI thread, from QIcon::themeName()).
    static Loader desktopLoader(std::shared_ptr<DesktopEntries> entries, const QString &themeName);

    SourceAppIcons(WorkerPools &pools, const CancellationToken &parent, Loader loader, QObject *parentObject = nullptr);
    ~SourceAppIcons() override;

    // The icon of `bundleID`, 64 × 64, or nothing: no such application, no image, or `token`
    // cancelled before the lookup began (nothing is cached then). Ends in OperationCancelled when
    // the cache goes away meanwhile.
    QCoro::Task<std::optional<QImage>> icon(QString bundleID, CancellationToken token);

    // The entry cached for `bundleID`: absent, or present holding an image or a miss.
    std::optional<std::optional<QImage>> cached(const QString &bundleID) const;

private:
    struct CachedIcon {
        std::optional<QImage> image;
    };
    QCoro::Task<std::optional<QImage>> lookup(QString bundleID, CancellationToken token);

    WorkerPools &m_pools;
    Loader m_loader;
    MemoryCache<QString, CachedIcon> m_cache{countLimit};
    QHash<QString, Job<std::optional<QImage>>> m_running;
    CancellationSource m_lifetime;
};

// Shows the icon of one application at the size it is given: the Universal Clipboard symbol for
// copies from another device, the loaded icon once it belongs to the current application, and the
// generic application symbol until then (never the previous application's icon). Loads while shown.
class SourceAppIcon : public QWidget {
    Q_OBJECT
public:
    enum class Shown { genericApp, universalClipboard, loadedIcon };

    SourceAppIcon(SourceAppIcons &icons, const CancellationToken &parent, QWidget *parentWidget = nullptr);
    ~SourceAppIcon() override;

    const SourceApp &app() const { return m_app; }
    void setApp(const SourceApp &app);
    Shown shown() const;

    QSize sizeHint() const override { return {32, 32}; }

Q_SIGNALS:
    // A load ended and what is shown may have changed.
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startLoad();
    QCoro::Task<> load(QString bundleID, CancellationToken token);

    SourceAppIcons &m_icons;
    const CancellationToken m_parent;
    SourceApp m_app;
    // The latest finished load, tagged with the identifier it belongs to.
    std::optional<std::pair<QString, std::optional<QImage>>> m_loadedIcon;
    CancellationSource m_load;
    bool m_loading = false;
};

} // namespace lumetra
