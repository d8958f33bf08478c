#pragma once
// The "Advanced" settings page: consent to usage analytics ("Privacy", only where the build sends
// usage data anywhere), which click on the tray icon toggles the clipboard ("Tray Icon", stored as
// "swapMenuBarClicks"), compatibility capture ("useCompatibilityCapture") and the longest recorded
// text ("maximumTextLength"), with "Restore Defaults" below the form.
//
// The page keeps no state: each control writes its setting when the user changes it, and the
// readers pick it up at their own moment (the change monitor at every settings change, the tray at
// every click, the recorder at every copy). The text limit lists the recorder's options; a stored
// limit that is none of them stays in effect, selects no option and is shown as the list's
// placeholder; a negative one is not in effect and shows as the default.
//
// Threading: GUI thread only.
#include <QPointer>
#include <QWidget>
#include <QtGlobal>

class QCheckBox;
class QComboBox;
class QLabel;

namespace lumetra {

class AnalyticsToggle;
class AppTelemetry;
class SettingsForm;
class SettingsSection;
class SettingsResetButton;
class UserDefaults;
struct SettingsPageInputs;

class AdvancedPage : public QWidget {
    Q_OBJECT
public:
    // `defaults` and `telemetry` must outlive the page. The analytics row is shown when
    // `showsAnalytics` holds and there is a telemetry client; the reset turns consent on through the
    // client whether or not the row is shown.
    AdvancedPage(UserDefaults &defaults, const SettingsPageInputs &inputs, AppTelemetry *telemetry, bool showsAnalytics,
                 QWidget *parent = nullptr);

    // The label of a text limit: "No limit" for 0, else the count in plain digits with "characters".
    static QString textLimitTitle(qint64 limit);

    // Restore Defaults: consent on, compatibility capture off, the text limit back to 200000, the
    // tray's left click back to opening the menu, in that order. Asks nothing, touches nothing else.
    void reset();

    SettingsForm *form() const { return m_form; }
    AnalyticsToggle *analyticsToggle() const { return m_analytics; }
    QCheckBox *clickToggle() const { return m_clickToggle; }
    QLabel *clickFooter() const;
    QCheckBox *compatibilityToggle() const { return m_compatibilityToggle; }
    QComboBox *textLimit() const { return m_textLimit; }
    SettingsResetButton *resetButton() const { return m_reset; }

private:
    void showClickFooter(bool leftClickToggles);
    void showTextLimit(qint64 limit);

    UserDefaults &m_defaults;
    QPointer<AppTelemetry> m_telemetry;
    SettingsForm *m_form = nullptr;
    AnalyticsToggle *m_analytics = nullptr;
    QCheckBox *m_clickToggle = nullptr;
    SettingsSection *m_traySection = nullptr;
    QCheckBox *m_compatibilityToggle = nullptr;
    QComboBox *m_textLimit = nullptr;
    SettingsResetButton *m_reset = nullptr;
};

} // namespace lumetra
