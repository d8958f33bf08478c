#pragma once
// What the Support page tells and sends: the application's version and build, the system (its
// name, kernel and session) and the architecture, as rows and as the three-line details text; the
// support contact of the build, checked; and the address of the prepared support e-mail.
//
// Threading: plain values and pure functions, any thread. `SupportDetails::process()` is computed
// once per process, at its first use from whichever thread.
#include <QString>
#include <QUrl>

namespace lumetra {

// The raw facts the details are made of; an empty one is unknown.
struct SystemFacts {
    QString appVersion;
    QString appBuild;
    // The system's name and version as it names itself ("Debian GNU/Linux 12 (bookworm)").
    QString productName;
    QString kernelVersion;
    // "X11" or "Wayland (XWayland)".
    QString session;
    // The architecture the program was built for, and the one it runs on.
    QString buildArchitecture;
    QString currentArchitecture;

    // The facts of this process: the build settings, QSysInfo and the session's environment.
    static SystemFacts current();
    // "Wayland (XWayland)" in a Wayland session (XDG_SESSION_TYPE, or WAYLAND_DISPLAY set), else
    // "X11".
    static QString sessionName();
};

struct SupportDetails {
    // Each is "Unknown" (translated) when its fact is.
    QString appVersion;
    QString appBuild;
    // "<product>, kernel <version>, <session>".
    QString system;
    // The build's architecture, then " on " and the machine's when they differ.
    QString architecture;

    static SupportDetails from(const SystemFacts &facts);
    // The details of this process, made once.
    static const SupportDetails &process();

    // The Lumetra row: "<version> (<build>)".
    QString versionText() const;
    // "Lumetra: …", "System: …" and "Architecture: …" on three lines, without a final line break;
    // the literal parts are not translated.
    QString text() const;

    bool operator==(const SupportDetails &) const = default;
};

// The built-in e-mail address when it is one (a local part of letters, digits and ".", "_", "+",
// "-", an "@" and a domain of at least two labels); empty otherwise.
QString checkedSupportEmail(const QString &address);
// The built-in web address when it is an https address with a host; empty otherwise.
QUrl checkedSupportWebsite(const QString &address);

// The "mailto" address of the support e-mail to `address`: the subject "Lumetra support" and the
// body asking what happened, what was expected and the steps, then `details`, with every line end
// (LF or CRLF) a CRLF. Each value is percent-encoded whole, so "+", "&", "=" and "#" in the details
// stay text. Empty when `address` is not an e-mail address.
QUrl supportEmailURL(const QString &address, const QString &details);

} // namespace lumetra
