#pragma once
// The software updater: checks an update feed (an HTTPS address fixed at build time, none by
// default) on request and, while automatic checks are on, once a day; it reports a newer version
// and never downloads or installs anything, so automatic updates are never allowed. Without a feed
// nothing can be checked: canCheckForUpdates stays false and automatic checks read as off.
//
// Settings live in the user defaults: "automaticallyChecksForUpdates" (on when absent) and
// "lastUpdateCheckTime" (seconds since 1970). GUI thread only; the fetch is asynchronous, bounded in
// time and size.
#include "platform/network/BoundedHttp.h"
#include "platform/support/Clock.h"
#include "platform/updates/UpdateFeed.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lumetra {

class UserDefaults;

struct UpdateCheckResult {
    enum class Outcome { updateAvailable, upToDate, failed };
    Outcome outcome = Outcome::failed;
    bool userInitiated = false;
    UpdateFeedEntry entry; // the feed's entry, for updateAvailable and upToDate
    QString error;         // why it failed, for the log
};

class SoftwareUpdater : public QObject {
    Q_OBJECT

public:
    static inline const QString kAutomaticChecksKey = QStringLiteral("automaticallyChecksForUpdates");
    static inline const QString kLastCheckKey = QStringLiteral("lastUpdateCheckTime");

    struct Configuration {
        QUrl feed;              // empty: no checks
        QString currentVersion; // the running version, compared with the feed's
        HttpLimits limits{30000, 64 * 1024};
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
        std::function<QDateTime()> now = [] { return Clock::system()->currentDateTime(); };
    };

    SoftwareUpdater(Configuration configuration, UserDefaults &defaults, QObject *parent = nullptr);
    ~SoftwareUpdater() override;

    bool hasFeed() const { return m_network != nullptr; }
    bool isStarted() const { return m_started; }
    // Started, with a feed, and no check running.
    bool canCheckForUpdates() const;
    bool automaticallyChecksForUpdates() const;
    // Ignored without a feed.
    void setAutomaticallyChecksForUpdates(bool enabled);
    // Nothing is ever downloaded: always false, and writes are refused.
    bool automaticallyDownloadsUpdates() const { return false; }
    void setAutomaticallyDownloadsUpdates(bool) {}
    bool allowsAutomaticUpdates() const { return false; }

    // Allows checks and schedules the automatic ones; once.
    void start();
    // A check the user asked for; ignored while canCheckForUpdates is false.
    void checkForUpdates();
    // When the next automatic check is due; nothing while none is scheduled.
    std::optional<QDateTime> nextAutomaticCheck() const { return m_nextCheck; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const lumetra::UpdateCheckResult &result);

private:
    void runCheck(bool userInitiated);
    void finishCheck(UpdateCheckResult result);
    void schedule();
    void setChecking(bool checking);

    const Configuration m_configuration;
    UserDefaults &m_defaults;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_timer;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
    bool m_checking = false;
    std::optional<QDateTime> m_nextCheck;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::UpdateCheckResult)
