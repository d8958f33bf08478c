#pragma once
// The store operations that the history service calls but that are still being added to
// ClipboardStore on another branch (deletion, clearing, the welcome content, snippet saves and snippet details). Each call
// compiles against the store as it stands: until the store has the operation, it throws
// ClipboardStorageError unavailable. Removed once every operation has landed. Internal to the
// history service.
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"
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

template <typename Store> void deleteEntries(Store &store, const QSet<QUuid> &ids, bool forSnippets)
{
    if constexpr (requires { store.deleteEntries(ids, forSnippets); })
        store.deleteEntries(ids, forSnippets);
    else
        throw ClipboardStorageError::unavailable();
}

template <typename Store> void deleteHistoryEntries(Store &store, const QSet<QUuid> &ids)
{
    deleteEntries(store, ids, false);
}

template <typename Store> void clearHistory(Store &store)
{
    if constexpr (requires { store.clearHistory(); })
        store.clearHistory();
    else
        throw ClipboardStorageError::unavailable();
}

template <typename Store>
std::optional<ClipboardEntryDetails> snippetDetails(Store &store, const QUuid &id, bool includingSecureContent)
{
    if constexpr (requires { store.snippetDetails(id, includingSecureContent); })
        return store.snippetDetails(id, includingSecureContent);
    else
        throw ClipboardStorageError::unavailable();
}

template <typename Store>
SnippetRecord saveSnippet(Store &store, const std::optional<QUuid> &id, const QString &name,
                          const QList<ClipboardItem> &items, const ClipboardContext &context,
                          std::optional<bool> requiresAuthentication, const SnippetShortcutUpdate &shortcut)
{
    if constexpr (requires { store.saveSnippet(id, name, items, context, requiresAuthentication, shortcut); })
        return store.saveSnippet(id, name, items, context, requiresAuthentication, shortcut);
    else
        throw ClipboardStorageError::unavailable();
}

} // namespace lumetra::historystore
