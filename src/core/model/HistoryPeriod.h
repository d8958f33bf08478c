#pragma once
// How long the history keeps entries, stored as its raw value under "historyPeriod". Plain values.
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lumetra {

enum class HistoryPeriod { oneDay, oneWeek, oneMonth, threeMonths, oneYear, twoYears, unlimited };

inline constexpr HistoryPeriod kDefaultHistoryPeriod = HistoryPeriod::oneYear;

QString toRaw(HistoryPeriod period);
// Exact, case-sensitive; nothing for any other text.
std::optional<HistoryPeriod> historyPeriodFromRaw(const QString &raw);
// Every period, shortest first (the order the settings list them in).
const QList<HistoryPeriod> &allHistoryPeriods();
// The retention in seconds: a month is 30 days and a year 365, with no calendar arithmetic, so
// the same period always removes the same span; unlimited is positive infinity.
double duration(HistoryPeriod period);

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::HistoryPeriod)
