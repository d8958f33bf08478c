#pragma once
// The two collections a list of clips shows: the panel's search and the editor's list both pick
// one of them.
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
