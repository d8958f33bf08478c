#include "core/store/EntryRows.h"

#include <cctype>
#include <cmath>

namespace lumetra::entryrows {

std::optional<QUuid> parseID(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        const bool hyphenPosition = index == 8 || index == 13 || index == 18 || index == 23;
        if (hyphenPosition ? c != QLatin1Char('-') : !isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double secondsFromDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace lumetra::entryrows
