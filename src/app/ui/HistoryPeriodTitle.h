#pragma once
// The label of a retention period, as the settings page's and the welcome window's pickers show it.
// Pure function of the GUI thread's translations.
#include "core/model/HistoryPeriod.h"

#include <QString>

namespace lumetra {

// "1 Day", "1 Week", "1 Month", "3 Months", "1 Year", "2 Years" or "Unlimited", translated.
QString title(HistoryPeriod period);

} // namespace lumetra
