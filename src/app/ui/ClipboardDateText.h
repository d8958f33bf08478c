#pragma once
// Dates of clips as the interface shows them, in the current locale's own words and in local time,
// one function per style: abbreviated (the title of a secure item, the info popover's rows) and
// complete (the popover's tooltip). Pure functions, safe on any thread.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace lumetra {

// The abbreviated date (the locale's long date without the weekday, the month's name shortened)
// and the short time (hours and minutes): "Mar 14, 2024, 9:26 AM" in en_US, "14. März 2024, 09:26" in de_DE.
QString abbreviatedDateTimeText(const QDateTime &date, const QLocale &locale = QLocale());
// The abbreviated month and the day without the year, and the short time, in the locale's order
// and punctuation: "Mar 14, 9:26 AM" in en_US, "14. März, 09:26" in de_DE.
QString monthDayTimeText(const QDateTime &date, const QLocale &locale = QLocale());
// The time with hours and minutes only, in every locale: "9:26 AM" in en_US, "09:26" in de_DE and
// in the C locale (whose own short format has the seconds).
QString shortTimeText(const QTime &time, const QLocale &locale = QLocale());
// The complete date (the locale's long date) and the time with its seconds, without a time zone:
// "Thursday, March 14, 2024, 9:26:05 AM" in en_US.
QString completeDateTimeText(const QDateTime &date, const QLocale &locale = QLocale());

} // namespace lumetra
