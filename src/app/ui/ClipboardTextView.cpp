#include "app/ui/ClipboardTextView.h"

#include "platform/x11/X11ClipboardTypes.h"

#include <QKeyEvent>
#include <QMimeData>
#include <memory>

namespace lumetra {

ClipboardTextView::ClipboardTextView(QWidget *parent) : QTextEdit(parent) {}

ClipboardTextView::ClipboardTextView(const QString &text, QWidget *parent) : QTextEdit(text, parent) {}

void ClipboardTextView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool tabKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tabKey && modifiers.testFlag(Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
        const bool forward = event->key() == Qt::Key_Tab && !modifiers.testFlag(Qt::ShiftModifier);
        // QTextEdit's own focusNextPrevChild keeps the focus in editable text.
        if (QWidget::focusNextPrevChild(forward)) {
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

QMimeData *ClipboardTextView::createMimeDataFromSelection() const
{
    std::unique_ptr<QMimeData> selection(selectionData());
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

QMimeData *ClipboardTextView::selectionData() const
{
    return QTextEdit::createMimeDataFromSelection();
}

} // namespace lumetra
