/*
 * Converts a shortcut's action to and from its stored text. The spellings stand in both functions,
 * so a new action must be added to each or it will not read back.
 */
#include "core/model/SnippetRecord.h"

namespace lumetra {

QString toRaw(SnippetShortcut::Action action)
{
    switch (action) {
    case SnippetShortcut::Action::copy:
        return QStringLiteral("copy");
    case SnippetShortcut::Action::typeText:
        return QStringLiteral("typeText");
    }
    return {};
}

std::optional<SnippetShortcut::Action> snippetShortcutActionFromRaw(const QString &raw)
{
    if (raw == QLatin1String("copy"))
        return SnippetShortcut::Action::copy;
    if (raw == QLatin1String("typeText"))
        return SnippetShortcut::Action::typeText;
    return std::nullopt;
}

} // namespace lumetra
