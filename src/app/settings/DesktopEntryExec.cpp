/*
 * Turns a list of arguments into one line of text and back, in two layers. Writing quotes each
 * argument, joins the results with spaces and escapes the joined line as a string value. Reading
 * undoes the layers in the opposite order: string escapes first, then one scan that splits,
 * unquotes and halves the percent signs. A backslash has a meaning in both layers, so their order
 * matters: one literal backslash in an argument is two after quoting and four in the finished
 * value.
 */
#include "app/settings/DesktopEntryExec.h"

#include <algorithm>
#include <utility>

namespace lumetra::desktopentry {

namespace {

// Characters that make an argument need quotes.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Characters escaped with a backslash inside quotes.
bool isEscapedInQuotes(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

QString quoteArgument(const QString &argument)
{
    QString quoted;
    // An empty argument is quoted too: as "" it survives the join, where bare it would vanish
    // between two spaces.
    if (argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), isReserved)) {
        quoted += QLatin1Char('"');
        for (const QChar c : argument) {
            if (isEscapedInQuotes(c))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    } else {
        quoted = argument;
    }
    // Inside quotes too: the launcher expands field codes before it removes the quotes.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

} // namespace

// A space is written as it stands, never as \s, although unescapeString reads that form. Doubling
// the backslash keeps a literal backslash followed by n from coming back as a line break.
QString escapeString(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString unescapeString(const QString &value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has no partner and is kept; the same test keeps value[i + 1]
        // in range.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value[i + 1];
        switch (next.unicode()) {
        case 's':
            text += QLatin1Char(' ');
            break;
        case 'n':
            text += QLatin1Char('\n');
            break;
        case 't':
            text += QLatin1Char('\t');
            break;
        case 'r':
            text += QLatin1Char('\r');
            break;
        case '\\':
            text += QLatin1Char('\\');
            break;
        default:
            // Keeping both characters lets a value with a single-escaped \$ through, for
            // decodeExec to resolve inside quotes.
            text += c;
            text += next;
        }
        // Steps over the second half of the pair. Without it, two backslashes and an n would give
        // a backslash and a line break instead of a backslash and an n.
        ++i;
    }
    return text;
}

QString encodeExec(const QStringList &arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted.append(quoteArgument(argument));
    // For example, the argument cost $5 becomes "cost \$5" when quoted and "cost \\$5" in the
    // value.
    return escapeString(quoted.join(QLatin1Char(' ')));
}

std::optional<QStringList> decodeExec(const QString &value)
{
    const QString line = unescapeString(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Tested before the quote state because quoteArgument doubles the percent sign inside and
        // outside quotes alike. A single one, as in %u, falls through and is kept.
        if (c == QLatin1Char('%') && i + 1 < line.size() && line[i + 1] == QLatin1Char('%')) {
            current += c;
            inArgument = true;
            ++i;
        } else if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < line.size() && isEscapedInQuotes(line[i + 1])) {
                // Taking the next character here keeps an escaped quote from closing the argument.
                current += line[++i];
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            // The flag decides, not the text: a run of blanks adds nothing, while "" adds an empty
            // argument.
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            // A quote may also open in the middle of a word: a"b c"d is the one argument ab cd.
            inQuotes = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    // The last argument has no blank after it to end it. An empty value gives an empty list,
    // unlike the nullopt for an open quote.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

} // namespace lumetra::desktopentry
