#pragma once
// The store operations that the history service calls but that are still being added to
// ClipboardStore on another branch (deletion and the welcome content). Each call
// compiles against the store as it stands: until the store has the operation, it throws
// ClipboardStorageError unavailable. Removed once every operation has landed. Internal to the
// history service.
#include "core/model/ClipboardEntry.h"
#include "core/store/ClipboardStorageError.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace lumetra::historystore {

template <typename Store> bool needsWelcomeContent(Store &store)
{
    if constexpr (requires { store.needsWelcomeContent(); })
        return store.needsWelcomeContent();
    else
        throw ClipboardStorageError::unavailable();
}

template <typename Store>
void insertWelcomeContent(Store &store, const QList<ClipboardEntry> &entries, const QString &snippetName,
                          const QList<ClipboardItem> &snippetItems)
{
    if constexpr (requires { store.insertWelcomeContent(entries, snippetName, snippetItems); })
        store.insertWelcomeContent(entries, snippetName, snippetItems);
    else
        throw ClipboardStorageError::unavailable();
}

template <typename Store> void deleteHistoryEntries(Store &store, const QSet<QUuid> &ids)
{
    if constexpr (requires { store.deleteEntries(ids, false); })
        store.deleteEntries(ids, false);
    else
        throw ClipboardStorageError::unavailable();
}

} // namespace lumetra::historystore
