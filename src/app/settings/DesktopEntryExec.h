#pragma once
// The Exec= value of a desktop entry, written and read by the Desktop Entry rules: each argument
// that holds a reserved character is quoted (with ", `, $ and \ escaped inside the quotes), a
// literal % is written %%, and the whole line is then escaped as a string value (\\, \n, \t, \r).
// Pure functions, any thread.
#include <QString>
#include <QStringList>
#include <optional>

namespace lumetra::desktopentry {

// The value to write after "Exec=" for these arguments, the program first.
QString encodeExec(const QStringList &arguments);
// The arguments of an Exec= value as read from the file; nothing for a value whose quotes do not
// close. Field codes other than %% are left as they stand.
std::optional<QStringList> decodeExec(const QString &value);

// The string-value escapes of a desktop entry, both ways (\s, \n, \t, \r and \\; any other
// backslash is kept as it stands when reading).
QString escapeString(const QString &text);
QString unescapeString(const QString &value);

} // namespace lumetra::desktopentry
