#pragma once
// The installed desktop entries (XDG data dirs, then flatpak exports), read bounded and checked:
// the facts the clipboard layer needs to name an application. Thread-safe; the index is rebuilt
// when it is older than a minute.
#include "platform/support/ContinuousClock.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace lumetra {

struct DesktopEntry {
    QString id;   // desktop-file id without ".desktop"
    QString name; // Name= in the user's language (Name[ll_CC] …) or else the untranslated one; may be empty
    QString startupWMClass;
    QString executable;     // file name of TryExec= or of Exec='s program
    QString icon;           // Icon=: an icon-theme name or an absolute path; may be empty
    QString path;           // the file it was read from; empty for an entry parsed from given bytes
    bool noDisplay = false; // NoDisplay=true: installed (it names the app of a copy) but kept out of menus and pickers
};

class DesktopEntries {
public:
    // Reads the folders given, or the XDG ones when the list is empty.
    explicit DesktopEntries(QStringList applicationDirs = {});

    std::optional<DesktopEntry> find(const QString &id);
    // Every installed entry, in precedence order (one per id). Throws FileError(fileReadNoSuchFile)
    // when none of the application folders can be read.
    QList<DesktopEntry> list();
    // The first entry matching the predicate, in precedence order.
    std::optional<DesktopEntry> findIf(const std::function<bool(const DesktopEntry &)> &matches);

    static QStringList defaultApplicationDirs();
    // A desktop-file id we accept from outside: letters, digits, '.', '_', '-', at most 255 characters.
    static bool isValidId(const QString &id);
    // Parses one desktop file; nothing when it is not an application entry (or a hidden one). An
    // entry without a name is still installed. `locales` are the keys tried for a translated name,
    // best first.
    static std::optional<DesktopEntry> parse(const QString &id, const QByteArray &contents,
                                             const QStringList &locales = messageLocales());
    // The locale keys of the user's message language, as the desktop-entry format matches them:
    // "ll_CC@mod", "ll_CC", "ll@mod", "ll" from LC_ALL, LC_MESSAGES or LANG (the first one set).
    static QStringList messageLocales();
    // Reads the entry `id` from the file at `path` again, bounded as the index reads it; nothing when
    // the file is gone, unreadable, over the size limit, not a regular file or no application entry.
    static std::optional<DesktopEntry> read(const QString &id, const QString &path);
    static QStringList localesFor(const QString &localeName);

private:
    void refreshLocked();

    QMutex m_mutex;
    QStringList m_dirs;
    QList<DesktopEntry> m_entries;
    QHash<QString, qsizetype> m_byId;
    ContinuousClock::time_point m_loadedAt{};
    bool m_loaded = false;
    bool m_anyFolderRead = false;
};

} // namespace lumetra
