#pragma once
// One line of text shortened in the middle when it does not fit; the whole text stays available
// (`fullText`). Its ideal width is the whole text's, its least width none, so a layout shortens it
// before anything beside it. Plain text: it shows names and paths as they are.
//
// Threading: GUI thread only.
#include <QLabel>

namespace lumetra::detail {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();
    QString m_full;
};

} // namespace lumetra::detail
