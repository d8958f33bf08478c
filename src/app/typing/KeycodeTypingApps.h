#pragma once
// The applications typed into by key codes instead of Unicode key events: the desktop-file ids
// stored under "keycodeTypingApps". A stored array of texts is the list (an empty one lists none);
// when the key is absent or holds anything else, the built-in list applies: the remote-desktop
// viewer Remmina. Ids compare case-sensitively. Read at the moment of use; never cached.
//
// Threading: any thread (the settings store is thread-safe).
#include <QString>
#include <QStringList>

namespace lumetra {

class UserDefaults;

namespace KeycodeTypingApps {

QString settingsKey();
QStringList defaultList();
QStringList read(const UserDefaults &defaults);
bool contains(const UserDefaults &defaults, const QString &desktopId);

} // namespace KeycodeTypingApps

} // namespace lumetra
