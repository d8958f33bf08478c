/*
 * Shows the one child widget that suits the width at hand and places it. New alternatives, a new
 * alignment, a resize and a LayoutRequest, seen by the view or through its event filter on a
 * child, all end in choose(). That takes the index from indexForWidth(), hides the others and
 * emits when the index differs from m_current. The hints given to the parent layout use the same
 * idealSize() as the choice.
 */
#include "app/detail/FittingView.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>

namespace lumetra {

namespace {

// A widget's ideal size as a layout would take it: its size hint within its least and most size.
QSize idealSize(const QWidget *widget)
{
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
}

} // namespace

FittingView::FittingView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FittingView::setAlternatives(const QList<QWidget *> &alternatives)
{
    for (const QPointer<QWidget> &old : std::as_const(m_alternatives)) {
        if (old) {
            // deleteLater() takes effect only back in the event loop. Until then an old widget
            // would stay visible and pass its layout requests here.
            old->removeEventFilter(this);
            old->hide();
            old->deleteLater();
        }
    }
    m_alternatives.clear();
    for (QWidget *alternative : alternatives) {
        alternative->setParent(this);
        alternative->hide();
        alternative->installEventFilter(this);
        m_alternatives.append(alternative);
    }
    // With -1 the choice is announced even when the same position wins again; an empty list also
    // gives -1, and no signal.
    m_current = -1;
    updateGeometry();
    choose();
}

void FittingView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    m_current = -1;
    choose();
}

QWidget *FittingView::currentWidget() const
{
    return m_current >= 0 && m_current < m_alternatives.size() ? m_alternatives.at(m_current).data() : nullptr;
}

int FittingView::indexForWidth(int width) const
{
    for (int i = 0; i < m_alternatives.size(); ++i) {
        if (m_alternatives.at(i) && idealSize(m_alternatives.at(i)).width() <= width)
            return i;
    }
    return int(m_alternatives.size()) - 1;
}

QSize FittingView::combinedHint(bool widthOfFirst) const
{
    QSize size(0, 0);
    for (const QPointer<QWidget> &alternative : m_alternatives) {
        if (!alternative)
            continue;
        const QSize hint = idealSize(alternative);
        // Without widthOfFirst each pass overwrites the width, so the last living alternative's
        // remains.
        if (!widthOfFirst || size.width() == 0)
            size.setWidth(hint.width());
        size.setHeight(std::max(size.height(), hint.height()));
    }
    return size;
}

QSize FittingView::sizeHint() const
{
    return combinedHint(true);
}

QSize FittingView::minimumSizeHint() const
{
    return combinedHint(false);
}

void FittingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    choose();
}

bool FittingView::event(QEvent *event)
{
    // A child whose ideal size changed asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        choose();
    }
    return QWidget::event(event);
}

bool FittingView::eventFilter(QObject *watched, QEvent *event)
{
    // An alternative whose ideal size changed (a text, a font) may now fit, or no longer.
    if (event->type() == QEvent::LayoutRequest && m_alternatives.contains(qobject_cast<QWidget *>(watched))) {
        updateGeometry();
        choose();
    }
    return QWidget::eventFilter(watched, event);
}

void FittingView::choose()
{
    const int index = indexForWidth(width());
    for (int i = 0; i < m_alternatives.size(); ++i) {
        QWidget *alternative = m_alternatives.at(i);
        if (!alternative)
            continue;
        if (i != index) {
            alternative->hide();
            continue;
        }
        const QSize hint = idealSize(alternative);
        // An alternative 120 wide in a view 300 wide sits at x = 180, or at 0 with AlignLeft. One
        // wider than the view starts at 0, so its end is cut off and not its beginning.
        const int x = (m_alignment & Qt::AlignLeft) ? 0 : std::max(0, width() - hint.width());
        alternative->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
        alternative->show();
    }
    if (index != m_current) {
        // Set before the signal, so that slots already read the new index.
        m_current = index;
        Q_EMIT currentIndexChanged(index);
    }
}

} // namespace lumetra
