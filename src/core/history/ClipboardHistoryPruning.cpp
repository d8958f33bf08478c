// The history service's pruning: how long it can wait, and the deletion of expired entries as one
// change of the write queue, after every recording and change queued before it.
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "core/model/Log.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

constexpr double kHour = 3600;
constexpr double kDay = 86400;

} // namespace

double ClipboardHistory::nextMaintenanceDelay()
{
    const HistoryPeriod period = ClipboardPreferences::historyPeriod(*m_settings);
    if (period == HistoryPeriod::unlimited)
        return kHour;
    // The store logs a failed read and answers nothing, like an empty history.
    const std::optional<QDateTime> oldest = m_store->history().oldestHistoryDate();
    const QDateTime now = m_clock->currentDateTime();
    if (!oldest)
        return kHour;
    const double remaining = duration(period) - double(oldest->msecsTo(now)) / 1000.0;
    if (remaining <= 0)
        return kHour;
    return std::min(remaining + kHour, kDay);
}

void ClipboardHistory::pruneExpired()
{
    const QDateTime now = m_clock->currentDateTime();
    const HistoryPeriod period = ClipboardPreferences::historyPeriod(*m_settings);
    if (period == HistoryPeriod::unlimited)
        return;
    const double cutOff = double(now.toMSecsSinceEpoch()) / 1000.0 - duration(period);
    submitChange([store = m_store, cutOff] {
        if (!std::isfinite(cutOff))
            return;
        try {
            store->deletion().pruneHistory(
                QDateTime::fromMSecsSinceEpoch(qint64(std::llround(cutOff * 1000.0)), Qt::UTC));
        } catch (const std::exception &error) {
            logHistoryNotCleaned(LogLevel::error, error);
        }
    });
}

} // namespace lumetra
