#pragma once
// What a settings page is built with, for tests: launch at login and the update checker as logging
// fakes over their real classes (each call the page makes becomes one line of a shared log, then
// runs as usual), telemetry into a recording backend, and the picker's entries and the icons over
// the installed applications of a folder the test fills. Launch at login works in a configuration
// folder of the rig's own (XDG_CONFIG_HOME is pointed at it).
#include "app/settings/AppUpdater.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/SettingsPageServices.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/SourceAppIcons.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"

#include <QFile>
#include <QIcon>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace lumetra::test {

// Logs "loginItem on" / "loginItem off"; with `failWith` set, a change is refused with that text
// (the status stays, the error shows as after a failed write).
class LoggingLoginItemModel : public LoginItemModel {
public:
    LoggingLoginItemModel(QStringList &log, WorkerPool &pool)
        : LoginItemModel(std::make_shared<LoginItemService>(QStringLiteral("/usr/bin/lumetra-test")), pool, {}),
          m_log(log)
    {}
    Job<void> setEnabled(bool enabled) override
    {
        m_log.append(enabled ? QStringLiteral("loginItem on") : QStringLiteral("loginItem off"));
        Job<void> job = LoginItemModel::setEnabled(enabled);
        if (failWith)
            setErrorMessage(*failWith);
        return job;
    }
    std::optional<QString> failWith;

private:
    QStringList &m_log;
};

// Logs "downloads off", "checks on", "refresh" and so on.
class LoggingAppUpdater : public AppUpdater {
public:
    LoggingAppUpdater(QStringList &log, SoftwareUpdater::Configuration configuration, UserDefaults &defaults)
        : AppUpdater(std::move(configuration), defaults, [](const UpdateCheckResult &) {}), m_log(log)
    {}
    void refresh() override
    {
        m_log.append(QStringLiteral("refresh"));
        AppUpdater::refresh();
    }
    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        m_log.append(enabled ? QStringLiteral("checks on") : QStringLiteral("checks off"));
        AppUpdater::setAutomaticallyChecksForUpdates(enabled);
    }
    void setAutomaticallyDownloadsUpdates(bool enabled) override
    {
        m_log.append(enabled ? QStringLiteral("downloads on") : QStringLiteral("downloads off"));
        AppUpdater::setAutomaticallyDownloadsUpdates(enabled);
    }

private:
    QStringList &m_log;
};

struct SettingsPageRig {
    // `applicationDirs`: where the picker and the icons find applications (none: no applications).
    // `feed`: the update feed (none: updates come from the package manager).
    explicit SettingsPageRig(QStringList applicationDirs = {}, QUrl feed = {})
        : entries(std::make_shared<DesktopEntries>(
              applicationDirs.isEmpty() ? QStringList{config.filePath(QStringLiteral("no-apps"))} : applicationDirs)),
          icons(pools, {}, SourceAppIcons::desktopLoader(entries, QIcon::themeName()))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        SoftwareUpdater::Configuration configuration;
        configuration.feed = std::move(feed);
        configuration.currentVersion = QStringLiteral("1.0.0");
        updater = std::make_unique<LoggingAppUpdater>(log, configuration, updaterDefaults);
        loginItem = std::make_unique<LoggingLoginItemModel>(log, pools.data);
        // The calls made while the fakes were made are not the page's.
        log.clear();
    }
    ~SettingsPageRig()
    {
        loginItem.reset();
        pools.data.waitForDone();
        pools.waits.waitForDone();
    }

    SettingsPageServices services()
    {
        SettingsPageServices services;
        services.pools = &pools;
        services.entries = entries;
        services.icons = &icons;
        services.loginItem = loginItem.get();
        services.updater = updater.get();
        services.telemetry = &telemetry;
        return services;
    }

    QStringList log;
    QTemporaryDir config;
    WorkerPools pools;
    // The updater's own settings, apart from the page's, so that only the page's calls refresh it.
    UserDefaults updaterDefaults{config.filePath(QStringLiteral("updater.json"))};
    std::shared_ptr<FakeTelemetryBackend> backend = std::make_shared<FakeTelemetryBackend>();
    UserDefaults telemetryDefaults{config.filePath(QStringLiteral("telemetry.json"))};
    AppTelemetry telemetry{telemetryDefaults, backend};
    std::shared_ptr<DesktopEntries> entries;
    SourceAppIcons icons;
    std::unique_ptr<LoggingLoginItemModel> loginItem;
    std::unique_ptr<LoggingAppUpdater> updater;
};

} // namespace lumetra::test
