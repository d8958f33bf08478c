/*
 * Holds at most one run with its cancellation token; a new one is accepted only after cancel
 * clears it.
 */
#include "app/standins/SnippetShortcutRunner.h"

namespace lumetra {

SnippetShortcutRunner::SnippetShortcutRunner(ItemActionHandler *actions, QObject *parent)
    : QObject(parent), m_actions(actions)
{}

void SnippetShortcutRunner::run(const QUuid &snippet, const SnippetShortcut &shortcut,
                                const std::optional<RunningApp> &target)
{
    if (m_run)
        return;
    // A fresh source for each run, since the previous one may already be cancelled.
    m_task = CancellationSource();
    m_run = Run{snippet, shortcut, target, m_task.token()};
}

void SnippetShortcutRunner::cancel()
{
    m_task.cancel();
    m_run.reset();
}

void SnippetShortcutRunner::cancelIfShortcutChanged(const QList<SnippetRecord> &snippetsWithShortcuts)
{
    if (!m_run)
        return;
    // Both must match, so a snippet given another shortcut ends the run, as does an empty list.
    for (const SnippetRecord &snippet : snippetsWithShortcuts) {
        if (snippet.id() == m_run->snippet && snippet.shortcut == m_run->shortcut)
            return;
    }
    cancel();
}

} // namespace lumetra
