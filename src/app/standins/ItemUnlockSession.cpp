/*
 * Tracks which presentations are in use as a set and calls lockAll when the last one ends. The
 * coroutines complete without doing any work.
 */
#include "app/standins/ItemUnlockSession.h"

namespace lumetra {

ItemUnlockSession::ItemUnlockSession(std::shared_ptr<ClipboardHistory> history, QObject *parent)
    : QObject(parent), m_history(std::move(history))
{}

void ItemUnlockSession::beginPresentation(Presentation presentation)
{
    // Presentations are not counted: two begins of the same one are undone by a single end.
    if (m_presentations.contains(presentation))
        return;
    m_presentations.insert(presentation);
    Q_EMIT presentationsChanged();
}

void ItemUnlockSession::endPresentation(Presentation presentation)
{
    // Ending a presentation that is not held neither locks nor signals.
    if (!m_presentations.remove(presentation))
        return;
    if (m_presentations.isEmpty())
        lockAll();
    Q_EMIT presentationsChanged();
}

void ItemUnlockSession::endAllPresentations()
{
    // Read before the clear, which would make it always false; lockAll runs either way.
    const bool changed = !m_presentations.isEmpty();
    m_presentations.clear();
    lockAll();
    if (changed)
        Q_EMIT presentationsChanged();
}

QCoro::Task<> ItemUnlockSession::refreshDetails(Item, CancellationToken)
{
    // Nothing is unlocked.
    co_return;
}

QCoro::Task<> ItemUnlockSession::reloadUnlockedDetails(CancellationToken)
{
    co_return;
}

QCoro::Task<> ItemUnlockSession::reconcileSnippets(const SnippetLibrary *, CancellationToken)
{
    co_return;
}

} // namespace lumetra
