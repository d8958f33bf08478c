/*
 * Wraps a string in one isolate pair after dropping the direction controls it carries itself.
 */
#include "app/ui/IsolatedText.h"

namespace lumetra::ui {

namespace {

bool isExplicitDirection(char16_t unit)
{
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

} // namespace

QString isolatedText(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString shown;
    shown.reserve(text.size() + 2);
    shown.append(QChar(0x2068));
    for (const QChar character : text) {
        // A U+2069 kept from the name would close the isolate early and let the rest affect its
        // surroundings.
        if (!isExplicitDirection(character.unicode()))
            shown.append(character);
    }
    shown.append(QChar(0x2069));
    return shown;
}

} // namespace lumetra::ui
