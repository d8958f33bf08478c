#pragma once
// Stand-in for the one gate every item action passes, until the item-access layer brings the real
// one: it holds the history, the live snippet library and the unlock session that the clipboard
// model, the editor and the snippet runner share. Its fields are never replaced.
//
// Threading: GUI thread only.
#include "app/access/ItemUnlockSession.h"
#include "app/snippets/SnippetLibrary.h"

#include <QObject>
#include <memory>

namespace lumetra {

class ClipboardHistory;
struct WorkerPools;

class ItemActionHandler : public QObject {
    Q_OBJECT

public:
    // Over `history`, with a new library that loads through `loadItems` and a new unlock session
    // that unlocks through `unlock` and loads the details of unlocked items through `loadDetails`,
    // both owned by the handler.
    ItemActionHandler(std::shared_ptr<ClipboardHistory> history, SnippetLibrary::LoadItems loadItems,
                      ItemUnlockSession::Unlock unlock, ItemUnlockSession::LoadDetails loadDetails,
                      QObject *parent = nullptr);
    // The application's: the library's rows and the session's unlocks and details come from
    // `history`, through the pools.
    ItemActionHandler(std::shared_ptr<ClipboardHistory> history, WorkerPools &pools, QObject *parent = nullptr);

    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    SnippetLibrary *library() const { return m_library; }
    ItemUnlockSession *unlockSession() const { return m_unlockSession; }

private:
    const std::shared_ptr<ClipboardHistory> m_history;
    SnippetLibrary *const m_library;
    ItemUnlockSession *const m_unlockSession;
};

} // namespace lumetra
