#pragma once
// Shows one of several alternatives side by side in priority order: the first whose ideal width
// (size hint) fits the width the view is given, or the last one when none fits. The choice is made
// again on every resize and whenever an alternative's size hint changes. The alternative shown sits
// at its ideal size, vertically centred, against the trailing edge (the leading one with
// Qt::AlignLeft).
//
// Its own ideal width is the first alternative's, its least width the last one's, so a layout offers
// it the room for the richest alternative when it can.
//
// Threading: GUI thread only.
#include <QList>
#include <QPointer>
#include <QWidget>

namespace lumetra {

class FittingView : public QWidget {
    Q_OBJECT
public:
    explicit FittingView(QWidget *parent = nullptr);

    // Replaces the alternatives (the old ones are deleted later); the view takes the widgets.
    void setAlternatives(const QList<QWidget *> &alternatives);
    const QList<QPointer<QWidget>> &alternatives() const { return m_alternatives; }
    void setAlignment(Qt::Alignment alignment);

    // The index of the alternative shown; -1 without alternatives.
    int currentIndex() const { return m_current; }
    QWidget *currentWidget() const;

    // The alternative that `width` gives: the first whose size hint fits, else the last.
    int indexForWidth(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void currentIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tallest alternative's height, and the width of the widest (first) alternative or of the
    // narrowest (last) one.
    QSize combinedHint(bool widthOfFirst) const;
    void choose();

    QList<QPointer<QWidget>> m_alternatives;
    Qt::Alignment m_alignment = Qt::AlignRight;
    int m_current = -1;
};

} // namespace lumetra
