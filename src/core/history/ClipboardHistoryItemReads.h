#pragma once
// Loading one history entry or snippet by identifier, with or without its protected content, for
// the details, unlocking and output of the history service. Internal to the history service.
#include "core/model/ClipboardEntry.h"
#include "core/store/ClipboardStore.h"

#include <QUuid>
#include <optional>

namespace lumetra::historystore {

inline std::optional<ClipboardEntryDetails> itemDetails(ClipboardStore &store, const QUuid &id,
                                                        ClipboardDataSource source, bool includingSecureContent)
{
    return source == ClipboardDataSource::snippets ? store.snippets().snippetDetails(id, includingSecureContent)
                                                   : store.history().historyDetails(id, includingSecureContent);
}

} // namespace lumetra::historystore
