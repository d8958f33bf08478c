#pragma once
// The desktop's login-item registry for this application: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/com.lumetra.mac.desktop, which starts our program with --login-item
// when the user signs in. An installed program copies its installed desktop entry (the one in the
// applications folder whose Exec starts it) with the login argument added; a program run from
// elsewhere (the build tree) names itself. A system-wide entry of the same name ($XDG_CONFIG_DIRS/autostart) is
// switched off by a user entry that says Hidden=true.
//
// Threading: stateless apart from the program path; every operation is blocking file work for a
// worker thread. Callers serialise the changes (LoginItemModel does).
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <exception>
#include <string>

namespace lumetra {

// The registration as the user sees it: on while enabled or awaiting approval. Approval is never
// needed here; the value exists for the readers' rule.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// Launch at login reads on.
bool isOn(LoginItemStatus status);

// A registration or unregistration failed; the description is the file system's explanation.
class LoginItemError : public std::exception {
public:
    explicit LoginItemError(QString description);
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

class LoginItemService {
public:
    // The entry's file name, in every autostart folder.
    static QString entryFileName();
    // The argument the entry starts our program with, which marks a launch at login.
    static QString launchArgument();
    // The service of the running program (QCoreApplication::applicationFilePath()), with the desktop
    // entry this build installs.
    static LoginItemService mainApp();

    // `executablePath`: the absolute path of our program; empty when it is unknown.
    // `installedEntryPath`: the installed desktop entry; copied only while its Exec starts our program.
    explicit LoginItemService(QString executablePath, QString installedEntryPath = {});

    const QString &executablePath() const { return m_executablePath; }
    // The user's entry, in $XDG_CONFIG_HOME (~/.config when unset) at the moment of the call.
    static QString userEntryPath();
    // The system-wide entries, one per folder of $XDG_CONFIG_DIRS (/etc/xdg when unset), most
    // important first.
    static QStringList systemEntryPaths();

    // notFound while the program's path is unknown. Otherwise enabled while the entry in effect
    // (the user's when it exists, else the first system-wide one) starts our program and is neither
    // hidden nor disabled (X-GNOME-Autostart-enabled=false); notRegistered in every other case,
    // an unreadable entry included.
    LoginItemStatus status() const;
    // Writes the user's entry atomically with mode 0644: the installed entry with --login-item added
    // to its Exec, or else a plain entry that starts our program with --login-item. Throws
    // LoginItemError.
    void registerApp() const;
    // Writes a user entry with Hidden=true when a system-wide entry of that name exists, else
    // removes the user's entry. Throws LoginItemError.
    void unregisterApp() const;

private:
    QString m_executablePath;
    QString m_installedEntryPath;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::LoginItemStatus)
