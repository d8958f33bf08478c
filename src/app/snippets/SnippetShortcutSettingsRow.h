#pragma once
// One snippet that carries a global shortcut, as the Shortcuts settings page lists it: its title on
// one line (line breaks shown as spaces, elided at the end, the whole title as tooltip) with a lock
// when the snippet is secure, the title of the shortcut's action below it (followed by "Taken by
// another program" in red while another program holds the combination), the buttons "Edit…" and
// "Remove", and the combination in the display notation at the trailing edge.
//
// The row decides nothing about the registry: it is given the snippet, whether its removal runs,
// and the page's two actions. The buttons are hidden, their place kept so that the line never moves,
// until the pointer is over the row or the keyboard focus is in it; hidden, they let clicks through
// to the row. The row itself takes the keyboard focus (no focus ring is drawn); Return while the row
// itself has the focus, and a double click anywhere on it, edit. Assistive technology sees one
// group named after the snippet, holding the buttons, with the actions "Edit Snippet" and "Remove
// Shortcut". "Remove" asks first, in a window-modal alert ("Cancel", "Remove Shortcut"). While its
// removal runs the whole row is disabled: its buttons, Return, the double click and both named
// actions do nothing.
//
// A page lists a thousand of these, so the row draws its texts itself and makes its two buttons
// only when they are first needed (shown, focused, or asked for).
//
// Threading: GUI thread only.
#include "core/model/SnippetRecord.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace lumetra {

class SnippetShortcutSettingsRow : public QWidget {
    Q_OBJECT

public:
    // The parts of the row that take the keyboard focus.
    enum class Control { row, edit, remove };

    SnippetShortcutSettingsRow(const SnippetRecord &snippet, bool isRemoving, QWidget *parent = nullptr);
    ~SnippetShortcutSettingsRow() override;

    const SnippetRecord &snippet() const { return m_snippet; }
    // Shows another state of the same snippet (a new title, action or combination).
    void setSnippet(const SnippetRecord &snippet);
    bool isRemoving() const { return m_isRemoving; }
    void setRemoving(bool removing);
    // Whether another program holds the combination; shows the marker after the action's title.
    bool isTaken() const { return m_isTaken; }
    void setTaken(bool taken);

    bool isHovered() const { return m_isHovered; }
    // Which part of the row has the keyboard focus, if any.
    std::optional<Control> focusedControl() const;
    // Whether "Edit…" and "Remove" are drawn and take the pointer.
    bool areButtonsShown() const;

    // Asks for Edit (`editRequested`), unless the removal runs.
    void edit();
    // Shows the removal confirmation, unless the removal runs or it is shown already.
    void confirmRemove();
    bool isRemoveConfirmationPresented() const { return !m_confirmation.isNull(); }
    QMessageBox *removeConfirmation() const { return m_confirmation; }

    // What the row draws: the title as shown (on one line, elided), the action's title, the
    // combination, whether the lock shows; and where.
    QString shownTitle() const;
    QString actionText() const;
    QString combinationText() const { return m_combination; }
    bool isLockShown() const { return m_snippet.record.isSecure; }
    QRect titleRect() const;
    QRect lockRect() const;
    QRect takenRect() const;
    QRect combinationRect() const;
    // The tooltip at a point of the row: the whole title over the title, the marker's explanation
    // over the marker; empty elsewhere.
    QString toolTipAt(const QPoint &point) const;

    // The pair of buttons, made on first use.
    QWidget *buttons();
    QPushButton *editButton();
    QPushButton *removeButton();

    // The names of the row's two accessible actions.
    static QString editSnippetActionName();
    static QString removeShortcutActionName();
    // The red of the row's marker and of the page's error lines, for the palette.
    static QColor warningColor(const QPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Edit was chosen (not while the removal runs).
    void editRequested();
    // The removal was confirmed.
    void removeRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Geometry;
    Geometry geometry() const;
    void showSnippet();
    void showButtons();
    void placeButtons();
    QSize buttonsSize() const;

    SnippetRecord m_snippet;
    QString m_title;       // on one line
    QString m_combination; // display text
    bool m_isRemoving;
    bool m_isTaken = false;
    bool m_isHovered = false;
    QWidget *m_buttons = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
    QPointer<QMessageBox> m_confirmation;
    mutable std::optional<QSize> m_buttonsSize;
    mutable std::optional<QSize> m_sizeHint;
};

} // namespace lumetra
