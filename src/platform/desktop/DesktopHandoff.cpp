/*
 * Hands links, files and mail drafts to the desktop through the xdg helper programs, or through
 * the file manager's D-Bus service. open() passes DesktopOpenPolicy and then runHelper();
 * composeMail() goes to runHelper() directly, and hasMailHandler() uses helperOutput() because it
 * needs the printed answer. showInFileManager() tries D-Bus first and falls back to open() for
 * each folder. Failures travel as DesktopHandoffError, whose operation and case select the user's
 * sentence, and a stop request surfaces as OperationCancelled.
 */
#include "platform/desktop/DesktopHandoff.h"

#include "platform/support/Errors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace lumetra {

namespace {

// Must equal the context written out in each QT_TRANSLATE_NOOP below: the translation tools
// collect the literals under that context, and translate() looks them up by it.
constexpr const char *translationContext = "DesktopHandoffError";

// Returns the untranslated source text, which is also the key description() looks up.
const char *englishSentence(DesktopHandoffError::Operation operation, DesktopHandoffError::Case kind)
{
    using Operation = DesktopHandoffError::Operation;
    using Case = DesktopHandoffError::Case;
    // Comes before the switch because this sentence is the same for every operation.
    if (kind == Case::refused)
        return QT_TRANSLATE_NOOP("DesktopHandoffError", "Lumetra doesn\u2019t open programs or launchers. To find "
                                                        "this item, use Show in File Manager.");
    switch (operation) {
    case Operation::open:
        return kind == Case::unavailable
                   ? QT_TRANSLATE_NOOP("DesktopHandoffError",
                                       "Lumetra couldn\u2019t start xdg-open to open this item. Make sure xdg-utils "
                                       "is installed.")
                   : QT_TRANSLATE_NOOP("DesktopHandoffError", "No application could open this item.");
    case Operation::mail:
        return kind == Case::unavailable
                   ? QT_TRANSLATE_NOOP("DesktopHandoffError",
                                       "Lumetra couldn\u2019t start xdg-email to write a message. Make sure "
                                       "xdg-utils is installed.")
                   : QT_TRANSLATE_NOOP("DesktopHandoffError", "Your email app couldn\u2019t start a new message.");
    case Operation::show:
        // One sentence serves both remaining cases, as the user cannot see whether the service or
        // the folder fallback failed.
        return QT_TRANSLATE_NOOP("DesktopHandoffError", "The file manager couldn\u2019t show this item.");
    }
    return "";
}

// These names go into what(), for logs and not for users, so they stay untranslated.
const char *operationName(DesktopHandoffError::Operation operation)
{
    switch (operation) {
    case DesktopHandoffError::Operation::open:
        return "open";
    case DesktopHandoffError::Operation::mail:
        return "mail";
    case DesktopHandoffError::Operation::show:
        return "show";
    }
    return "";
}

const char *caseName(DesktopHandoffError::Case kind)
{
    switch (kind) {
    case DesktopHandoffError::Case::refused:
        return "refused";
    case DesktopHandoffError::Case::unavailable:
        return "unavailable";
    case DesktopHandoffError::Case::failed:
        return "failed";
    }
    return "";
}

// The types whose files the opener would run or load as code. A type inherits them when it is a
// script, a program or a library of its own kind.
const QStringList &refusedMimeTypes()
{
    static const QStringList types = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),
        // Windows programs and installers, under the names the MIME databases have used for them.
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-msi"),
    };
    return types;
}

bool isRefusedType(const QMimeType &type)
{
    if (!type.isValid())
        return false;
    // inherits() is also true for the type itself. A shell script is caught through its parent
    // type application/x-executable, so script types need no entries of their own.
    for (const QString &refused : refusedMimeTypes()) {
        if (type.inherits(refused))
            return true;
    }
    return false;
}

bool isRefusedName(const QMimeDatabase &database, const QString &fileName)
{
    // Tested by hand so that launchers are recognised whatever the installed MIME database says.
    if (fileName.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive))
        return true;
    // A name can match several types; one refused type among them is enough.
    const QList<QMimeType> types = database.mimeTypesForFileName(fileName);
    return std::any_of(types.cbegin(), types.cend(), isRefusedType);
}

bool allowsFile(const QString &path)
{
    const QFileInfo info(path);
    // Also the case for a link whose target is gone.
    if (!info.exists())
        return true;
    // Has to precede the permission test: folders normally carry execute bits, which there mean
    // the right to enter, and would all be refused.
    if (info.isDir())
        return true;
    // A single one of these bits is enough, whoever it applies to.
    constexpr QFile::Permissions executeBits = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // Permissions and content are those of the file a link leads to; both names are judged.
    if (info.permissions() & executeBits)
        return false;
    const QMimeDatabase database;
    if (isRefusedName(database, info.fileName()))
        return false;
    // A link "notes.txt" that leads to "tool.desktop" passes the first name test and is caught by
    // this one.
    const QString target = info.canonicalFilePath();
    if (!target.isEmpty() && isRefusedName(database, QFileInfo(target).fileName()))
        return false;
    // Looks at the content alone, since the names were judged above: an ELF program called
    // photo.png without an execute bit is still recognised.
    return !isRefusedType(database.mimeTypeForFile(info, QMimeDatabase::MatchContent));
}

// Runs a helper program with an argument list until it ends.
void runHelper(const QString &program, const QStringList &arguments, DesktopHandoffError::Operation operation,
               std::stop_token stop)
{
    using Case = DesktopHandoffError::Case;
    if (stop.stop_requested())
        throw OperationCancelled();
    // Looking the helper up in PATH first reports a missing one as unavailable before a process is
    // set up.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        throw DesktopHandoffError(operation, Case::unavailable);
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    // No pipes: an application the helper leaves running must not hold our wait open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        throw DesktopHandoffError(operation, Case::unavailable);
    // Waits in short steps so that a stop request ends the helper within one step.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(100)) {
        if (stop.stop_requested()) {
            // kill() only sends the signal; the wait makes sure the helper has ended before the
            // exception destroys the process object. Applications the helper has already launched
            // are not touched.
            process.kill();
            process.waitForFinished(-1);
            throw OperationCancelled();
        }
    }
    // Both tests are needed: the exit code means nothing when the helper was ended by a signal.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw DesktopHandoffError(operation, Case::failed);
}

// Runs a helper program with an argument list until it ends and returns what it wrote on its
// standard output (at most `limit` bytes are kept); none when it is missing, could not start or
// ended with a failure.
std::optional<QByteArray> helperOutput(const QString &program, const QStringList &arguments, qint64 limit,
                                       std::stop_token stop)
{
    if (stop.stop_requested())
        throw OperationCancelled();
    const QString path = QStandardPaths::findExecutable(program);
    // Unlike in runHelper(), a missing helper is no error here, only the absence of an answer.
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return std::nullopt;
    QByteArray output;
    // Takes everything out of the process buffer, so it does not grow, but keeps only what fits.
    // With a limit of 4096 and 4000 bytes held, a read of 200 adds 96 and later reads add nothing.
    const auto collect = [&] {
        const QByteArray read = process.readAllStandardOutput();
        output.append(read.left(qMax<qint64>(0, limit - output.size())));
    };
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(100)) {
        collect();
        if (stop.stop_requested()) {
            process.kill();
            process.waitForFinished(-1);
            throw OperationCancelled();
        }
    }
    // The loop ends without collecting once the helper has finished, so the output of its last
    // step, often all of it, is picked up here.
    collect();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return output;
}

} // namespace

DesktopHandoffError::DesktopHandoffError(Operation operation, Case kind) : m_operation(operation), m_case(kind)
{
    // Built here because what() is noexcept and returns a pointer into this string. Example:
    // "DesktopHandoffError.open.refused".
    m_what = std::string("DesktopHandoffError.") + operationName(operation);
    m_what += '.';
    m_what += caseName(kind);
}

QString DesktopHandoffError::description() const
{
    // Translated when asked for, so the sentence follows the language in use when it is shown.
    return QCoreApplication::translate(translationContext, englishSentence(m_operation, m_case));
}

bool DesktopOpenPolicy::allows(const QUrl &url)
{
    if (!url.isValid())
        return false;
    // Local files are judged by what they are, everything else by its scheme alone. A URL without
    // a scheme is not in the list and is refused.
    if (url.isLocalFile())
        return allowsFile(url.toLocalFile());
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                        QStringLiteral("mailto")};
    return schemes.contains(url.scheme().toLower());
}

void DesktopOpenPolicy::check(const QUrl &url)
{
    if (!allows(url))
        throw DesktopHandoffError(DesktopHandoffError::Operation::open, DesktopHandoffError::Case::refused);
}

void XdgDesktopHandoff::open(const QUrl &url, std::stop_token stop)
{
    // Comes before the stop test in runHelper(), so a refused item is reported as refused even if
    // a stop was already requested.
    DesktopOpenPolicy::check(url);
    // A URL never begins with "-", so the opener never reads it as an option.
    runHelper(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}, DesktopHandoffError::Operation::open,
              stop);
}

void XdgDesktopHandoff::composeMail(const QString &body, const QList<QUrl> &attachments, std::stop_token stop)
{
    QStringList arguments;
    arguments << QStringLiteral("--utf8");
    // The body is one argument of its own: line breaks and quotes in it need no escaping.
    if (!body.isEmpty())
        arguments << QStringLiteral("--body") << body;
    for (const QUrl &attachment : attachments) {
        // Absolute paths: never read as an option.
        arguments << QStringLiteral("--attach") << QFileInfo(attachment.toLocalFile()).absoluteFilePath();
    }
    runHelper(QStringLiteral("xdg-email"), arguments, DesktopHandoffError::Operation::mail, stop);
}

bool XdgDesktopHandoff::hasMailHandler(std::stop_token stop)
{
    // One desktop file id on one line; anything longer is not an answer.
    const std::optional<QByteArray> handler = helperOutput(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")}, 4096, stop);
    // A run can succeed and still print nothing when no default is set, so success alone does not
    // count as a handler.
    return handler && !handler->trimmed().isEmpty();
}

void XdgDesktopHandoff::showInFileManager(const QList<QUrl> &files, std::stop_token stop)
{
    using Operation = DesktopHandoffError::Operation;
    if (stop.stop_requested())
        throw OperationCancelled();
    QStringList uris;
    for (const QUrl &file : files)
        uris.append(file.toString(QUrl::FullyEncoded));
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_options.fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes the URIs and a startup id. The id is empty, but it must be passed for the
    // call's signature to match.
    call << uris << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A stop request is not noticed during this call; it takes effect once the service answers
        // or the timeout ends.
        const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(m_options.fileManagerTimeout.count()));
        if (stop.stop_requested())
            throw OperationCancelled();
        // An error reply, such as a missing service or a timeout, is not thrown but leads on to
        // the folders.
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    // No file manager answered: the folders that hold the files, each once, in order.
    QStringList folders;
    for (const QUrl &file : files) {
        // Files /a/x, /b/y and /a/z give the folders /a and /b.
        const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders)) {
        try {
            open(QUrl::fromLocalFile(folder), stop);
        } catch (const DesktopHandoffError &error) {
            // The error from open() names the wrong operation, so it is rethrown as show. A
            // refusal becomes failed, because its sentence would advise the very action that has
            // just not worked. The first failure ends the loop; folders opened before it stay
            // open.
            throw DesktopHandoffError(Operation::show, error.kind() == DesktopHandoffError::Case::unavailable
                                                           ? DesktopHandoffError::Case::unavailable
                                                           : DesktopHandoffError::Case::failed);
        }
    }
}

} // namespace lumetra
