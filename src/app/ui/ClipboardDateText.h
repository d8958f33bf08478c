#pragma once
// Dates of clips as the interface shows them, in the current locale's own formats and in local
// time: short (rows, the title of a secure item) and long (the info popover). Pure functions, safe
// on any thread.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace lumetra {

// The locale's short date and short time, separated by a blank ("3/14/24 9:26 AM" in en_US).
QString shortDateTimeText(const QDateTime &date, const QLocale &locale = QLocale());
// The locale's long date and short time, separated by a blank ("Thursday, March 14, 2024 9:26 AM").
QString longDateTimeText(const QDateTime &date, const QLocale &locale = QLocale());

} // namespace lumetra
