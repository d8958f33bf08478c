#pragma once
// The two collections of stored items. The store and the history service take one to know which
// they read or change; the panel's search and the editor's list each show one.
//
// Threading: a plain value.
#include <QMetaType>

namespace lumetra {

enum class ClipboardDataSource {
    // History entries; in the panel, with a non-empty query, the matching snippets first.
    history,
    // Snippets only.
    snippets,
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardDataSource)
