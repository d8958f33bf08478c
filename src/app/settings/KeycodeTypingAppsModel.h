#pragma once
// The settings side of the applications typed into by key codes: the list stored under
// "keycodeTypingApps" (read by the one reader of typing, so an absent or mistyped value is the
// built-in list), added to and removed from by the Typing page, written whole at every change, and
// the same applications named for display.
//
// `bundleIDs` notifies only when the list differs, but every assignment writes it (also an equal
// one); `add` merges, drops repetitions and sorts by code point (case counts: "Z" before "a"), and
// `remove` removes every equal entry in place, notifying and writing even when none was listed.
// `apps` is empty until the first `refreshApps`, whose result is dropped when the list changed or the
// caller's token was cancelled meanwhile, so it never shows an older list than `bundleIDs`;
// `appsAreCurrent` tells whether `apps` names the list as it is (false until then, the time the
// page shows that the names are being looked up).
//
// Threading: GUI thread; the names are looked up on the given pool.
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardRecord.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace lumetra {

class ClipboardProviding;
class UserDefaults;
class WorkerPool;

// Sorts by the texts' code points (UCS-4 order, not the UTF-16 order of QString's comparison).
void sortByCodePoint(QStringList &ids);

class KeycodeTypingAppsModel : public QObject {
    Q_OBJECT

public:
    // The built-in list: the remote-desktop viewer Remmina.
    static QStringList defaultBundleIDs();

    // Reads the stored list; writes nothing. `defaults` and `pool` must outlive the model.
    KeycodeTypingAppsModel(UserDefaults &defaults, std::shared_ptr<ClipboardProviding> provider, WorkerPool &pool,
                           QObject *parent = nullptr);

    const QStringList &bundleIDs() const { return m_bundleIDs; }
    // Replaces the list and writes it (every time); `bundleIDsChanged` only when it differs.
    void setBundleIDs(QStringList ids);
    // Merges `ids` into the list, without repetitions, sorted by code point.
    void add(const QList<QString> &ids);
    // Removes every entry equal to `id`, keeping the others' order.
    void remove(const QString &id);

    // The listed applications, named and sorted by name; empty until the first refresh.
    const QList<SourceApp> &apps() const { return m_apps; }
    // Whether `apps` names the current list (a refresh ended since it last changed).
    bool appsAreCurrent() const { return m_namedBundleIDs == m_bundleIDs; }
    // Names the current list into `apps`, unless the list changed or `token` was cancelled meanwhile;
    // `appsChanged` when `apps` or `appsAreCurrent` changed.
    QCoro::Task<> refreshApps(CancellationToken token = {});

    const std::shared_ptr<ClipboardProviding> &provider() const { return m_provider; }

Q_SIGNALS:
    void bundleIDsChanged();
    void appsChanged();

private:
    UserDefaults &m_defaults;
    const std::shared_ptr<ClipboardProviding> m_provider;
    WorkerPool &m_pool;
    QStringList m_bundleIDs;
    QList<SourceApp> m_apps;
    // The list `apps` names; none before the first refresh.
    std::optional<QStringList> m_namedBundleIDs;
};

} // namespace lumetra
