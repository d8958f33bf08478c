#pragma once
// The Typing page of the settings window: the delay Type Text leaves between characters, the
// applications typed into by key codes (KeycodeTypingAppsSection), whether typing is possible in
// this session, and "Restore Defaults".
//
// The delay is a spin box (0 to 1000 ms by 10, no group separators, in the current locale) over
// "typingIntervalMilliseconds", written through `storedTypingDelay` at each change the person makes;
// a stored value out of range shows clamped and is not written back. The section "Typing into Other
// Apps" shows the shared permission model: "Available" or "Not Available" with, below, why not and
// what to do, and "Typing Help…", which opens the typing help; the button is disabled while the
// model requests or restarts, and the model's error shows here only while the typing window is
// closed. Whether typing is available is checked again each time the page is shown. The reset stores a delay of 0
// and puts back the built-in keycode list; the permission, the resolved names and the clipboard
// shortcut are left alone.
//
// KeycodeTypingAppsSection lists the model's applications (icon, name with the identifier as
// tooltip, "Remove"), or "No Keycode Apps" when the list is empty; the choice between the two is made
// from the list itself, so while it is not yet named the section shows neither. While shown, it
// names the list, again at each change of the list (cancelling the naming of the previous list), and
// stops when hidden.
//
// Threading: GUI thread only; the names are looked up on the model's pool.
#include "app/settings/SettingsPageServices.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardRecord.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace lumetra {

class AccessibilityPermissionModel;
class AppPickerButton;
class KeycodeTypingAppsModel;
class SettingsForm;
class SettingsSection;
class SourceAppIcon;
class SourceAppIcons;
class TypingErrorLine;
class TypingStatusLabel;
class UserDefaults;
namespace panel {
class EmptyStateWidget;
}

// What the delay control's value stores: nothing for a value that is not finite, 0 for 0 or less,
// else the value limited to 1000 and rounded half away from zero.
std::optional<qint64> storedTypingDelay(double value);
// What the delay control shows for a stored whole number of milliseconds.
double shownTypingDelay(qint64 stored);

// The delay control: its accessible value reads "<n> milliseconds". The number is written in the
// widget's locale (QAbstractSpinBox redraws it when the locale changes).
class TypingDelaySpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TypingDelaySpinBox(QWidget *parent = nullptr);
    QString accessibleValueText() const;
};

// One listed application: its icon (28 px), its name on one line with the identifier as tooltip,
// and "Remove".
class KeycodeTypingAppRow : public QWidget {
    Q_OBJECT
public:
    KeycodeTypingAppRow(const SourceApp &app, SourceAppIcons *icons, const CancellationToken &lifetime,
                        QWidget *parent = nullptr);

    const SourceApp &app() const { return m_app; }
    QLabel *nameLabel() const { return m_name; }
    QPushButton *removeButton() const { return m_remove; }
    // The icon view; null when the page has no icons to load (the generic symbol is shown).
    SourceAppIcon *icon() const { return m_icon; }

Q_SIGNALS:
    // "Remove" was clicked.
    void removeRequested();

private:
    const SourceApp m_app;
    SourceAppIcon *m_icon = nullptr;
    QLabel *m_name;
    QPushButton *m_remove;
};

class KeycodeTypingAppsSection : public QObject {
    Q_OBJECT
public:
    // Fills `section` (a section of the page's form); everything given must outlive it.
    KeycodeTypingAppsSection(SettingsSection *section, KeycodeTypingAppsModel *model,
                             const SettingsPageServices &services, const CancellationToken &lifetime);

    SettingsSection *section() const { return m_section; }
    const QList<KeycodeTypingAppRow *> &rows() const { return m_rows; }
    panel::EmptyStateWidget *emptyState() const { return m_emptyState; }
    // The row shown while the listed applications are being named ("Looking up apps…"), else null.
    QLabel *loadingLabel() const { return m_loading; }
    AppPickerButton *pickerButton() const { return m_picker; }
    // How many namings of the list were started.
    int resolutionsStarted() const { return m_resolutionsStarted; }

    // Starts naming the list (cancelling a naming under way), as when the section comes on screen.
    void startResolution();
    // Stops the naming under way, as when the section leaves the screen.
    void stopResolution();

Q_SIGNALS:
    // The rows or the empty state were drawn again.
    void redrawn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    QCoro::Task<> resolve(CancellationToken token);

    SettingsSection *const m_section;
    KeycodeTypingAppsModel *const m_model;
    SourceAppIcons *const m_icons;
    const CancellationToken m_lifetime;
    AppPickerButton *m_picker = nullptr;
    QList<KeycodeTypingAppRow *> m_rows;
    panel::EmptyStateWidget *m_emptyState = nullptr;
    QLabel *m_loading = nullptr;
    Job<void> m_resolution;
    int m_resolutionsStarted = 0;
};

class TypingSettingsView : public QWidget {
    Q_OBJECT
public:
    // `typingInterval`: what is stored under "typingIntervalMilliseconds" as the page is made (0
    // when absent or of another type). Without `permission` the page has no permission section.
    // Everything given must outlive the page.
    TypingSettingsView(AccessibilityPermissionModel *permission, KeycodeTypingAppsModel *keycodeApps,
                       qint64 typingInterval, UserDefaults &defaults, const SettingsPageServices &services,
                       const CancellationToken &lifetime, QWidget *parent = nullptr);

    // The page's "Restore Defaults".
    void reset();

    TypingDelaySpinBox *delayBox() const { return m_delay; }
    KeycodeTypingAppsSection *keycodeSection() const { return m_keycode; }
    TypingStatusLabel *statusLabel() const { return m_status; }
    // Why typing is not available and what to do; null while it is available.
    QLabel *unavailableLabel() const;
    QPushButton *permissionButton() const { return m_permissionButton; }
    // The error line; null while no error is shown here.
    TypingErrorLine *errorLine() const;
    SettingsForm *form() const { return m_form; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void makePermissionSection();
    void showPermission();
    void permissionButtonClicked();

    AccessibilityPermissionModel *const m_permission;
    KeycodeTypingAppsModel *const m_keycodeApps;
    UserDefaults &m_defaults;
    const CancellationToken m_lifetime;
    SettingsForm *m_form;
    TypingDelaySpinBox *m_delay;
    KeycodeTypingAppsSection *m_keycode;
    SettingsSection *m_permissionSection = nullptr;
    TypingStatusLabel *m_status = nullptr;
    QPushButton *m_permissionButton = nullptr;
    QLabel *m_unavailable = nullptr;
    TypingErrorLine *m_error = nullptr;
};

} // namespace lumetra
