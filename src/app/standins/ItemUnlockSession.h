#pragma once
// Stand-in for the record of unlocked secure items, until the item-access layer brings the real
// one: which surfaces keep items unlocked (the presentations), and the operations the application
// model calls on unlocked items. Nothing can be unlocked yet, so there is never an unlocked item to
// lock, reload or reconcile.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <memory>

namespace lumetra {

class ClipboardHistory;
class SnippetLibrary;

class ItemUnlockSession : public QObject {
    Q_OBJECT

public:
    // The surfaces that keep unlocked items unlocked while they are in use.
    enum class Presentation { clipboard, editor, openingEditor, shortcut };

    // An unlocked item: its identifier and whether it is a snippet.
    struct Item {
        QUuid id;
        bool isSnippet = false;
        bool operator==(const Item &) const = default;
    };

    // Nothing unlocked, no presentation.
    explicit ItemUnlockSession(std::shared_ptr<ClipboardHistory> history, QObject *parent = nullptr);

    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }

    const QSet<Presentation> &presentations() const { return m_presentations; }
    void beginPresentation(Presentation presentation);
    // When the presentation was held and none is left, every item is locked.
    void endPresentation(Presentation presentation);
    // No presentation is left, and every item is locked.
    void endAllPresentations();

    // The unlocked items, in the order they were unlocked.
    QList<Item> unlockedItems() const { return {}; }
    bool isUnlocked(const Item &) const { return false; }
    // Whether a reload of the item's details is under way.
    bool isReloadingDetails(const Item &) const { return false; }
    // Forgets the item's cached details.
    void dropDetails(const Item &) {}
    // Reloads an unlocked item's details; locks it when it is gone or no longer secure. Nothing for
    // an item that is not unlocked.
    QCoro::Task<> refreshDetails(Item item, CancellationToken token);
    // Refreshes every unlocked history item without a reload under way, one at a time.
    QCoro::Task<> reloadUnlockedDetails(CancellationToken token);
    // After the library's snapshot changed: locks unlocked snippets that are gone and reloads those
    // whose stored record changed. Never throws.
    QCoro::Task<> reconcileSnippets(const SnippetLibrary *library, CancellationToken token);

Q_SIGNALS:
    void presentationsChanged();

private:
    void lockAll() {}

    const std::shared_ptr<ClipboardHistory> m_history;
    QSet<Presentation> m_presentations;
};

inline size_t qHash(ItemUnlockSession::Presentation presentation, size_t seed = 0) noexcept
{
    return ::qHash(int(presentation), seed);
}

} // namespace lumetra
