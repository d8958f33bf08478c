#include "app/editor/ClipboardEditorModel.h"

namespace lumetra {

ClipboardListItem ClipboardEditorModel::historyListItem(const ClipboardRecord &record) const
{
    // The loaded row's source application and list metadata, when the list shows the record.
    for (const ClipboardListItem &row : m_historyItems) {
        if (row.id() == record.id)
            return ClipboardListItem{ClipboardItemRecord::history(record), row.sourceApp, row.metadata};
    }
    return ClipboardListItem{ClipboardItemRecord::history(record), std::nullopt, std::nullopt};
}

} // namespace lumetra
