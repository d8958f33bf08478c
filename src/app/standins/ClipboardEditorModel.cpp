#include "app/standins/ClipboardEditorModel.h"

#include <QMetaObject>
#include <QPointer>

namespace lumetra {

ClipboardEditorModel::ClipboardEditorModel(ItemActionHandler *itemActions, SnippetShortcuts *shortcuts, QObject *parent)
    : QObject(parent), m_itemActions(itemActions), m_shortcuts(shortcuts)
{}

void ClipboardEditorModel::perform(const ClipboardEditorAction &action)
{
    m_destination = action.destination;
    // Opening loads what the editor shows first; the window is asked for once that is done.
    const QPointer<ClipboardEditorModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_onRequestPresentation)
                self->m_onRequestPresentation();
        },
        Qt::QueuedConnection);
}

} // namespace lumetra
