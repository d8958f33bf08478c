/*
 * Looks up sentences in the default table and puts counts or texts into them. Counted sentences go
 * through countSentence, which takes the number already written out, so plain and grouped digits
 * share one path. A lookup that returns the key itself is taken as having no entry, and the key's
 * own placeholders are then filled.
 */
#include "app/detail/DetailStrings.h"

#include "app/ui/InterfaceStrings.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

namespace lumetra::detail {

namespace {
const char kDefaultContext[] = "Localizable";
}

namespace {
// `key` for `count`, the count shown as `number`.
QString countSentence(const char *key, qint64 count, const QString &number)
{
    strings::bundlePath(); // installs the table on first use
    // The plural form is an int, so larger counts are capped and negative ones use 0. The shown
    // number is not affected: 3000000000 picks the form of 2147483647 but still reads 3000000000.
    const int form = int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    const QString sentence = QCoreApplication::translate(kDefaultContext, key, nullptr, form);
    if (sentence == QString::fromUtf8(key))
        return QString::fromUtf8(key).replace(QStringLiteral("%lld"), number);
    return sentence.arg(number);
}
} // namespace

QString countText(const char *key, qint64 count)
{
    return countSentence(key, count, QString::number(count));
}

QString groupedNumber(qint64 count, const QLocale &locale)
{
    QLocale grouping = locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    grouping.setNumberOptions(grouping.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouping.toString(count);
}

QString groupedCountText(const char *key, qint64 count, const QLocale &locale)
{
    return countSentence(key, count, groupedNumber(count, locale));
}

QString argumentText(const char *key, const QStringList &arguments)
{
    strings::bundlePath();
    const QString sentence = QCoreApplication::translate(kDefaultContext, key);
    const QString placeholder = sentence == QString::fromUtf8(key) ? QStringLiteral("%@") : QString();
    if (placeholder.isEmpty()) {
        // A table entry numbers its placeholders "%1", "%2"; the arguments go in at once, so a "%2"
        // inside the first argument stays as it is.
        switch (arguments.size()) {
        case 0:
            return sentence;
        case 1:
            return sentence.arg(arguments[0]);
        default:
            return sentence.arg(arguments[0], arguments[1]);
        }
    }
    QString result;
    qsizetype from = 0;
    for (const QString &argument : arguments) {
        // The search goes on behind the last placeholder, so a "%@" inside an argument is not
        // replaced. "%@ of %@" with a and b gives "a", then " of b"; arguments without a
        // placeholder left are dropped.
        const qsizetype at = sentence.indexOf(placeholder, from);
        if (at < 0)
            break;
        result += sentence.mid(from, at - from) + argument;
        from = at + placeholder.size();
    }
    return result + sentence.mid(from);
}

} // namespace lumetra::detail
