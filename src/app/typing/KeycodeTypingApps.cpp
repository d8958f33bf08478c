/*
 * Decides from the settings whether an application, named by its desktop-file id, is typed into by
 * key codes; each lookup reads the stored list afresh.
 */
#include "app/typing/KeycodeTypingApps.h"

#include "platform/settings/UserDefaults.h"

namespace lumetra::KeycodeTypingApps {

QString settingsKey()
{
    return QStringLiteral("keycodeTypingApps");
}

QStringList defaultList()
{
    return {QStringLiteral("org.remmina.Remmina")};
}

QStringList read(const UserDefaults &defaults)
{
    const std::optional<QVariantList> stored = defaults.arrayValue(settingsKey());
    if (!stored)
        return defaultList();
    QStringList ids;
    for (const QVariant &element : *stored) {
        // One element that is not a text discards the whole stored list: ["a", 5] gives the
        // built-in list, not just "a".
        if (element.typeId() != QMetaType::QString)
            return defaultList();
        ids.append(element.toString());
    }
    return ids;
}

bool contains(const UserDefaults &defaults, const QString &desktopId)
{
    return !desktopId.isEmpty() && read(defaults).contains(desktopId, Qt::CaseSensitive);
}

} // namespace lumetra::KeycodeTypingApps
