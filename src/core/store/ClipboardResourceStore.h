#pragma once
// Decides how an entry's payloads are stored (inline, as encrypted resource files, as file
// references) and keeps the resource files of one scope. An immutable value that holds no open
// files; its operations run inside the clipboard store's operations.
#include "core/model/ClipboardItem.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardStorage.h"

namespace lumetra {

class ClipboardResourceStore {
public:
    ClipboardResourceStore(ClipboardResourceScope scope, ClipboardStorage storage,
                           ClipboardDatabaseConfiguration configuration)
        : m_scope(scope), m_storage(storage), m_configuration(std::move(configuration))
    {}

    // Which collection's resource folder ("Files" or "SnippetFiles") and key context this store uses.
    ClipboardResourceScope scope() const { return m_scope; }
    // With `inMemory` no file is ever written, read back or deleted.
    ClipboardStorage storage() const { return m_storage; }
    // The folders and the database key's source (the owning store's held key while it is open).
    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }

private:
    ClipboardResourceScope m_scope;
    ClipboardStorage m_storage;
    ClipboardDatabaseConfiguration m_configuration;
};

} // namespace lumetra
