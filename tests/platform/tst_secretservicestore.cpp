// test-labels: keyring
// The database key through the real Secret Service of the test run's private D-Bus session: made,
// read back, missing, invalid and replaced; and the keyring is never called on the GUI thread.
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/secrets/SecretServiceStore.h"
#include "support/OffGuiThread.h"

#include <QTest>

#include <stdexcept>

using namespace lumetra;
// Keyring calls block, so they run on a thread of their own as they do under the store.
using lumetra::test::offGuiThread;

class TestSecretServiceStore : public QObject {
    Q_OBJECT

    const QString account = QStringLiteral("tst_secretservicestore-%1").arg(QCoreApplication::applicationPid());
    std::shared_ptr<SecretServiceStore> store = std::make_shared<SecretServiceStore>(std::chrono::seconds(20));

private Q_SLOTS:
    void cleanup()
    {
        offGuiThread([&] { return store->remove({ClipboardDatabaseKey::service, account}); });
    }

    void keyLivesInTheKeyring()
    {
        const ClipboardDatabaseKey key(account, store);
        const int missing = offGuiThread([&] {
            try {
                key.loadKey(false);
            } catch (const ClipboardStorageError &error) {
                return int(error.kind());
            }
            return -1;
        });
        QCOMPARE(missing, int(ClipboardStorageError::Case::keyMissing));

        const QByteArray made = offGuiThread([&] { return key.loadKey(true).bytes(); });
        QCOMPARE(made.size(), 32);
        // Another reader (a fresh store object) finds the same item.
        const ClipboardDatabaseKey again(account, std::make_shared<SecretServiceStore>());
        QCOMPARE(offGuiThread([&] { return again.loadKey(false).bytes(); }), made);
        QCOMPARE(offGuiThread([&] { return key.loadKeyReplacingInvalid().bytes(); }), made);
        QVERIFY(!offGuiThread([&] {
            return store->add({ClipboardDatabaseKey::service, account}, {}, crypto::SecureBytes(QByteArray(32, 'x')));
        }));
        QCOMPARE(offGuiThread([&] { return key.loadKey(false).bytes(); }), made);
    }

    void invalidValueIsReplacedOnlyOnRequest()
    {
        const ClipboardDatabaseKey key(account, store);
        offGuiThread([&] {
            store->update({ClipboardDatabaseKey::service, account}, QStringLiteral("test"),
                          crypto::SecureBytes(QByteArray(33, 'k')));
            return true;
        });
        const bool invalid = offGuiThread([&] {
            try {
                key.loadKey(true);
            } catch (const ClipboardStorageError &error) {
                return error.kind() == ClipboardStorageError::Case::invalidKey;
            }
            return false;
        });
        QVERIFY(invalid);
        const QByteArray replaced = offGuiThread([&] { return key.loadKeyReplacingInvalid().bytes(); });
        QCOMPARE(replaced.size(), 32);
        QCOMPARE(offGuiThread([&] { return key.loadKey(false).bytes(); }), replaced);
    }

    void guiThreadIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store->lookup({ClipboardDatabaseKey::service, account}));
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceStore)
#include "tst_secretservicestore.moc"
