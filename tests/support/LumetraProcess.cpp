/*
 * Runs the program under test in a private home folder and looks at it from outside. `LumetraHome`
 * prepares an environment, and `start` hands the current state of it to each new process, so the
 * PAM and sanitizer setup must be called before the start it is meant for. Logs, login attempts
 * and sanitizer reports are then read back from the process or the folder. The X11 helpers look up
 * windows by title and test whether a key is already grabbed.
 */
#include "support/LumetraProcess.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumetra::test {

namespace {

// Milliseconds, applied to each process separately.
constexpr int stopTimeout = 30000;

// The first of the multiarch library folders that holds `relative`.
QString libraryFile(const QString &relative)
{
    const QDir lib(QStringLiteral("/usr/lib"));
    for (const QString &folder : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = lib.filePath(folder + QLatin1Char('/') + relative);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // Falls back to /usr/lib itself, for systems without an architecture folder. An empty result
    // means the library was found nowhere.
    const QString direct = lib.filePath(relative);
    return QFileInfo::exists(direct) ? direct : QString();
}

} // namespace

namespace {

// The windows the window manager lists (_NET_CLIENT_LIST) with their titles.
QList<std::pair<xcb_window_t, QString>> clients(X11Connection &x)
{
    QList<std::pair<xcb_window_t, QString>> clients;
    const std::optional<X11Property> list = x.readProperty(x.root(), x.atom("_NET_CLIENT_LIST"), false, 4096);
    if (!list)
        return clients;
    const auto *windows = reinterpret_cast<const xcb_window_t *>(list->data.constData());
    // The property is an array of 32-bit window ids, so 12 bytes of data hold 3 windows.
    for (qsizetype i = 0; i < list->data.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const std::optional<X11Property> name = x.readProperty(windows[i], x.atom("_NET_WM_NAME"), false, 1024);
        // A window can close between reading the list and reading its name, so one without a
        // readable title is skipped.
        if (name)
            clients.append({windows[i], QString::fromUtf8(name->data)});
    }
    return clients;
}

} // namespace

QStringList clientTitles(X11Connection &x)
{
    QStringList titles;
    for (const auto &[window, title] : clients(x))
        titles << title;
    return titles;
}

std::optional<QSize> clientSize(X11Connection &x, const QString &title)
{
    for (const auto &[window, name] : clients(x)) {
        if (name != title)
            continue;
        // The title must match exactly. If the geometry cannot be read, the search goes on to the
        // next window with that title.
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr));
        if (geometry)
            return QSize(geometry->width, geometry->height);
    }
    return std::nullopt;
}

bool anotherClientCanGrab(xcb_keycode_t key, uint16_t modifiers)
{
    // A connection of its own is needed, because the X server refuses a key grab only when a
    // different client holds the same key and modifiers.
    X11Connection other;
    xcb_connection_t *c = other.get();
    // The checked request waits for the server's verdict; a null error means the grab succeeded
    // and the combination was free.
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_grab_key_checked(c, 1, other.root(), modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    // A successful trial grab is given up again, or it would block the combination for others
    // while this connection lives.
    if (!error)
        xcb_ungrab_key(c, key, other.root(), modifiers);
    other.roundTrip();
    return !error;
}

LumetraHome::LumetraHome()
{
    const QString home = m_folder.filePath(QStringLiteral("home"));
    const QString runtime = m_folder.filePath(QStringLiteral("runtime"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // The XDG rules require the runtime folder to be accessible to its owner alone, that is mode
    // 0700.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    m_environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.lumetra.mac.*.debug=true"));
    // The program then picks its platform plugin itself, whatever the test process was told to
    // use.
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
}

LumetraHome::~LumetraHome()
{
    // The destructor body runs before the members are destroyed, so the processes are killed and
    // waited for while the folder object still exists.
    for (const std::unique_ptr<QProcess> &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(stopTimeout);
        }
    }
}

// Makes logins of later processes go to a password list in the folder instead of the system's
// accounts. Returns false when a needed library is absent or a file cannot be written, and in both
// cases leaves the environment as it was, so a test can tell that the setup is unavailable.
bool LumetraHome::usePamMatrix(const QString &user, const QByteArray &password)
{
    const QString wrapper = libraryFile(QStringLiteral("libpam_wrapper.so"));
    const QString matrix = libraryFile(QStringLiteral("pam_wrapper/pam_matrix.so"));
    const QString exec = libraryFile(QStringLiteral("security/pam_exec.so"));
    if (wrapper.isEmpty() || matrix.isEmpty() || exec.isEmpty() || user.isEmpty())
        return false;
    const QString services = m_folder.filePath(QStringLiteral("pam"));
    const QString passdb = m_folder.filePath(QStringLiteral("passdb"));
    const QString counter = m_folder.filePath(QStringLiteral("count-attempt"));
    QDir().mkpath(services);
    // The attempt is counted after pam_matrix has decided ("required" runs the rest of the stack).
    const QByteArray configuration = "auth required " + matrix.toUtf8() + " passdb=" + passdb.toUtf8() +
                                     "\nauth optional " + exec.toUtf8() + " quiet " + counter.toUtf8() +
                                     "\naccount required " + matrix.toUtf8() + " passdb=" + passdb.toUtf8() + "\n";
    // pam_exec runs this script once per authentication, and each run appends one line for
    // `attempts` to count.
    const QByteArray script =
        "#!/bin/sh\necho attempt >> '" + m_folder.filePath(QStringLiteral("attempts")).toUtf8() + "'\n";
    // Without a service "other" the wrapped libpam complains on every start.
    if (!writeFile(QDir(services).filePath(QStringLiteral("login")), configuration) ||
        !writeFile(QDir(services).filePath(QStringLiteral("other")), "auth required pam_deny.so\n") ||
        !writeFile(passdb, user.toUtf8() + ':' + password + ":login\n") || !writeFile(counter, script) ||
        !QFile::setPermissions(counter, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    // The preloaded wrapper takes the place of the PAM functions and reads the service files from
    // the folder named below.
    m_environment.insert(QStringLiteral("LD_PRELOAD"), wrapper);
    m_environment.insert(QStringLiteral("PAM_WRAPPER"), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("PAM_WRAPPER_SERVICE_DIR"), services);
    // Deep binding and the sanitizers' interceptors do not go together (ASan aborts the dlopen). The
    // wrapper of Debian 12 (1.1.4) reads the switch under the name of uid_wrapper's; later ones
    // under their own.
    m_environment.insert(QStringLiteral("PAM_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("UID_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    return true;
}

int LumetraHome::attempts() const
{
    QFile file(m_folder.filePath(QStringLiteral("attempts")));
    // The file appears with the first attempt, so not being able to open it counts as zero.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count('\n'));
}

// Sends sanitizer output to files rather than stderr. The runtimes add the process id to
// `log_path`, so several processes do not overwrite each other's reports.
void LumetraHome::collectSanitizerReports()
{
    const QString folder = m_folder.filePath(QStringLiteral("sanitizers"));
    QDir().mkpath(folder);
    for (const auto &[name, prefix] : {std::pair{QStringLiteral("ASAN_OPTIONS"), QStringLiteral("/asan")},
                                       std::pair{QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("/ubsan")}}) {
        // Options already set are kept, separated by a colon: "detect_leaks=0" becomes
        // "detect_leaks=0:log_path=" and the path.
        QString options = m_environment.value(name);
        if (!options.isEmpty())
            options += QLatin1Char(':');
        m_environment.insert(name, options + QStringLiteral("log_path=") + folder + prefix);
    }
}

QByteArray LumetraHome::sanitizerReports() const
{
    QByteArray reports;
    const QDir folder(m_folder.filePath(QStringLiteral("sanitizers")));
    // A folder that was never made lists no files, so the result is empty then, just as when
    // nothing was reported.
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            reports += name.toUtf8() + ":\n" + file.readAll();
    }
    return reports;
}

QProcess *LumetraHome::start(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Returns without waiting for the process to run; the caller has to wait and to notice a
    // failed start.
    process->start(QString::fromLocal8Bit(qgetenv("LUMETRA_EXECUTABLE")), arguments);
    m_processes.push_back(std::move(process));
    // `m_logs` grows together with `m_processes`, so the same index belongs to the same process in
    // both.
    m_logs.emplace_back();
    // The object still owns the process. The pointer stays valid as the list grows, because the
    // list holds pointers and not the processes themselves.
    return m_processes.back().get();
}

QByteArray LumetraHome::log(QProcess *process)
{
    for (std::size_t i = 0; i < m_processes.size(); ++i) {
        if (m_processes[i].get() == process) {
            // Reading empties the process's buffer, so the text is added to what was read earlier
            // and the whole log is returned each time. Standard error read directly elsewhere
            // would be lacking here.
            m_logs[i] += process->readAllStandardError();
            return m_logs[i];
        }
    }
    // A process that this object did not start gives an empty log.
    return {};
}

} // namespace lumetra::test
