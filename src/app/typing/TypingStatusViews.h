#pragma once
// The two small views that say whether typing is possible, shared by the permission window and the
// Typing settings page: the status label ("Available" with a green check, "Not Available" with a mark
// in the secondary colour) and the error line (a red mark and a red text that wraps). Symbols come
// from the icon theme, else from our own drawings; colours follow the palette.
//
// Threading: GUI thread only.
#include <QString>
#include <QWidget>

class QLabel;

namespace lumetra {

// The colours of the status: green for enabled, red for an error, readable on light and dark.
QColor typingEnabledColor(const QPalette &palette);
QColor typingErrorColor(const QPalette &palette);

class TypingStatusLabel : public QWidget {
    Q_OBJECT
public:
    explicit TypingStatusLabel(QWidget *parent = nullptr);

    void setEnabledStatus(bool enabled);
    bool showsEnabled() const { return m_enabled; }
    QString text() const;
    // The name of the symbol shown (`panel::symbolIcon`).
    QString symbol() const;
    QLabel *textLabel() const { return m_text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    bool m_enabled = false;
    QLabel *m_icon;
    QLabel *m_text;
};

class TypingErrorLine : public QWidget {
    Q_OBJECT
public:
    // `font`: the text's font (callout in the window, caption on the page).
    explicit TypingErrorLine(const QFont &font, QWidget *parent = nullptr);

    // The sentence; the accessible name is `accessiblePrefix` followed by it.
    void setText(const QString &text, const QString &accessiblePrefix = {});
    QString text() const;
    QLabel *textLabel() const { return m_text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QLabel *m_icon;
    QLabel *m_text;
};

} // namespace lumetra
