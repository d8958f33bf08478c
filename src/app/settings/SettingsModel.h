#pragma once
// The one model behind the settings window: the page navigation (kept for the life of the process,
// so the window reopens where it was left; nothing of it is stored), the models several pages share
// (the per-application recording rules, the keycode-typing applications and the snippet-shortcut
// registry), the history service, and
// the two operations pages need beyond their own settings: whether a snippet's shortcut may be acted
// on from the Shortcuts page, and clearing the whole history.
//
// Threading: GUI thread; clearing runs on the data pool.
#include "app/settings/SettingsPage.h"
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>

namespace lumetra {

class AppRecordingRulesModel;
class ClipboardHistory;
class KeycodeTypingAppsModel;
class SnippetShortcuts;
class WorkerPool;

class SettingsModel : public QObject {
    Q_OBJECT

public:
    // On General with no history. `recordingRules` and `keycodeTypingApps` become the model's
    // children; `shortcuts` must outlive the model. Clearing runs on `pool`.
    SettingsModel(std::shared_ptr<ClipboardHistory> history, AppRecordingRulesModel *recordingRules,
                  KeycodeTypingAppsModel *keycodeTypingApps, SnippetShortcuts *shortcuts, WorkerPool &pool,
                  QObject *parent = nullptr);

    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    AppRecordingRulesModel *appRecordingRulesModel() const { return m_recordingRules; }
    // The Typing page's list of applications typed into by key codes.
    KeycodeTypingAppsModel *keycodeTypingApps() const { return m_keycodeTypingApps; }
    SnippetShortcuts *shortcuts() const { return m_shortcuts; }

    const SettingsNavigation &navigation() const { return m_navigation; }
    // The navigation's operations; `navigationChanged` whenever the value changes.
    void navigate(SettingsPage page);
    void goBack();
    void goForward();

    // The Shortcuts page asks to open a snippet: `openSnippetRequested` tells whoever opens it.
    void openSnippet(const QUuid &snippet) { Q_EMIT openSnippetRequested(snippet); }

    // Whether the Shortcuts page may edit or remove the shortcut of `snippet`: it is among the
    // registry's snippets with a shortcut (no reload) and its removal is not under way.
    bool canRemoveShortcut(const QUuid &snippet) const;

    // Deletes every history entry; snippets stay. Answers whether the history was cleared (false on
    // a failure, which the history logs, and on cancellation). Never throws.
    QCoro::Task<bool> clearHistory(CancellationToken token = {});

Q_SIGNALS:
    void navigationChanged();
    void openSnippetRequested(const QUuid &snippet);

private:
    void setNavigation(const SettingsNavigation &navigation);

    SettingsNavigation m_navigation;
    AppRecordingRulesModel *const m_recordingRules;
    KeycodeTypingAppsModel *const m_keycodeTypingApps;
    SnippetShortcuts *const m_shortcuts;
    const std::shared_ptr<ClipboardHistory> m_history;
    WorkerPool &m_pool;
};

} // namespace lumetra
