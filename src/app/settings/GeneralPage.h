#pragma once
// The General page: launch at login ("Startup"), the update checker's settings with "Check for
// Updates…" ("Updates"), and "History": how long the history is kept (written to "historyPeriod"
// when the user picks a period, drawn again when the key changes) and "Clear History…", which asks
// first in a window-modal alert ("Clear History" or "Cancel"; Escape cancels).
//
// A confirmed clear runs in a job the page does not keep: the page shows nothing while it runs, and
// nothing when it succeeds (the lists follow the store's change). When the store refuses, the alert
// "Couldn’t clear the clipboard history. Try again." says so; a cancellation (the application
// quitting) is never shown.
//
// "Restore Defaults": launch at login off (its own alert reports a failed unregistration), "oneYear"
// stored under "historyPeriod", automatic downloads off, then automatic checks off (the updater
// reads its settings again after each); every step runs whatever the one before did.
//
// Threading: GUI thread only.
#include "app/settings/SettingsPageServices.h"
#include "app/tasks/Cancellation.h"
#include "core/model/HistoryPeriod.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace lumetra {

class CheckForUpdatesButton;
class LoginItemToggle;
class SettingsForm;
class SettingsModel;
class UpdatePreferences;
class UserDefaults;

class GeneralPage : public QWidget {
    Q_OBJECT
public:
    // `historyPeriod`: the period stored as the page is made. Everything given must outlive the page;
    // a clear still running when the page goes ends with `lifetime`.
    GeneralPage(HistoryPeriod historyPeriod, SettingsModel *model, UserDefaults &defaults,
                const SettingsPageServices &services, const CancellationToken &lifetime, QWidget *parent = nullptr);

    // The page's "Restore Defaults".
    void reset();
    // Asks before clearing (what "Clear History…" does).
    void confirmClearHistory();

    HistoryPeriod shownHistoryPeriod() const;
    QComboBox *historyPeriodPicker() const { return m_period; }
    QPushButton *clearHistoryButton() const { return m_clear; }
    LoginItemToggle *loginItemToggle() const { return m_loginToggle; }
    UpdatePreferences *updatePreferences() const { return m_updates; }
    CheckForUpdatesButton *checkForUpdatesButton() const { return m_check; }
    // The clear confirmation while it is shown, the failure alert while it is shown.
    QMessageBox *clearConfirmation() const { return m_confirmation; }
    QMessageBox *clearFailureAlert() const { return m_failure; }
    SettingsForm *form() const { return m_form; }

    // Shows the failure alert over `window` (the page's window; kept when the page went meanwhile).
    static QMessageBox *showClearFailure(QWidget *window);

Q_SIGNALS:
    // A clear the user confirmed has ended; `cleared` false for a failure or a cancellation.
    void clearFinished(bool cleared);

private:
    void showHistoryPeriod(HistoryPeriod period);
    void clearHistory();

    SettingsModel *const m_model;
    UserDefaults &m_defaults;
    const SettingsPageServices m_services;
    const CancellationToken m_lifetime;
    SettingsForm *m_form;
    LoginItemToggle *m_loginToggle = nullptr;
    UpdatePreferences *m_updates = nullptr;
    CheckForUpdatesButton *m_check = nullptr;
    QComboBox *m_period = nullptr;
    QPushButton *m_clear = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_failure;

    static QCoro::Task<> runClear(QPointer<SettingsModel> model, QPointer<GeneralPage> page, QPointer<QWidget> window,
                                  CancellationToken token);
};

} // namespace lumetra
