/*
 * Receives ShowItems calls from the session bus and keeps their URI lists for a test to read back.
 * The constructor starts a thread and moves the receiving object onto it, and start() exports that
 * object. ShowItems then appends on that thread, while shownItems() copies the list out under the
 * same mutex.
 */
#include "support/FakeFileManager.h"

#include <QUuid>

namespace lumetra::test {

namespace {
const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

namespace detail {

void FakeFileManagerObject::ShowItems(const QStringList &uris, const QString &)
{
    std::lock_guard lock(m_manager.m_mutex);
    m_manager.m_shown.append(uris);
}

} // namespace detail

FakeFileManager::FakeFileManager()
    : m_connectionName(QStringLiteral("fake-file-manager-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_thread.setObjectName(QStringLiteral("fake file manager"));
    m_thread.start();
    m_object = std::make_unique<detail::FakeFileManagerObject>(*this);
    m_object->moveToThread(&m_thread);
}

FakeFileManager::~FakeFileManager()
{
    QDBusConnection connection(m_connectionName);
    if (m_started) {
        connection.unregisterObject(objectPath);
        connection.unregisterService(fileManagerService);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    // The thread has to finish before the object is deleted, or a ShowItems call could still be
    // running on it.
    m_thread.quit();
    m_thread.wait();
    m_object.reset();
}

bool FakeFileManager::start()
{
    // A connection of its own: calls travel through the bus like calls to a real file manager.
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!connection.isConnected())
        return false;
    // The object is exported before the name is taken, so a client that sees the name appear finds
    // the object in place.
    m_started = connection.registerObject(objectPath, m_object.get(), QDBusConnection::ExportAllSlots) &&
                connection.registerService(fileManagerService);
    return m_started;
}

QList<QStringList> FakeFileManager::shownItems() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

} // namespace lumetra::test
