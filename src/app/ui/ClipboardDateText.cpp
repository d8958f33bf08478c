#include "app/ui/ClipboardDateText.h"

#include <QHash>
#include <QRegularExpression>
#include <utility>

namespace lumetra {

namespace {

// The date and the time of one text are joined as the locales' medium and full date-time patterns
// mostly join them.
const QLatin1String kJoiner(", ");

// The locale's long date format without the weekday and with the month's short name.
QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday with the separator that follows it ("dddd, "), or the one before it at the end.
    static const QRegularExpression weekdayFirst(QStringLiteral("d{4}[^dMy']*"));
    static const QRegularExpression weekdayLast(QStringLiteral("[\\s,]*d{4}"));
    if (format.startsWith(QLatin1String("dddd")))
        format.remove(weekdayFirst);
    else
        format.remove(weekdayLast);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

// The locale's long time format without its time zone.
QString standardTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    format.remove(zone);
    return format.trimmed();
}

// The locale's short time format with hours and minutes only: some locales' short format carries the
// seconds too (the C locale's "HH:mm:ss"), and a row or a title never shows them.
QString hourMinuteFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The seconds with the separator before them and their fraction ("HH:mm:ss.zzz" -> "HH:mm").
    static const QRegularExpression seconds(QStringLiteral("[:.\\s]*s{1,2}(?:[.,]z+)?"));
    format.remove(seconds);
    return format.trimmed();
}

// The abbreviated date without the year and the separator that joins it ("yyyy年", ", yyyy").
QString monthDayFormat(const QLocale &locale)
{
    QString format = abbreviatedDateFormat(locale);
    static const QRegularExpression yearFirst(QStringLiteral("^y+[^dM']*"));
    static const QRegularExpression yearAfter(QStringLiteral("[\\s,./-]*y+"));
    if (format.startsWith(QLatin1Char('y')))
        format.remove(yearFirst);
    else
        format.remove(yearAfter);
    return format.trimmed();
}

} // namespace

QString abbreviatedDateTimeText(const QDateTime &date, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + kJoiner + shortTimeText(local.time(), locale);
}

QString shortTimeText(const QTime &time, const QLocale &locale)
{
    return locale.toString(time, hourMinuteFormat(locale));
}

QString monthDayTimeText(const QDateTime &date, const QLocale &locale)
{
    // A list shows thousands of these: each locale's formats are worked out once.
    thread_local QHash<QString, std::pair<QString, QString>> formats;
    auto found = formats.find(locale.name());
    if (found == formats.end())
        found = formats.insert(locale.name(), {monthDayFormat(locale), hourMinuteFormat(locale)});
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), found->first) + kJoiner + locale.toString(local.time(), found->second);
}

QString completeDateTimeText(const QDateTime &date, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + kJoiner +
           locale.toString(local.time(), standardTimeFormat(locale));
}

} // namespace lumetra
