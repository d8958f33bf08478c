/*
 * Maps each retention period to its stored text and to a length in seconds. Reading text back
 * tries toRaw on each entry of allHistoryPeriods, so the spellings stand in one switch. A new
 * period needs a case in both switches and a place in that list, or its text will not be read
 * back.
 */
#include "core/model/HistoryPeriod.h"

#include <limits>

namespace lumetra {

namespace {
// Seconds in a day, 24 * 3600, as a double because the result must also be able to hold infinity.
constexpr double kDay = 86400;
}

QString toRaw(HistoryPeriod period)
{
    switch (period) {
    case HistoryPeriod::oneDay:
        return QStringLiteral("oneDay");
    case HistoryPeriod::oneWeek:
        return QStringLiteral("oneWeek");
    case HistoryPeriod::oneMonth:
        return QStringLiteral("oneMonth");
    case HistoryPeriod::threeMonths:
        return QStringLiteral("threeMonths");
    case HistoryPeriod::oneYear:
        return QStringLiteral("oneYear");
    case HistoryPeriod::twoYears:
        return QStringLiteral("twoYears");
    case HistoryPeriod::unlimited:
        return QStringLiteral("unlimited");
    }
    return {};
}

std::optional<HistoryPeriod> historyPeriodFromRaw(const QString &raw)
{
    for (HistoryPeriod period : allHistoryPeriods()) {
        if (toRaw(period) == raw)
            return period;
    }
    return std::nullopt;
}

const QList<HistoryPeriod> &allHistoryPeriods()
{
    static const QList<HistoryPeriod> periods{
        HistoryPeriod::oneDay,  HistoryPeriod::oneWeek,  HistoryPeriod::oneMonth, HistoryPeriod::threeMonths,
        HistoryPeriod::oneYear, HistoryPeriod::twoYears, HistoryPeriod::unlimited};
    return periods;
}

double duration(HistoryPeriod period)
{
    switch (period) {
    case HistoryPeriod::oneDay:
        return kDay;
    case HistoryPeriod::oneWeek:
        return 7 * kDay;
    case HistoryPeriod::oneMonth:
        return 30 * kDay;
    // 90 * 86400 = 7776000 seconds.
    case HistoryPeriod::threeMonths:
        return 90 * kDay;
    case HistoryPeriod::oneYear:
        return 365 * kDay;
    case HistoryPeriod::twoYears:
        return 730 * kDay;
    case HistoryPeriod::unlimited:
        return std::numeric_limits<double>::infinity();
    }
    // A value outside the enum counts as unlimited, so it never yields a finite age.
    return std::numeric_limits<double>::infinity();
}

} // namespace lumetra
