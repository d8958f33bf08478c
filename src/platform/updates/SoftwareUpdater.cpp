/*
 * Runs one update check at a time and keeps a single-shot timer set for the next automatic one.
 * The timer and the user's request meet in runCheck, whose reply handler compares versions and
 * passes the result to finishCheck; that records the time, frees the way for another check,
 * reschedules and reports. An existing m_network means that a feed was accepted, and no check runs
 * before start().
 */
#include "platform/updates/SoftwareUpdater.h"

#include "platform/settings/UserDefaults.h"
#include "platform/support/LogCategories.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

namespace lumetra {

SoftwareUpdater::SoftwareUpdater(Configuration configuration, UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_defaults(defaults)
{
    // schedule() works out a new delay after each check, so the timer must not repeat by itself.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { runCheck(false); });
    if (!m_configuration.feed.isEmpty()) {
        // The network manager exists only for an accepted address, so hasFeed() is false for a
        // refused feed just as for an empty one.
        if (isAllowedServiceAddress(m_configuration.feed))
            m_network = new QNetworkAccessManager(this);
        else
            qCCritical(appLog(), "Update feed refused (https is required): %s",
                       qUtf8Printable(m_configuration.feed.toDisplayString(QUrl::RemoveUserInfo)));
    }
    // Whoever changes the setting, the schedule follows it.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        // Other keys are ignored, among them the last check time that finishCheck writes.
        if (key == kAutomaticChecksKey)
            schedule();
    });
}

SoftwareUpdater::~SoftwareUpdater()
{
    // Abandoned, not reported: nobody is left to hear it.
    if (m_reply) {
        // abort() makes a reply emit finished(), so connections to this half-destroyed object have
        // to go first.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

bool SoftwareUpdater::canCheckForUpdates() const
{
    return m_started && hasFeed() && !m_checking;
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    return hasFeed() && m_defaults.boolValue(kAutomaticChecksKey).value_or(true);
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (!hasFeed())
        return;
    m_defaults.setBool(kAutomaticChecksKey, enabled);
}

void SoftwareUpdater::start()
{
    if (m_started)
        return;
    m_started = true;
    if (hasFeed())
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
    schedule();
}

void SoftwareUpdater::checkForUpdates()
{
    if (canCheckForUpdates())
        runCheck(true);
}

void SoftwareUpdater::setChecking(bool checking)
{
    // The signal follows the derived value, not m_checking, and is sent only when that value
    // flips.
    const bool before = canCheckForUpdates();
    m_checking = checking;
    if (canCheckForUpdates() != before)
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

void SoftwareUpdater::schedule()
{
    // Cleared before the early return, so that turning checks off leaves neither a running timer
    // nor a stale due time.
    m_timer.stop();
    m_nextCheck.reset();
    if (!m_started || !automaticallyChecksForUpdates() || m_checking)
        return;
    using namespace std::chrono;
    const auto interval = duration_cast<milliseconds>(m_configuration.checkInterval);
    milliseconds delay(0);
    const QDateTime now = m_configuration.now();
    if (const auto last = m_defaults.doubleValue(kLastCheckKey)) {
        const qint64 nowMs = now.toMSecsSinceEpoch();
        // With a 24-hour interval, a check made 10 hours ago gives a delay of 14 hours; one made
        // 30 hours ago gives minus 6, clamped to 0, and so runs at once, as it does when no time
        // is stored.
        const qint64 dueMs = qint64(*last * 1000.0) + interval.count();
        // A last check in the future (a clock set back) counts as made now.
        delay = milliseconds(std::clamp<qint64>(dueMs - nowMs, 0, interval.count()));
    }
    m_nextCheck = now.addMSecs(delay.count());
    m_timer.start(delay);
}

void SoftwareUpdater::runCheck(bool userInitiated)
{
    // The timer comes here without passing checkForUpdates, so the conditions are tested again.
    if (!m_started || !hasFeed() || m_checking)
        return;
    setChecking(true);
    QNetworkRequest request(m_configuration.feed);
    request.setRawHeader("Accept", "application/json");
    m_reply = sendBoundedRequest(
        *m_network, request, "GET", {}, m_configuration.limits, this, [this, userInitiated](const HttpResult &http) {
            // The outcome starts as failed, so the error paths only fill in the reason.
            UpdateCheckResult result;
            result.userInitiated = userInitiated;
            if (!http.succeeded) {
                result.error = http.error;
            } else if (const auto entry = parseUpdateFeed(http.body, &result.error)) {
                const auto current = parseReleaseVersion(m_configuration.currentVersion);
                result.entry = *entry;
                // Versions compare by number, so 1.10.0 is newer than 1.9.0. A running version
                // that does not parse counts as up to date.
                result.outcome = current && entry->version > *current ? UpdateCheckResult::Outcome::updateAvailable
                                                                      : UpdateCheckResult::Outcome::upToDate;
            }
            finishCheck(result);
        });
}

void SoftwareUpdater::finishCheck(UpdateCheckResult result)
{
    m_reply = nullptr;
    if (result.outcome == UpdateCheckResult::Outcome::failed)
        qCInfo(appLog(), "Update check failed: %s", qUtf8Printable(result.error));
    // Failed checks are recorded too, so the next automatic try waits a full interval. The time
    // must be stored and m_checking cleared before schedule(), which reads the one and returns
    // early on the other.
    m_defaults.setDouble(kLastCheckKey, double(m_configuration.now().toMSecsSinceEpoch()) / 1000.0);
    setChecking(false);
    schedule();
    // Emitted last, so that a listener finds the state settled and may start another check.
    Q_EMIT checkFinished(result);
}

} // namespace lumetra
