#pragma once
// The update checker as the interface sees it: four observable flags kept current from the
// software updater, the start at launch, and the user's check. Results are shown through the
// presenter: a newer version in the update dialog; for a check the user asked for, also "up to date"
// and failures. Views: CheckForUpdatesButton and UpdatePreferences (UpdateViews.h). GUI thread only.
#include "platform/updates/SoftwareUpdater.h"

#include <QObject>
#include <functional>

namespace lumetra {

class UserDefaults;

class AppUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates NOTIFY
                   automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates NOTIFY
                   automaticallyDownloadsUpdatesChanged)
    Q_PROPERTY(bool allowsAutomaticUpdates READ allowsAutomaticUpdates NOTIFY allowsAutomaticUpdatesChanged)

public:
    using Presenter = std::function<void(const UpdateCheckResult &)>;

    // The updater is created but not started. Without a presenter, results go to the dialogs of
    // UpdateDialog.h.
    AppUpdater(SoftwareUpdater::Configuration configuration, UserDefaults &defaults, Presenter presenter = {},
               QObject *parent = nullptr);
    // With the feed and version of the build settings.
    static SoftwareUpdater::Configuration defaultConfiguration();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    bool automaticallyDownloadsUpdates() const { return m_automaticallyDownloadsUpdates; }
    bool allowsAutomaticUpdates() const { return m_allowsAutomaticUpdates; }
    // Whether there is a feed at all; without one updates come from the package manager.
    bool hasFeed() const { return m_updater.hasFeed(); }

    // Once, at launch: starts the updater, then refreshes.
    void start();
    // Re-reads the three settings from the updater. (The setters and refresh are virtual so that a
    // test can see the order in which a page calls them.)
    virtual void refresh();
    // Writes a setting through to the updater, then refreshes (the updater may refuse the value).
    virtual void setAutomaticallyChecksForUpdates(bool enabled);
    virtual void setAutomaticallyDownloadsUpdates(bool enabled);
    // The user's check; the updater shows nothing itself, the presenter shows the result.
    void checkForUpdates();

    SoftwareUpdater &updater() { return m_updater; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
    void automaticallyDownloadsUpdatesChanged(bool value);
    void allowsAutomaticUpdatesChanged(bool value);

private:
    void setFlag(bool &flag, bool value, void (AppUpdater::*changed)(bool));

    SoftwareUpdater m_updater;
    Presenter m_presenter;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = false;
    bool m_automaticallyDownloadsUpdates = false;
    bool m_allowsAutomaticUpdates = false;
};

} // namespace lumetra
