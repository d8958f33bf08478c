/*
 * Keeps the state the settings pages share and runs their common operations. Each navigation step
 * changes a copy and hands it to one setter, which signals only a real change. Clearing the
 * history is a coroutine that waits for a worker and turns exceptions into false.
 */
#include "app/settings/SettingsModel.h"

#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardHistory.h"

#include <QPointer>

namespace lumetra {

SettingsModel::SettingsModel(std::shared_ptr<ClipboardHistory> history, AppRecordingRulesModel *recordingRules,
                             KeycodeTypingAppsModel *keycodeTypingApps, SnippetShortcuts *shortcuts, WorkerPool &pool,
                             QObject *parent)
    : QObject(parent), m_recordingRules(recordingRules), m_keycodeTypingApps(keycodeTypingApps), m_shortcuts(shortcuts),
      m_history(std::move(history)), m_pool(pool)
{
    // Both models are deleted with this one; m_shortcuts is not adopted and stays its owner's.
    m_recordingRules->setParent(this);
    m_keycodeTypingApps->setParent(this);
}

void SettingsModel::navigate(SettingsPage page)
{
    SettingsNavigation next = m_navigation;
    next.navigate(page);
    setNavigation(next);
}

void SettingsModel::goBack()
{
    SettingsNavigation next = m_navigation;
    next.goBack();
    setNavigation(next);
}

void SettingsModel::goForward()
{
    SettingsNavigation next = m_navigation;
    next.goForward();
    setNavigation(next);
}

void SettingsModel::setNavigation(const SettingsNavigation &navigation)
{
    if (navigation == m_navigation)
        return;
    // Stored before the signal, so a slot reading navigation() sees the new value.
    m_navigation = navigation;
    Q_EMIT navigationChanged();
}

bool SettingsModel::canRemoveShortcut(const QUuid &snippet) const
{
    const QList<SnippetRecord> withShortcuts = m_shortcuts->snippetsWithShortcuts();
    const bool hasShortcut = std::any_of(withShortcuts.cbegin(), withShortcuts.cend(),
                                         [&snippet](const SnippetRecord &record) { return record.id() == snippet; });
    // A shortcut being removed may still be listed, so both conditions are needed.
    return hasShortcut && !m_shortcuts->removing().contains(snippet);
}

QCoro::Task<bool> SettingsModel::clearHistory(CancellationToken token)
{
    // The lambda holds its own shared pointer, so the history outlives the work even if this model
    // goes first. After the wait only locals are used.
    const auto clear = [history = m_history] { return history->clearHistoryReporting(); };
    bool cleared = false;
    try {
        const bool answer = co_await runBlocking(m_pool, token, clear);
        cleared = answer;
    } catch (const std::exception &) {
        // Cancelled: the answer stays false. The history logs its own failures.
        cleared = false;
    }
    co_return cleared;
}

} // namespace lumetra
