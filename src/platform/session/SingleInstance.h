#pragma once
// One running Lumetra per user. The running instance holds an exclusive lock on "instance.lock" in
// a private folder of ours under $XDG_RUNTIME_DIR for as long as it runs, and listens on the socket
// "instance" beside it; a later launch sends it the one request it knows ("reopen"), which it
// answers and reports as reopenRequested, and then learns that it should end. Whether an instance
// runs is decided by the lock alone: a socket left by one that died (the system dropped its lock) is
// replaced, while one that runs but does not answer (stopped, frozen, busy) keeps its socket and
// the launch ends. The store's own lock still guards the data; this only routes a second launch to
// the running instance.
//
// Threading: made, started and closed on the GUI thread. start() blocks (bounded, for main()
// before the event loop); the server answers through the event loop.
#include "platform/support/FileDescriptor.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace lumetra {

// Who is at the other end of a local connection, as the kernel reports it (SO_PEERCRED).
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Where the socket lives and how patient both sides are; the defaults serve main().
struct SingleInstanceOptions {
    // The private folder of the socket; empty: $XDG_RUNTIME_DIR/com.lumetra.mac.
    QString folder;
    // How long a request waits for its answer, and a connection of the server for its request.
    std::chrono::milliseconds answerTimeout{3000};
    // How long a relaunch waits for the previous instance to free the socket.
    std::chrono::milliseconds relaunchWait{5000};
    // Whether the server talks to a peer; empty: only a peer of our own user.
    std::function<bool(const PeerCredentials &)> acceptPeer;
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // This process listens now: it is the running instance.
        first,
        // Another instance runs and took the reopen request: this process should end.
        forwarded,
        // No private folder or socket could be made (logged): run on without; the store's lock
        // still keeps a second copy off the data.
        unavailable,
        // Another instance runs (it holds the lock) but did not answer in time: this process
        // should end; the running instance keeps its socket.
        notAnswering,
    };

    using Options = SingleInstanceOptions;

    explicit SingleInstance(Options options = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or forwards the reopen request to the one that runs. With
    // `relaunch`, first waits up to SingleInstanceOptions::relaunchWait for the previous instance to
    // free the lock (it closes when its stop begins); an instance still running after that gets the
    // request like any other. Blocks for at most the relaunch wait plus two answer timeouts.
    Outcome start(bool relaunch);
    // Stops answering, removes the socket when it is still the one this instance made, and frees
    // the lock, so that a relaunched instance can take over. Call when the stop begins. Idempotent.
    void close();
    bool isListening() const;

    const QString &folder() const { return m_folder; }
    QString socketPath() const;
    // $XDG_RUNTIME_DIR/com.lumetra.mac, or empty without a runtime folder.
    static QString defaultFolder();
    // The request a second launch sends, and the answer it waits for.
    static QByteArray request();
    static QByteArray answer();

Q_SIGNALS:
    // A second launch asked the running instance to show itself.
    void reopenRequested();

private:
    // Nobody listens; somebody listens and did not answer the reopen in time; it answered.
    enum class Peer { absent, listening, answered };
    Peer probe();
    bool listen(int folder);
    void takeConnections();
    void serve(QLocalSocket *connection);
    void readRequest(QLocalSocket *connection);

    Options m_options;
    QString m_folder;
    QLocalServer *m_server = nullptr;
    int m_serving = 0;
    // While listening: the private folder, the lock held on "instance.lock", and the identity of
    // the socket file made here (only that one is ever removed).
    FileDescriptor m_folderDescriptor;
    FileDescriptor m_lock;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
};

} // namespace lumetra
