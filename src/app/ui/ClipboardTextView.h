#pragma once
// The text view the application's own views show clipboard text in. When it is set to conceal its
// copies, every copy it makes also carries the concealed and transient markers and KDE's
// password-manager hint, so the recorder consumes the change without recording it and other
// clipboard tools keep it out of their history. GUI thread only, like every widget.
#include <QTextEdit>

class QMimeData;

namespace lumetra {

class ClipboardTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit ClipboardTextView(QWidget *parent = nullptr);
    explicit ClipboardTextView(const QString &text, QWidget *parent = nullptr);

    // Read at every copy, so a change applies to the next one. False on creation.
    bool concealsClipboardWrites() const { return m_concealsClipboardWrites; }
    void setConcealsClipboardWrites(bool conceals) { m_concealsClipboardWrites = conceals; }

protected:
    // Tab types a tab into the text; Ctrl+Tab and Ctrl+Shift+Tab move the focus to the next and the
    // previous widget, as in Qt's own editors, so the keyboard leaves the text too.
    void keyPressEvent(QKeyEvent *event) override;
    // The selection's data as QTextEdit builds it; when concealing, the same formats (rendered at
    // once, so the copy stands alone) followed by the markers. No data: no markers either.
    QMimeData *createMimeDataFromSelection() const override;
    // The selection's data before any markers: QTextEdit's own unless a subclass knows better.
    virtual QMimeData *selectionData() const;

private:
    bool m_concealsClipboardWrites = false;
};

} // namespace lumetra
