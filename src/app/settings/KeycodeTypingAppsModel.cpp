/*
 * Keeps a list of application ids in step with the user defaults and resolves it to application
 * entries in the background. Adding and removing both build a whole new list and pass it to
 * setBundleIDs, which stores it before signalling. refreshApps works from a snapshot, and its
 * result counts only if the list is still the same after the wait.
 */
#include "app/settings/KeycodeTypingAppsModel.h"

#include "app/settings/SourceAppResolution.h"
#include "app/typing/KeycodeTypingApps.h"
#include "platform/settings/UserDefaults.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace lumetra {

// The order differs from QString's own, which compares UTF-16 units: U+FF5E sorts before U+1F600
// here but after it there, as the latter starts with the unit D83D.
void sortByCodePoint(QStringList &ids)
{
    // One UCS-4 copy per text, compared as unsigned code points.
    QList<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(ids.size());
    // The texts are moved out, so ids holds no usable entries until it is refilled below.
    for (QString &id : ids)
        keyed.append({id.toUcs4(), std::move(id)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    ids.clear();
    for (auto &entry : keyed)
        ids.append(std::move(entry.second));
}

QStringList KeycodeTypingAppsModel::defaultBundleIDs()
{
    return KeycodeTypingApps::defaultList();
}

KeycodeTypingAppsModel::KeycodeTypingAppsModel(UserDefaults &defaults, std::shared_ptr<ClipboardProviding> provider,
                                               WorkerPool &pool, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_provider(std::move(provider)), m_pool(pool),
      m_bundleIDs(KeycodeTypingApps::read(defaults))
{}

void KeycodeTypingAppsModel::setBundleIDs(QStringList ids)
{
    // Compared before the move replaces the old list. The store is written either way; only the
    // signal depends on the difference.
    const bool differs = ids != m_bundleIDs;
    m_bundleIDs = std::move(ids);
    QVariantList stored;
    stored.reserve(m_bundleIDs.size());
    for (const QString &id : std::as_const(m_bundleIDs))
        stored.append(id);
    m_defaults.setArray(KeycodeTypingApps::settingsKey(), stored);
    if (differs)
        Q_EMIT bundleIDsChanged();
}

void KeycodeTypingAppsModel::add(const QList<QString> &ids)
{
    QStringList merged;
    merged.reserve(m_bundleIDs.size() + ids.size());
    QSet<QString> seen;
    // The current ids go first, then the new ones, with repeats dropped across both: b, a plus c,
    // a gives b, a, c, sorted to a, b, c.
    for (const QList<QString> *part : {static_cast<const QList<QString> *>(&m_bundleIDs), &ids}) {
        for (const QString &id : *part) {
            if (!seen.contains(id)) {
                seen.insert(id);
                merged.append(id);
            }
        }
    }
    sortByCodePoint(merged);
    setBundleIDs(std::move(merged));
}

void KeycodeTypingAppsModel::remove(const QString &id)
{
    QStringList kept = m_bundleIDs;
    kept.removeAll(id);
    // Decides who signals: setBundleIDs when the list changed, this method when it did not, so
    // bundleIDsChanged is emitted once per call.
    const bool differs = kept != m_bundleIDs;
    setBundleIDs(std::move(kept));
    // Also when nothing was removed: the list is written and its observers hear of it.
    if (!differs)
        Q_EMIT bundleIDsChanged();
}

QCoro::Task<> KeycodeTypingAppsModel::refreshApps(CancellationToken token)
{
    const QPointer<KeycodeTypingAppsModel> self(this);
    const QStringList snapshot = m_bundleIDs;
    const QSet<QString> ids(snapshot.cbegin(), snapshot.cend());
    QList<SourceApp> apps = co_await resolveSourceApps(ids, m_provider, m_pool, token);
    // The guard comes first, because members cannot be read once the model is destroyed. A list
    // edited during the wait makes the answer stale, so it is dropped.
    if (!self || token.isCancelled() || m_bundleIDs != snapshot)
        co_return;
    // Asked before m_namedBundleIDs is replaced, to learn the state before this refresh. Equal
    // entries are still announced if they were not current until now.
    const bool wasCurrent = appsAreCurrent();
    m_namedBundleIDs = snapshot;
    if (apps == m_apps && wasCurrent)
        co_return;
    m_apps = std::move(apps);
    Q_EMIT appsChanged();
}

} // namespace lumetra
