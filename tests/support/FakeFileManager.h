#pragma once
// A file manager service (org.freedesktop.FileManager1) on the test run's private session bus that
// records the items each ShowItems call asked for. It serves calls on a thread and bus connection
// of its own, so a test may block on it from any thread.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <memory>
#include <mutex>

namespace lumetra::test {

class FakeFileManager;

namespace detail {

class FakeFileManagerObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManagerObject(FakeFileManager &manager) : m_manager(manager) {}

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId);

private:
    FakeFileManager &m_manager;
};

} // namespace detail

class FakeFileManager {
public:
    FakeFileManager();
    ~FakeFileManager();

    // Registers the service name and its object; false when the session bus refused them.
    bool start();
    // The URI lists of the ShowItems calls received so far, in order.
    QList<QStringList> shownItems() const;

private:
    friend class detail::FakeFileManagerObject;

    QString m_connectionName;
    QThread m_thread;
    std::unique_ptr<detail::FakeFileManagerObject> m_object;
    mutable std::mutex m_mutex;
    QList<QStringList> m_shown;
    bool m_started = false;
};

} // namespace lumetra::test
