#pragma once
// The rows of the Recording Rules page and their mode control.
//
// RecordingModePicker: a pop-up of the recording modes ("Save Normally" only when normal is
// allowed, then "Save as Secure" and "Ignore"), each item holding its mode as data; no visible
// label, its title is the accessible name. It shows what it is told and reports only the user's
// choices (`modeChosen`), so drawing a row never writes a setting.
//
// AppRecordingSettingsRow: one application with a rule: its icon (28 × 28), its name on one line
// (the name as tooltip) followed by "Not installed" for an application no desktop entry names (a
// default rule's password manager that is not installed), the "Remove" button and the mode picker (secure or ignore).
// The button is invisible and lets the pointer through to the row until the pointer is over the row or the button has
// the keyboard focus; Tab still reaches it. The row's context menu ("Remove App Rule") and its accessible action of
// that name remove it as well.
//
// A page lists hundreds of these, so a row makes its controls only when it first comes into view
// within its scroll area (or is shown outside one), when Tab reaches it, or when one of them is
// asked for; until then it takes the size a made row has and Tab stops on the row itself, which hands
// the focus on to its button (or its picker, going backwards) as it makes them.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/ClipboardRules.h"

#include <QComboBox>
#include <QWidget>
#include <functional>

class QAction;
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QStyle;

namespace lumetra {

class SourceAppIcon;
class SourceAppIcons;

class RecordingModePicker : public QComboBox {
    Q_OBJECT
public:
    RecordingModePicker(const QString &title, bool allowsNormal, QWidget *parent = nullptr);

    // The mode of the item shown.
    RecordingMode mode() const;
    // Shows `mode` without reporting it (a mode not offered shows nothing).
    void showMode(RecordingMode mode);
    // The modes offered, in order.
    QList<RecordingMode> offeredModes() const;

    // The text of one mode's item.
    static QString entryTitle(RecordingMode mode);

Q_SIGNALS:
    // The user chose an item.
    void modeChosen(lumetra::RecordingMode mode);
};

// One content rule: its title, a subtitle for rules that have one, and the picker with all modes.
class ContentRecordingSettingsRow : public QWidget {
    Q_OBJECT
public:
    ContentRecordingSettingsRow(ContentRecordingRule rule, QWidget *parent = nullptr);

    ContentRecordingRule rule() const { return m_rule; }
    RecordingModePicker *picker() const { return m_picker; }

    // The title and subtitle of each rule as the page lists them; no subtitle for most.
    static QString title(ContentRecordingRule rule);
    static QString subtitle(ContentRecordingRule rule);

private:
    const ContentRecordingRule m_rule;
    RecordingModePicker *m_picker;
};

class AppRecordingSettingsRow : public QWidget {
    Q_OBJECT
public:
    AppRecordingSettingsRow(const SourceApp &app, SourceAppIcons &icons, const CancellationToken &lifetime,
                            QWidget *parent = nullptr);

    const SourceApp &app() const { return m_app; }
    // Shows `mode` in the picker without reporting it (a row starts with secure).
    void showMode(RecordingMode mode);
    // Marks the application as not installed: "Not installed" beside its name. Before it is built.
    void setInstalled(bool installed) { m_installed = installed; }
    bool isInstalled() const { return m_installed; }

    // Whether the controls are made.
    bool isBuilt() const { return m_picker != nullptr; }
    // Makes the controls if the row is on screen and within the viewport of its scroll area.
    void buildIfInView();

    // The controls, made on first use.
    RecordingModePicker *picker();
    QPushButton *removeButton();
    SourceAppIcon *icon();
    QLabel *nameLabel();
    // "Not installed" beside the name; none for an installed application.
    QLabel *statusLabel();
    QAction *removeAction() const { return m_removeAction; }
    bool isHovered() const { return m_hovered; }
    // Whether the remove button is shown and takes the pointer.
    bool isRemoveShown() const;
    // Runs the owner's removal (the button, the menu entry and the accessible action).
    void remove();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The row got a mouse press of its own (also one where the hidden button lies).
    void pressed();
    // The user chose a mode in the picker.
    void modeChosen(lumetra::RecordingMode mode);
    // The user asked to remove the application's rule.
    void removeRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // What an unmade row measures: that of a made one.
    struct Sizes {
        bool measured = false;
        QString font; // its key
        const QStyle *style = nullptr;
        QMargins margins;
        QSize hint;
        QSize minimum;
    };
    const Sizes &unbuiltSizes() const;
    void build();
    void showRemove();

    const SourceApp m_app;
    SourceAppIcons &m_icons;
    const CancellationToken m_lifetime;
    RecordingMode m_mode = RecordingMode::secure;
    SourceAppIcon *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    bool m_installed = true;
    QPushButton *m_remove = nullptr;
    QGraphicsOpacityEffect *m_removeOpacity = nullptr;
    RecordingModePicker *m_picker = nullptr;
    QAction *m_removeAction;
    bool m_hovered = false;
};

} // namespace lumetra
