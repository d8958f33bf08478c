#pragma once
// Source application icons as pixmaps for the lists that paint them: an icon already loaded comes at
// once, and the first ask for another starts its load through SourceAppIcons; `loaded` says that one
// arrived, so the list can paint again. An application without an icon, or one not loaded yet,
// gives a null pixmap (the painter draws the generic symbol).
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

namespace lumetra {

class SourceAppIcons;

class SourceAppPixmaps : public QObject {
    Q_OBJECT
public:
    explicit SourceAppPixmaps(QObject *parent = nullptr);

    // Starts afresh over `icons` (none: every icon is null); the loads end with `lifetime`.
    void reset(SourceAppIcons *icons, const CancellationToken &lifetime);
    QPixmap pixmap(const QString &bundleID);

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<> load(QString bundleID);

    SourceAppIcons *m_icons = nullptr;
    CancellationSource m_loads;
    QHash<QString, QPixmap> m_pixmaps;
    QSet<QString> m_asked;
};

} // namespace lumetra
