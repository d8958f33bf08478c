#include "platform/session/SingleInstance.h"

#include "platform/files/PrivateFiles.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lumetra {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto probeInterval = std::chrono::milliseconds(50);
// Connections served at once; later ones wait in the server's queue.
constexpr int maxServing = 4;

const char socketName[] = "instance";
// Held by the running instance for as long as it runs; the system drops it when the process ends.
const char lockName[] = "instance.lock";
constexpr int listenBacklog = 50;

bool readPeerCredentials(int fd, PeerCredentials &peer)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    peer = {credentials.pid, credentials.uid, credentials.gid};
    return true;
}

int remainingMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return int(qMax<qint64>(left, 0));
}

} // namespace

SingleInstance::SingleInstance(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_folder(m_options.folder.isEmpty() ? defaultFolder() : m_options.folder)
{
    if (!m_options.acceptPeer)
        m_options.acceptPeer = [](const PeerCredentials &peer) { return peer.uid == ::geteuid(); };
}

SingleInstance::~SingleInstance()
{
    close();
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return {};
    return runtime + QStringLiteral("/com.lumetra.mac");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(socketName);
}

QByteArray SingleInstance::request()
{
    return QByteArrayLiteral("reopen\n");
}

QByteArray SingleInstance::answer()
{
    return QByteArrayLiteral("ok\n");
}

bool SingleInstance::isListening() const
{
    return m_server != nullptr;
}

SingleInstance::Outcome SingleInstance::start(bool relaunch)
{
    if (m_server)
        return Outcome::first;
    if (m_folder.isEmpty()) {
        qCWarning(appLog) << "No runtime folder: a second launch cannot reach this instance";
        return Outcome::unavailable;
    }
    FileDescriptor folder;
    try {
        folder = files::openPrivateFolder(m_folder, true);
    } catch (const FileError &error) {
        qCWarning(appLog) << "Could not prepare the instance folder:" << error.description();
        return Outcome::unavailable;
    }
    FileDescriptor lock(::openat(folder.get(), lockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.isValid()) {
        qCWarning(appLog) << "Could not open the instance lock:" << qt_error_string(errno);
        return Outcome::unavailable;
    }
    const auto takeLock = [&lock] { return ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0; };

    bool locked = takeLock();
    if (!locked && relaunch) {
        qCInfo(appLog) << "Waiting for the previous instance to quit";
        const auto deadline = SteadyClock::now() + m_options.relaunchWait;
        while (!locked && SteadyClock::now() < deadline) {
            std::this_thread::sleep_for(probeInterval);
            locked = takeLock();
        }
    }

    // The lock is held: an instance runs. It gets the request; without a socket to take it, it is
    // starting (or quitting) and is given one answer timeout to listen (or to let go).
    const auto deadline = SteadyClock::now() + m_options.answerTimeout;
    while (!locked) {
        switch (probe()) {
        case Peer::answered:
            return Outcome::forwarded;
        case Peer::listening:
            qCWarning(appLog) << "The running instance does not answer";
            return Outcome::notAnswering;
        case Peer::absent:
            break;
        }
        if (SteadyClock::now() >= deadline) {
            qCWarning(appLog) << "The running instance does not listen";
            return Outcome::notAnswering;
        }
        std::this_thread::sleep_for(probeInterval);
        locked = takeLock();
    }

    // Nobody else runs: whatever is left at the socket's path belongs to no instance.
    if (!listen(folder.get()))
        return Outcome::unavailable;
    m_folderDescriptor = std::move(folder);
    m_lock = std::move(lock);
    return Outcome::first;
}

SingleInstance::Peer SingleInstance::probe()
{
    const auto deadline = SteadyClock::now() + m_options.answerTimeout;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(remainingMs(deadline))) {
        // A listener that never accepts fills its queue and times out: it is there but silent.
        return socket.error() == QLocalSocket::SocketTimeoutError ? Peer::listening : Peer::absent;
    }
    socket.write(request());
    QByteArray received;
    while (received.size() < answer().size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remainingMs(deadline)))
            break;
        received += socket.read(answer().size() - received.size());
    }
    socket.abort();
    return received == answer() ? Peer::answered : Peer::listening;
}

bool SingleInstance::listen(int folder)
{
    // The socket is bound under a name of its own and then renamed over the path in one step, so
    // that a leftover is replaced without a moment in which a launch finds nothing. The server
    // only knows the first name: closing it never removes what is at the path.
    const QByteArray boundName = QByteArray(socketName) + '-' + QByteArray::number(::getpid()) + '-' +
                                 QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const QByteArray boundPath = QFile::encodeName(m_folder) + '/' + boundName;
    const auto fail = [&](const char *what) {
        qCWarning(appLog) << "Could not listen for a second launch:" << what << qt_error_string(errno);
        return false;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(boundPath.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return fail("socket path");
    }
    std::memcpy(address.sun_path, boundPath.constData(), size_t(boundPath.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return fail("socket");
    // Until the server owns it.
    auto closeSocket = qScopeGuard([socket] { ::close(socket); });
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail("bind");
    struct stat status {};
    if (::fchmodat(folder, boundName.constData(), 0600, 0) != 0 ||
        ::fstatat(folder, boundName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::listen(socket, listenBacklog) != 0 || ::renameat(folder, boundName.constData(), folder, socketName) != 0) {
        const int error = errno;
        ::unlinkat(folder, boundName.constData(), 0);
        errno = error;
        return fail("socket file");
    }
    auto *server = new QLocalServer(this);
    if (!server->listen(qintptr(socket))) {
        qCWarning(appLog) << "Could not listen for a second launch:" << server->errorString();
        delete server;
        ::unlinkat(folder, socketName, 0);
        return false;
    }
    closeSocket.dismiss();
    m_server = server;
    m_socketDevice = status.st_dev;
    m_socketInode = status.st_ino;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnections);
    return true;
}

void SingleInstance::close()
{
    if (!m_server)
        return;
    // Only the socket file made here goes; one that took its place is somebody else's.
    struct stat status {};
    if (::fstatat(m_folderDescriptor.get(), socketName, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == m_socketDevice && status.st_ino == m_socketInode)
        ::unlinkat(m_folderDescriptor.get(), socketName, 0);
    QLocalServer *server = std::exchange(m_server, nullptr);
    server->close();
    // Its connections are its children and go with it.
    delete server;
    m_serving = 0;
    // Last: once the lock is free, a launch may take the path.
    m_lock = FileDescriptor();
    m_folderDescriptor = FileDescriptor();
}

void SingleInstance::takeConnections()
{
    while (m_server && m_serving < maxServing && m_server->hasPendingConnections())
        serve(m_server->nextPendingConnection());
}

void SingleInstance::serve(QLocalSocket *connection)
{
    ++m_serving;
    QLocalServer *server = m_server;
    connect(connection, &QObject::destroyed, this, [this, server] {
        if (m_server != server)
            return;
        --m_serving;
        // Not from inside the destruction of a connection.
        QMetaObject::invokeMethod(this, &SingleInstance::takeConnections, Qt::QueuedConnection);
    });

    PeerCredentials peer;
    if (!readPeerCredentials(int(connection->socketDescriptor()), peer) || !m_options.acceptPeer(peer)) {
        qCWarning(appLog) << "Refused a connection from another user";
        connection->abort();
        connection->deleteLater();
        return;
    }
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] { readRequest(connection); });
    // A peer that never completes its request is dropped.
    QTimer::singleShot(m_options.answerTimeout, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });
    readRequest(connection);
}

void SingleInstance::readRequest(QLocalSocket *connection)
{
    if (connection->state() != QLocalSocket::ConnectedState)
        return;
    const QByteArray expected = request();
    const QByteArray received = connection->peek(expected.size() + 1);
    if (!expected.startsWith(received)) {
        // Anything but the one request, or more than it: no answer.
        connection->abort();
        connection->deleteLater();
        return;
    }
    if (received.size() < expected.size())
        return;
    connection->read(expected.size());
    connection->write(answer());
    connection->disconnectFromServer();
    // On a later turn: whoever handles it may close the server, and with it this connection.
    QMetaObject::invokeMethod(this, &SingleInstance::reopenRequested, Qt::QueuedConnection);
}

} // namespace lumetra
