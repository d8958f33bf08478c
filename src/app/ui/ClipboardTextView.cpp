#include "app/ui/ClipboardTextView.h"

#include "platform/x11/X11ClipboardTypes.h"

#include <QMimeData>
#include <memory>

namespace lumetra {

ClipboardTextView::ClipboardTextView(QWidget *parent) : QTextEdit(parent) {}

ClipboardTextView::ClipboardTextView(const QString &text, QWidget *parent) : QTextEdit(text, parent) {}

QMimeData *ClipboardTextView::createMimeDataFromSelection() const
{
    std::unique_ptr<QMimeData> selection(QTextEdit::createMimeDataFromSelection());
    if (!selection || !m_concealsClipboardWrites)
        return selection.release();

    // QTextEdit's own data lists a fixed set of formats and hides anything added to it, so the
    // concealed copy is a plain QMimeData holding the same formats plus the markers.
    auto concealed = std::make_unique<QMimeData>();
    for (const QString &format : selection->formats())
        concealed->setData(format, selection->data(format));
    concealed->setData(kConcealedType, QByteArray());
    concealed->setData(kTransientType, QByteArray());
    concealed->setData(QString::fromLatin1(x11KdePasswordHint), QByteArrayLiteral("secret"));
    return concealed.release();
}

} // namespace lumetra
