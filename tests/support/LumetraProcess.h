#pragma once
// The real executable ($LUMETRA_EXECUTABLE) on the test desktop, seen from outside: a throwaway HOME
// for its runs, their standard error (with the debug milestones on) and the windows the window
// manager lists. Optionally its password checks go through the real PAM stack, wrapped so that a
// password of the test's choosing is the login password (pam_wrapper with pam_matrix), and the
// sanitizers write their reports into a folder of the HOME. GUI thread of the test only.
#include "platform/x11/X11Connection.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra::test {

// The titles of the windows the window manager lists (_NET_CLIENT_LIST).
QStringList clientTitles(X11Connection &x);

// The size of the first window the window manager lists with that title; none when it lists none.
std::optional<QSize> clientSize(X11Connection &x, const QString &title);

// Whether another client may grab the key with the modifiers on the root window.
bool anotherClientCanGrab(xcb_keycode_t key, uint16_t modifiers);

class LumetraHome {
public:
    LumetraHome();
    ~LumetraHome();
    LumetraHome(const LumetraHome &) = delete;
    LumetraHome &operator=(const LumetraHome &) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path(const QString &name) const { return m_folder.filePath(name); }
    QProcessEnvironment &environment() { return m_environment; }

    // Checks of the login password go through PAM's service "login", wrapped: pam_matrix takes
    // `password` for the user running the tests, and every attempt adds a line to attempts().
    // False when pam_wrapper or its modules are not installed.
    bool usePamMatrix(const QString &user, const QByteArray &password);
    // The number of password attempts the PAM stack saw.
    int attempts() const;

    // The sanitizers write their reports into files of a folder of their own instead of standard
    // error; sanitizerReports() gives what they wrote.
    void collectSanitizerReports();
    QByteArray sanitizerReports() const;

    // Starts the executable in this HOME; its standard error collects into log(process).
    QProcess *start(const QStringList &arguments = {});
    // Everything the process wrote on standard error so far.
    QByteArray log(QProcess *process);
    // Whether a line of the log contains `line`.
    bool said(QProcess *process, const QByteArray &line) { return log(process).contains(line); }

private:
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<QByteArray> m_logs;
};

} // namespace lumetra::test
