#pragma once
// The content of the Reveal panel: the clip's text in large type in a text area of exactly the size
// the Reveal fit chose, a one-line hint below it and a small close button in the top-right corner.
// The text is shown by a read-only, selectable `ClipboardTextView`, which marks its copies as
// concealed when Reveal shows a secure item. Every update compares before it writes (text, font,
// alignment and line breaking), so a selection survives a re-fit that changes nothing.
//
// Without a layout (while the Reveal panel measures everything but the text) the text area is
// 256 px wide and 0 high.
//
// Threading: GUI thread only.
#include "app/panel/ClipboardRevealLayout.h"

#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

namespace lumetra {

class ClipboardTextView;

class ClipboardRevealView : public QWidget {
    Q_OBJECT

public:
    ClipboardRevealView(const QString &text, bool concealed, QWidget *parent = nullptr);

    // `text` without white space and line breaks at both ends; "No text to reveal" when nothing is
    // left.
    static QString displayText(const QString &text);
    QString displayText() const { return displayText(m_text); }

    // The first of the hint texts that fits `width` on one line in `font` (the last one otherwise).
    static QString hintText(qreal width, const QFont &font);

    const std::optional<ClipboardRevealLayout> &revealLayout() const { return m_layout; }
    void setRevealLayout(const std::optional<ClipboardRevealLayout> &layout);

    ClipboardTextView *textView() const { return m_textView; }
    QLabel *hint() const { return m_hint; }
    QToolButton *closeButton() const { return m_close; }

Q_SIGNALS:
    // The close button or Escape.
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateText();
    void restyle();

    const QString m_text;
    const bool m_concealed;
    std::optional<ClipboardRevealLayout> m_layout;
    ClipboardTextView *m_textView = nullptr;
    QLabel *m_hint = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace lumetra
