#include "core/model/SnippetName.h"

namespace lumetra {

namespace {

bool isLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == u'\t' || unit == u'\v' || unit == u'\f' || unit == 0x85 ||
           unit == 0x2028 || unit == 0x2029;
}

QString oneLineWithoutControls(const QString &name)
{
    QString line;
    line.reserve(std::min<qsizetype>(name.size(), maximumSnippetNameLength + 1));
    for (const QChar character : name) {
        const char16_t unit = character.unicode();
        if (isLineBreak(unit))
            line.append(QLatin1Char(' '));
        else if (character.category() != QChar::Other_Control)
            line.append(character);
        // More than the bound needs no further look: it is cut below.
        if (line.size() > maximumSnippetNameLength + 1)
            break;
    }
    return line;
}

QString bounded(QString name)
{
    if (name.size() <= maximumSnippetNameLength)
        return name;
    qsizetype end = maximumSnippetNameLength;
    if (name.at(end - 1).isHighSurrogate())
        --end;
    name.truncate(end);
    return name;
}

} // namespace

QString snippetNameAsKept(const QString &name)
{
    // Trimmed before and after the cut: the bound counts what is kept, and a cut can end in a space.
    return bounded(oneLineWithoutControls(name.trimmed()).trimmed()).trimmed();
}

QString snippetNameAsTyped(const QString &name)
{
    return bounded(oneLineWithoutControls(name));
}

} // namespace lumetra
