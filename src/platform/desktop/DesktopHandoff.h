#pragma once
// Handing content to the desktop: opening a link or a file with its default application,
// composing a mail with texts and attachments, and showing files in the file manager. Links and
// files come from clipboard content, which is outside input, and the desktop's opener starts
// programs, so every open passes DesktopOpenPolicy first; the file manager's folder fallback too.
//
// Threading: every operation blocks until the helper program ended or the file manager answered:
// call it from a worker thread (the app's pool of waits). Thread-safe; nothing is shared between
// calls.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <stop_token>
#include <string>

namespace lumetra {

// A hand-off that did not happen, with the sentence the user is shown.
class DesktopHandoffError : public std::exception {
public:
    enum class Operation { open, mail, show };
    enum class Case {
        refused,     // the item is a program or a launcher, or a link of a scheme that is not opened
        unavailable, // the helper program could not be started
        failed,      // the helper program or the file manager reported a failure
    };

    DesktopHandoffError(Operation operation, Case kind);
    Operation operation() const noexcept { return m_operation; }
    Case kind() const noexcept { return m_case; }
    // The sentence for the user, translated.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Operation m_operation;
    Case m_case;
    std::string m_what;
};

// Which links and files may be handed to the desktop's opener. Links: http, https, ftp and mailto
// only. Folders are opened. A file is refused when it is a desktop entry, has an execute bit, or
// its type, by name or by content, is an executable (scripts included) or a shared library,
// Windows programs included. A file that does not exist is left to the opener to report.
// Reads the file's metadata and first bytes: any thread, blocking.
class DesktopOpenPolicy {
public:
    static bool allows(const QUrl &url);
    // Throws DesktopHandoffError(open, refused) for what `allows` refuses.
    static void check(const QUrl &url);
};

class DesktopHandoff {
public:
    virtual ~DesktopHandoff() = default;

    // Opens a link or a file with its default application, once the policy allowed it; returns
    // when the opener ended. Throws DesktopHandoffError(open, …) and OperationCancelled (the opener
    // is stopped then).
    virtual void open(const QUrl &url, std::stop_token stop) = 0;
    // Starts a new message in the user's mail application: `body` as its text, the local files
    // as attachments. Throws DesktopHandoffError(mail, …) and OperationCancelled.
    virtual void composeMail(const QString &body, const QList<QUrl> &attachments, std::stop_token stop) = 0;
    // Shows the local files selected in the file manager; without a file manager service, opens
    // the folders that hold them. Throws DesktopHandoffError(show, …) and OperationCancelled.
    virtual void showInFileManager(const QList<QUrl> &files, std::stop_token stop) = 0;
    // Whether the desktop names a default application for "mailto" links. False when that cannot
    // be learnt. Throws OperationCancelled.
    virtual bool hasMailHandler(std::stop_token stop) = 0;
};

// The freedesktop hand-off: xdg-open, xdg-email and xdg-mime started with argument lists (never a
// shell), and org.freedesktop.FileManager1.ShowItems on the session bus.
class XdgDesktopHandoff final : public DesktopHandoff {
public:
    struct Options {
        // The bus name of the file manager service.
        QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
        // How long the file manager may take to answer before the folders are opened instead.
        std::chrono::milliseconds fileManagerTimeout{10000};
    };

    XdgDesktopHandoff() = default;
    explicit XdgDesktopHandoff(Options options) : m_options(std::move(options)) {}

    void open(const QUrl &url, std::stop_token stop) override;
    void composeMail(const QString &body, const QList<QUrl> &attachments, std::stop_token stop) override;
    void showInFileManager(const QList<QUrl> &files, std::stop_token stop) override;
    // The default handler of x-scheme-handler/mailto, as `xdg-mime query default` names it.
    bool hasMailHandler(std::stop_token stop) override;

private:
    Options m_options;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::DesktopHandoffError::Operation)
Q_DECLARE_METATYPE(lumetra::DesktopHandoffError::Case)
