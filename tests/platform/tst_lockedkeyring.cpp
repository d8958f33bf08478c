// test-labels: keyring
// The database key in a keyring whose login collection is locked, on a keyring daemon of this test's
// own (a private D-Bus session, so that locking it disturbs no other test): an unlock that cannot be
// asked for reads as "locked", never as "missing"; the reset then stops before it copies, deletes or
// writes anything; and an unlock prompt that nobody answers ends the call within its timeout.
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardSchema.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/EncryptedClipboardDatabase.h"
#include "platform/secrets/SecretServiceStore.h"
#include "support/OffGuiThread.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lumetra;
using lumetra::test::offGuiThread;

namespace {

const QString keyringPassword = QStringLiteral("lumetra-test");
const QString busName = QStringLiteral("lockedkeyring");

// Passes every call on and counts those that would change the keyring.
class CountingSecretStore final : public SecretStore {
public:
    explicit CountingSecretStore(std::shared_ptr<SecretStore> inner) : m_inner(std::move(inner)) {}
    std::optional<crypto::SecureBytes> lookup(const SecretItemAttributes &attributes) override
    {
        return m_inner->lookup(attributes);
    }
    bool add(const SecretItemAttributes &attributes, const QString &label, const crypto::SecureBytes &value) override
    {
        ++writes;
        return m_inner->add(attributes, label, value);
    }
    void update(const SecretItemAttributes &attributes, const QString &label, const crypto::SecureBytes &value) override
    {
        ++writes;
        m_inner->update(attributes, label, value);
    }
    bool remove(const SecretItemAttributes &attributes) override
    {
        ++writes;
        return m_inner->remove(attributes);
    }
    std::atomic<int> writes = 0;

private:
    std::shared_ptr<SecretStore> m_inner;
};

// The keyring's error code of a call, or nothing when it succeeded.
template <typename Work> std::optional<std::int32_t> secretFailure(Work work)
{
    return offGuiThread([&]() -> std::optional<std::int32_t> {
        try {
            work();
        } catch (const SecretStoreError &error) {
            return error.code();
        }
        return std::nullopt;
    });
}

template <typename Work> std::optional<ClipboardStorageError> storageFailure(Work work)
{
    return offGuiThread([&]() -> std::optional<ClipboardStorageError> {
        try {
            work();
        } catch (const ClipboardStorageError &error) {
            return error;
        }
        return std::nullopt;
    });
}

} // namespace

class TestLockedKeyring : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QProcess m_bus;
    QProcessEnvironment m_environment;
    const QString m_account = QStringLiteral("clipboard.db");

    QDBusConnection bus() const { return QDBusConnection(busName); }

    void lockLoginCollection()
    {
        QDBusMessage lock = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(
            QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        const QDBusMessage reply = bus().call(lock);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

    // What the bus gives the unlock prompter it starts: no display (the prompter cannot open, as
    // when its prompt is cancelled) or the test's X display (a prompt that waits for an answer).
    void setPrompterDisplay(const QString &display)
    {
        QDBusMessage update = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        update << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("DISPLAY"), display}});
        QCOMPARE(bus().call(update).type(), QDBusMessage::ReplyMessage);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QVERIFY(m_root.isValid());
        for (const char *folder : {"home", "data", "runtime"})
            QVERIFY(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        QVERIFY(QFile::setPermissions(m_root.filePath("runtime"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.remove(QStringLiteral("DISPLAY"));
        m_environment.insert(QStringLiteral("HOME"), m_root.filePath("home"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath("data"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath("runtime"));

        m_bus.setProcessEnvironment(m_environment);
        m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is missing");
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(10'000)) {
        }
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY2(!address.isEmpty(), m_bus.readAllStandardError().constData());
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // Every keyring call of this process goes to the private session from here on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QVERIFY(QDBusConnection::connectToBus(address, busName).isConnected());

        // The daemon creates the login collection with this password and unlocks it, then forks.
        QProcess keyring;
        keyring.setProcessEnvironment(m_environment);
        keyring.start(QStringLiteral("gnome-keyring-daemon"), {"--unlock", "--components=secrets"});
        QVERIFY2(keyring.waitForStarted(), "gnome-keyring-daemon is missing");
        keyring.write(keyringPassword.toUtf8());
        keyring.closeWriteChannel();
        QVERIFY(keyring.waitForFinished());
        QCOMPARE(keyring.exitCode(), 0);
        QTRY_VERIFY(bus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));
        setPrompterDisplay(QString());
    }

    void cleanupTestCase()
    {
        // The keyring daemon and any prompter leave with their bus.
        QDBusConnection::disconnectFromBus(busName);
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void lockedKeyIsNotMissingAndTheResetTouchesNothing()
    {
        auto secrets =
            std::make_shared<CountingSecretStore>(std::make_shared<SecretServiceStore>(std::chrono::seconds(20)));
        auto key = std::make_shared<ClipboardDatabaseKey>(m_account, secrets);
        const ClipboardDatabaseConfiguration configuration{
            QUrl::fromLocalFile(m_root.filePath("store/com.lumetra.mac/clipboard.db")), key,
            QUrl::fromLocalFile(m_root.filePath("store/runtime/Lumetra Files-clipboard.db"))};
        {
            EncryptedClipboardDatabase database(configuration);
            offGuiThread([&] { database.open(ClipboardSchema::prepare); });
        }
        const QByteArray databaseBytes = [&] {
            QFile file(configuration.databasePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!databaseBytes.isEmpty());

        lockLoginCollection();
        secrets->writes = 0;

        // The unlock prompt cannot be shown: the item is locked, not missing.
        QCOMPARE(secretFailure([&] {
                     secrets->lookup({ClipboardDatabaseKey::service, m_account});
                 }),
                 SecretStoreError::lockedCode);
        const std::optional<ClipboardStorageError> read = storageFailure([&] { key->loadKey(false); });
        QVERIFY(read);
        QCOMPARE(int(read->kind()), int(ClipboardStorageError::Case::keychain));
        QCOMPARE(read->status(), SecretStoreError::lockedCode);
        // Neither a start-up (which may create a key) nor the replacement of an invalid key makes one.
        for (const auto &load : {std::function<void()>([&] { key->loadKey(true); }),
                                 std::function<void()>([&] { key->loadKeyReplacingInvalid(); })}) {
            const std::optional<ClipboardStorageError> failure = storageFailure(load);
            QVERIFY(failure);
            QCOMPARE(failure->status(), SecretStoreError::lockedCode);
        }

        // The reset stops before it copies or deletes anything.
        const QString copyFolder = m_root.filePath("copies");
        QVERIFY(QDir().mkpath(copyFolder));
        const std::optional<ClipboardStorageError> reset = storageFailure([&] {
            EncryptedClipboardDatabase database(configuration);
            database.reset(QUrl::fromLocalFile(copyFolder), {}, ClipboardSchema::prepare);
        });
        QVERIFY(reset);
        QCOMPARE(int(reset->kind()), int(ClipboardStorageError::Case::keychain));
        QVERIFY(QDir(copyFolder).isEmpty());
        QFile database(configuration.databasePath());
        QVERIFY(database.open(QIODevice::ReadOnly));
        QCOMPARE(database.readAll(), databaseBytes);
        QCOMPARE(secrets->writes.load(), 0);
        // The locked item is still there.
        QCOMPARE(secretFailure([&] {
                     secrets->lookup({ClipboardDatabaseKey::service, m_account});
                 }),
                 SecretStoreError::lockedCode);

        // Nothing matches another account: that one is missing, locked collection or not.
        const std::optional<ClipboardStorageError> missing =
            storageFailure([&] { ClipboardDatabaseKey(QStringLiteral("other.db"), secrets).loadKey(false); });
        QVERIFY(missing);
        QCOMPARE(int(missing->kind()), int(ClipboardStorageError::Case::keyMissing));
    }

    void anUnansweredUnlockPromptEndsWithTheTimeout()
    {
        const QString display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty())
            QSKIP("the unlock prompt needs an X display");
        // The item the case before made, still locked.
        lockLoginCollection();
        setPrompterDisplay(display);
        SecretServiceStore store(std::chrono::milliseconds(1500));
        // The prompter shows its window and waits; the call gives up and says so.
        QCOMPARE(secretFailure([&] {
                     store.lookup({ClipboardDatabaseKey::service, m_account});
                 }),
                 SecretServiceStore::timedOutCode());
        setPrompterDisplay(QString());
    }
};

QTEST_GUILESS_MAIN(TestLockedKeyring)
#include "tst_lockedkeyring.moc"
