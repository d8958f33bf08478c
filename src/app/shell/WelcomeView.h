#pragma once
// The welcome window of the first run: what Lumetra does, the first settings (the shortcut that
// opens the clipboard, launch at login, how long history is kept, analytics consent, a way to the
// recording rules) and the button "Open Clipboard", which the Return key presses too.
//
// Leaving through "Open Clipboard" closes the window, and on a later turn of the event loop, once
// the window is gone, runs `onStart` (the application completes the welcome there). Closing the
// window any other way starts nothing; every setting changed in the window was stored when it
// changed. Each time the window comes on screen it records the welcome screen event and reloads
// the snippet list once (the shortcut field stays disabled until a list has loaded, because its
// combinations are checked against the snippets' shortcuts); that reload is cancelled when the
// window leaves the screen.
//
// Threading: GUI thread only. The snippet loads run through SnippetShortcuts, which reads on the
// data pool.
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;

namespace lumetra {

class AnalyticsToggle;
class AppTelemetry;
class GlobalHotKeyRegistry;
class LoginItemModel;
class LoginItemToggle;
class ShortcutRecorder;
class SnippetShortcuts;
class UserDefaults;

class WelcomeView : public QWidget {
    Q_OBJECT

public:
    // What the window calls out to. Each may be empty (then nothing happens at that step).
    struct Actions {
        // Opens the settings window and brings it in front of the other windows.
        std::function<void()> openSettings;
        // Runs after the window was closed through "Open Clipboard", on a later turn.
        std::function<void()> onStart;
        // Runs first when "Recording Settings…" is chosen: turns the settings to the recording rules.
        std::function<void()> onRecordingSettings;
    };

    // `defaults` holds the history period ("historyPeriod"); `hotKeys` the shortcut
    // "toggleClipboard" that the field records; `shortcuts` checks candidates against the other
    // shortcuts and loads the snippet list. Each of them, `loginItem` and `telemetry` must outlive
    // the window. The window's work is cancelled with `lifetime`, and when the window goes.
    WelcomeView(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, SnippetShortcuts &shortcuts,
                LoginItemModel &loginItem, AppTelemetry &telemetry, const CancellationToken &lifetime, Actions actions,
                QWidget *parent = nullptr);
    ~WelcomeView() override;

    // The address the terms line links to; the build setting unless set. An empty or invalid
    // address leaves the sentence without its link.
    void setTermsAddress(const QString &address);

    // Whether the analytics consent row shows; by default only when a telemetry endpoint is built
    // in (without one nothing can be shared). The stored consent is never touched by hiding it.
    void setAnalyticsOffered(bool offered);
    bool isAnalyticsOffered() const { return m_analyticsOffered; }

    // Set by "Open Clipboard" until the window has closed.
    bool shouldOpenClipboardOnClose() const { return m_shouldOpenClipboardOnClose; }

    ShortcutRecorder *shortcutRecorder() const { return m_recorder; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *retryButton() const { return m_retryButton; }
    LoginItemToggle *loginItemToggle() const { return m_loginItemToggle; }
    QComboBox *periodPicker() const { return m_periodPicker; }
    AnalyticsToggle *analyticsToggle() const { return m_analyticsToggle; }
    QLabel *footer() const { return m_footer; }
    QAbstractButton *recordingSettingsButton() const { return m_recordingSettingsButton; }
    QLabel *termsLabel() const { return m_termsLabel; }
    QPushButton *startButton() const { return m_startButton; }

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeForm();
    void applyStyles();
    void showTerms();
    void fitHeight();

    void showStoredPeriod();
    void choosePeriod(int index);
    void showError();
    void showRecorderAvailability();
    void retry();
    void openRecordingSettings();
    void openClipboard();
    QCoro::Task<> reloadShortcuts(CancellationToken token);

    UserDefaults &m_defaults;
    const QPointer<SnippetShortcuts> m_shortcuts;
    const QPointer<AppTelemetry> m_telemetry;
    const Actions m_actions;
    QString m_termsAddress;
    CancellationSource m_lifetime;
    // The reload of the time on screen; replaced on every show, cancelled when the window leaves.
    CancellationSource m_shown;
    bool m_shouldOpenClipboardOnClose = false;

    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_form = nullptr;
    ShortcutRecorder *m_recorder = nullptr;
    QWidget *m_errorRow = nullptr;
    QWidget *m_analyticsRow = nullptr;
    bool m_analyticsOffered = false;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_retryRow = nullptr;
    QPushButton *m_retryButton = nullptr;
    LoginItemToggle *m_loginItemToggle = nullptr;
    QComboBox *m_periodPicker = nullptr;
    AnalyticsToggle *m_analyticsToggle = nullptr;
    QLabel *m_footer = nullptr;
    QAbstractButton *m_recordingSettingsButton = nullptr;
    QLabel *m_termsLabel = nullptr;
    QPushButton *m_startButton = nullptr;
};

} // namespace lumetra
