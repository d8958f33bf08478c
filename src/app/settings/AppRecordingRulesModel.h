#pragma once
// The per-application recording rules while the application runs: which applications have a rule
// and with which mode, stored in the settings at every change (the capture reads them from there
// for each copy), and the same applications named and sorted by name for display.
//
// A change of the set of applications starts a refresh of the named list (the one before it is
// cancelled); a change of modes only stores. Every refresh takes a generation number, and only the
// newest one publishes its list, so a slow refresh (the window's, or one a later change replaced)
// never overwrites a newer list.
//
// Threading: GUI thread; the names are looked up on the data pool.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardPreferences.h"
#include "core/model/ClipboardRecord.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace lumetra {

class ClipboardProviding;
class UserDefaults;
class WorkerPool;

class AppRecordingRulesModel : public QObject {
    Q_OBJECT

public:
    // `rules` are those read at start; nothing is refreshed yet. `provider` names applications;
    // `defaults` receives every change and must outlive the model; refreshes run on `pool` and are
    // cancelled with `lifetime` (and with the model).
    AppRecordingRulesModel(std::shared_ptr<ClipboardProviding> provider, AppRecordingRules rules,
                           UserDefaults &defaults, WorkerPool &pool, const CancellationToken &lifetime,
                           QObject *parent = nullptr);
    ~AppRecordingRulesModel() override;

    const std::shared_ptr<ClipboardProviding> &provider() const { return m_provider; }
    const AppRecordingRules &rules() const { return m_rules; }
    // Replaces every rule (adding applications, the page's reset). Stored every time, also when
    // nothing changed; `rulesChanged` only when the map differs.
    void setRules(AppRecordingRules rules);
    // Changes the mode of an existing rule; nothing at all for an id without one.
    void setMode(RecordingMode mode, const QString &bundleID);
    // Deletes an existing rule; nothing at all for an id without one.
    void remove(const QString &bundleID);

    // The applications of the rules, named and sorted; empty until the first refresh ends.
    const QList<SourceApp> &recordingApps() const { return m_recordingApps; }
    // Whether an application of the list is installed (a desktop entry names it); a default rule's
    // application may not be, and is listed under its known name then.
    bool isInstalled(const QString &bundleID) const { return !m_notInstalled.contains(bundleID); }
    // Names the applications of the rules again; the result is published only when no later
    // refresh started meanwhile and `token` is not cancelled.
    QCoro::Task<> refresh(CancellationToken token = {});
    // How many refreshes have started.
    qint64 refreshGeneration() const { return m_refreshGeneration; }

Q_SIGNALS:
    void rulesChanged();
    void recordingAppsChanged();

private:
    // Stores the rules, and refreshes when the set of applications is not `previousIds`.
    void rulesDidChange(const QList<QString> &previousIds);

    const std::shared_ptr<ClipboardProviding> m_provider;
    UserDefaults &m_defaults;
    WorkerPool &m_pool;
    AppRecordingRules m_rules;
    QList<SourceApp> m_recordingApps;
    QSet<QString> m_notInstalled;
    qint64 m_refreshGeneration = 0;
    CancellationSource m_lifetime;
    // The refresh the last change of the set of applications started; the next change cancels it.
    Job<void> m_refreshTask;
};

} // namespace lumetra
