#include "app/ui/ClipboardDateText.h"

namespace lumetra {

namespace {

QString dateTimeText(const QDateTime &date, const QLocale &locale, QLocale::FormatType dateFormat)
{
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), dateFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

QString shortDateTimeText(const QDateTime &date, const QLocale &locale)
{
    return dateTimeText(date, locale, QLocale::ShortFormat);
}

QString longDateTimeText(const QDateTime &date, const QLocale &locale)
{
    return dateTimeText(date, locale, QLocale::LongFormat);
}

} // namespace lumetra
