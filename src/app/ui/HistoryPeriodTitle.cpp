/*
 * Maps each retention period to a fixed English key and looks that up in the "Localizable" context
 * at every call, so a newly installed translation applies to the next one.
 */
#include "app/ui/HistoryPeriodTitle.h"

#include <QCoreApplication>

namespace lumetra {

QString title(HistoryPeriod period)
{
    // The interface's default string table.
    const auto text = [](const char *key) { return QCoreApplication::translate("Localizable", key); };
    switch (period) {
    case HistoryPeriod::oneDay:
        return text("1 Day");
    case HistoryPeriod::oneWeek:
        return text("1 Week");
    case HistoryPeriod::oneMonth:
        return text("1 Month");
    case HistoryPeriod::threeMonths:
        return text("3 Months");
    case HistoryPeriod::oneYear:
        return text("1 Year");
    case HistoryPeriod::twoYears:
        return text("2 Years");
    case HistoryPeriod::unlimited:
        return text("Unlimited");
    }
    // Reached only by a value outside the cases above, which gets an empty label.
    return {};
}

} // namespace lumetra
