/*
 * Owns the map of rules and turns each change into a signal, a store and, if the set of ids
 * differs, a new lookup of names. The changing methods note the ids before they touch the map and
 * end in `rulesDidChange`, which compares against them. `rulesChanged` is emitted before the
 * store, so a directly connected slot sees the new map while the settings still hold the old one.
 */
#include "app/settings/AppRecordingRulesModel.h"

#include "app/settings/SourceAppResolution.h"
#include "core/history/ClipboardProviding.h"

#include <QPointer>
#include <QSet>

namespace lumetra {

AppRecordingRulesModel::AppRecordingRulesModel(std::shared_ptr<ClipboardProviding> provider, AppRecordingRules rules,
                                               UserDefaults &defaults, WorkerPool &pool,
                                               const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_provider(std::move(provider)), m_defaults(defaults), m_pool(pool), m_rules(std::move(rules)),
      m_lifetime(lifetime)
{}

AppRecordingRulesModel::~AppRecordingRulesModel() = default;

void AppRecordingRulesModel::setRules(AppRecordingRules rules)
{
    const QList<QString> previousIds = m_rules.keys();
    // Compared before the move below, which leaves `rules` without a dependable value.
    const bool differs = rules != m_rules;
    m_rules = std::move(rules);
    if (differs)
        Q_EMIT rulesChanged();
    rulesDidChange(previousIds);
}

void AppRecordingRulesModel::setMode(RecordingMode mode, const QString &bundleID)
{
    const auto found = m_rules.find(bundleID);
    if (found == m_rules.end())
        return;
    const QList<QString> previousIds = m_rules.keys();
    *found = mode;
    Q_EMIT rulesChanged();
    rulesDidChange(previousIds);
}

void AppRecordingRulesModel::remove(const QString &bundleID)
{
    if (!m_rules.contains(bundleID))
        return;
    const QList<QString> previousIds = m_rules.keys();
    m_rules.remove(bundleID);
    Q_EMIT rulesChanged();
    rulesDidChange(previousIds);
}

void AppRecordingRulesModel::rulesDidChange(const QList<QString> &previousIds)
{
    // Comes before the early return, so a change of mode alone is stored too.
    ClipboardPreferences::saveAppRecordingRules(m_rules, m_defaults);
    // The map's keys are sorted, so equal sets give equal lists.
    if (m_rules.keys() == previousIds)
        return;
    m_refreshTask.cancel();
    // On a later turn of the event loop; skipped when the model is gone by then.
    m_refreshTask = startJob(m_lifetime.token(), &AppRecordingRulesModel::refresh, this);
}

QCoro::Task<> AppRecordingRulesModel::refresh(CancellationToken token)
{
    const QPointer<AppRecordingRulesModel> self(this);
    const qint64 generation = ++m_refreshGeneration;
    const QList<QString> keys = m_rules.keys();
    const QSet<QString> ids(keys.cbegin(), keys.cend());
    // Filled during the lookup with the ids that no desktop entry names.
    auto unnamed = std::make_shared<QSet<QString>>();
    const QList<SourceApp> apps = co_await resolveSourceApps(ids, m_provider, m_pool, token, unnamed);
    // The object is tested first because the generation is a member. If refresh 4 starts while
    // refresh 3 waits, 3 finds the counter at 4 and drops its result.
    if (!self || token.isCancelled() || generation != m_refreshGeneration)
        co_return;
    // Both are compared, since an application can be installed or removed without its listed name
    // changing.
    if (apps == m_recordingApps && *unnamed == m_notInstalled)
        co_return;
    m_recordingApps = apps;
    m_notInstalled = *unnamed;
    Q_EMIT recordingAppsChanged();
}

} // namespace lumetra
