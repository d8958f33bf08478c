#pragma once
// The two views of the update checker. CheckForUpdatesButton ("Check for Updates…") records the
// telemetry event and starts the user's check; it is disabled while no check can start.
// UpdatePreferences holds the two update toggles, following the checker's flags; without an update
// feed nothing can be checked or downloaded, and it holds only a line saying that updates come from
// the package manager. GUI thread only.
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace lumetra {

class AppTelemetry;
class AppUpdater;

class CheckForUpdatesButton : public QPushButton {
    Q_OBJECT

public:
    CheckForUpdatesButton(AppUpdater &updater, AppTelemetry &telemetry, QWidget *parent = nullptr);

private:
    QPointer<AppUpdater> m_updater;
    QPointer<AppTelemetry> m_telemetry;
};

class UpdatePreferences : public QWidget {
    Q_OBJECT

public:
    explicit UpdatePreferences(AppUpdater &updater, QWidget *parent = nullptr);

    // nullptr without a feed
    QCheckBox *automaticChecksToggle() const { return m_checks; }
    QCheckBox *automaticDownloadsToggle() const { return m_downloads; }
    QLabel *packageManagerNote() const { return m_note; } // nullptr when there is a feed

protected:
    void changeEvent(QEvent *event) override;

private:
    void showFlags();

    QPointer<AppUpdater> m_updater;
    QCheckBox *m_checks = nullptr;
    QCheckBox *m_downloads = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace lumetra
