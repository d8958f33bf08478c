#pragma once
// Loading one history entry or snippet by identifier, with or without its protected content, for
// the details, unlocking and output of the history service. The store's own snippet read by
// identifier is used once it exists; until then the snippet's record is looked up and read through
// the store's record-based read, all within one operation of the store. Internal to the history
// service.
#include "core/model/ClipboardEntry.h"
#include "platform/sqlite/SqlConnection.h"

#include <QUuid>
#include <optional>

namespace lumetra::historystore {

template <typename Store>
std::optional<ClipboardEntryDetails> itemDetails(Store &store, const QUuid &id, bool forSnippets,
                                                 bool includingSecureContent)
{
    if (!forSnippets)
        return store.historyDetails(id, includingSecureContent);
    if constexpr (requires { store.snippetDetails(id, includingSecureContent); }) {
        return store.snippetDetails(id, includingSecureContent);
    } else {
        // One operation: the record and its content are read without a change in between.
        return store.withConnection([&](SqlConnection &connection) -> std::optional<ClipboardEntryDetails> {
            std::optional<SnippetRecord> snippet = Store::snippetRecord(id, connection);
            if (!snippet)
                return std::nullopt;
            return store.itemDetails(ClipboardItemRecord::snippet(std::move(*snippet)), includingSecureContent);
        });
    }
}

} // namespace lumetra::historystore
