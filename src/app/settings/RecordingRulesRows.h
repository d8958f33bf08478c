#pragma once
// The rows of the Recording Rules page and their mode control.
//
// RecordingModePicker: a pop-up of the recording modes ("Save Normally" only when normal is
// allowed, then "Save as Secure" and "Ignore"), each item holding its mode as data; no visible
// label, its title is the accessible name. It shows what it is told and reports only the user's
// choices (`modeChosen`), so drawing a row never writes a setting.
//
// AppRecordingSettingsRow: one application with a rule: its icon (28 × 28), its name on one line
// (the name as tooltip), the "Remove" button and the mode picker (secure or ignore). The button is
// invisible and lets the pointer through to the row until the pointer is over the row or the button
// has the keyboard focus; Tab still reaches it. The row's context menu ("Remove App Rule") and its
// accessible action of that name remove it as well.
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
                            std::function<void()> onRemove, QWidget *parent = nullptr);

    const SourceApp &app() const { return m_app; }
    RecordingModePicker *picker() const { return m_picker; }
    QPushButton *removeButton() const { return m_remove; }
    QAction *removeAction() const { return m_removeAction; }
    SourceAppIcon *icon() const { return m_icon; }
    QLabel *nameLabel() const { return m_name; }
    bool isHovered() const { return m_hovered; }
    // Whether the remove button is shown and takes the pointer.
    bool isRemoveShown() const;
    // Runs the owner's removal (the button, the menu entry and the accessible action).
    void remove();

Q_SIGNALS:
    // The row got a mouse press of its own (also one where the hidden button lies).
    void pressed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showRemove();

    const SourceApp m_app;
    std::function<void()> m_onRemove;
    SourceAppIcon *m_icon;
    QLabel *m_name;
    QPushButton *m_remove;
    QGraphicsOpacityEffect *m_removeOpacity;
    RecordingModePicker *m_picker;
    QAction *m_removeAction;
    bool m_hovered = false;
};

} // namespace lumetra
