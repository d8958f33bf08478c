/*
 * Mirrors the updater's state in flags with change signals and passes finished checks on to a
 * presenter. The setters write to the updater and then read it back, so a flag shows what the
 * updater reports, not what was requested. Updates of the flags go through `setFlag`, which makes
 * repeated refreshes harmless: an unchanged value emits nothing.
 */
#include "app/settings/AppUpdater.h"

#include "app/settings/UpdateDialog.h"
#include "app/telemetry/BuildSettings.h"
#include "platform/settings/UserDefaults.h"

namespace lumetra {

// An empty `presenter` is replaced by `presentUpdateCheckResult`.
AppUpdater::AppUpdater(SoftwareUpdater::Configuration configuration, UserDefaults &defaults, Presenter presenter,
                       QObject *parent)
    : QObject(parent), m_updater(std::move(configuration), defaults, this),
      m_presenter(presenter ? std::move(presenter) : Presenter(presentUpdateCheckResult))
{
    // The flag follows the updater; it reads the updater, not the signal's value.
    connect(&m_updater, &SoftwareUpdater::canCheckForUpdatesChanged, this, [this] {
        setFlag(m_canCheckForUpdates, m_updater.canCheckForUpdates(), &AppUpdater::canCheckForUpdatesChanged);
    });
    // The signal reports later changes only, so the present value is fetched once here.
    setFlag(m_canCheckForUpdates, m_updater.canCheckForUpdates(), &AppUpdater::canCheckForUpdatesChanged);
    // A change of the user defaults by anyone refreshes the settings.
    connect(&defaults, &UserDefaults::changed, this, &AppUpdater::refresh);
    connect(&m_updater, &SoftwareUpdater::checkFinished, this, [this](const UpdateCheckResult &result) {
        // A check the user did not start stays silent unless it found an update; one the user
        // started shows its result whatever the outcome.
        const bool shown = result.outcome == UpdateCheckResult::Outcome::updateAvailable || result.userInitiated;
        if (shown && m_presenter)
            m_presenter(result);
    });
    refresh();
}

SoftwareUpdater::Configuration AppUpdater::defaultConfiguration()
{
    SoftwareUpdater::Configuration configuration;
    configuration.feed = build::updateFeed();
    configuration.currentVersion = build::appVersion();
    return configuration;
}

void AppUpdater::start()
{
    m_updater.start();
    refresh();
}

void AppUpdater::refresh()
{
    setFlag(m_automaticallyChecksForUpdates, m_updater.automaticallyChecksForUpdates(),
            &AppUpdater::automaticallyChecksForUpdatesChanged);
    setFlag(m_automaticallyDownloadsUpdates, m_updater.automaticallyDownloadsUpdates(),
            &AppUpdater::automaticallyDownloadsUpdatesChanged);
    setFlag(m_allowsAutomaticUpdates, m_updater.allowsAutomaticUpdates(), &AppUpdater::allowsAutomaticUpdatesChanged);
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    m_updater.setAutomaticallyChecksForUpdates(enabled);
    // If the write already caused a refresh through `UserDefaults::changed`, this one finds equal
    // values and emits nothing.
    refresh();
}

void AppUpdater::setAutomaticallyDownloadsUpdates(bool enabled)
{
    m_updater.setAutomaticallyDownloadsUpdates(enabled);
    refresh();
}

void AppUpdater::checkForUpdates()
{
    m_updater.checkForUpdates();
}

void AppUpdater::setFlag(bool &flag, bool value, void (AppUpdater::*changed)(bool))
{
    if (flag == value)
        return;
    // Assigned before the signal, so a slot that reads the getter sees the new value, and a nested
    // call with the same value returns at the check above.
    flag = value;
    Q_EMIT(this->*changed)(value);
}

} // namespace lumetra
