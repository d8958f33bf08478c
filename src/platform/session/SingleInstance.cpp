#include "platform/session/SingleInstance.h"

#include "platform/files/PrivateFiles.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/LogCategories.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto probeInterval = std::chrono::milliseconds(50);
// Connections served at once; later ones wait in the server's queue.
constexpr int maxServing = 4;

const char socketName[] = "instance";
// Held while a launch decides, so that two launches at once never both take the socket.
const char startLockName[] = "instance.lock";

bool readPeerCredentials(int fd, PeerCredentials &peer)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return false;
    peer = {credentials.pid, credentials.uid, credentials.gid};
    return true;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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
    FileDescriptor startLock(
        ::openat(folder.get(), startLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (startLock.isValid()) {
        // Another launch deciding at this moment holds it for a bounded time.
        while (::flock(startLock.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

    if (relaunch) {
        const auto deadline = Clock::now() + m_options.relaunchWait;
        if (probe(false) != Peer::absent) {
            qCInfo(appLog) << "Waiting for the previous instance to quit";
            do {
                std::this_thread::sleep_for(probeInterval);
            } while (Clock::now() < deadline && probe(false) != Peer::absent);
        }
    }

    switch (probe(true)) {
    case Peer::answered:
        return Outcome::forwarded;
    case Peer::listening:
        qCInfo(appLog) << "Replacing the socket of an instance that does not answer";
        break;
    case Peer::absent:
        break;
    }
    return listen() ? Outcome::first : Outcome::unavailable;
}

SingleInstance::Peer SingleInstance::probe(bool sendRequest)
{
    const auto deadline = Clock::now() + m_options.answerTimeout;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(remainingMs(deadline))) {
        // A listener that never accepts fills its queue and times out: it is there but silent.
        return socket.error() == QLocalSocket::SocketTimeoutError ? Peer::listening : Peer::absent;
    }
    if (!sendRequest) {
        socket.abort();
        return Peer::listening;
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

bool SingleInstance::listen()
{
    // Whatever is left at the path belongs to no instance that answers.
    QLocalServer::removeServer(socketPath());
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        qCWarning(appLog) << "Could not listen for a second launch:" << server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnections);
    return true;
}

void SingleInstance::close()
{
    if (!m_server)
        return;
    QLocalServer *server = std::exchange(m_server, nullptr);
    server->close();
    // Its connections are its children and go with it.
    delete server;
    m_serving = 0;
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
