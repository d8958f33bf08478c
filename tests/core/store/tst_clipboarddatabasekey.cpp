// The storage errors' sentences and equality, and the database key's rules over a scripted keyring:
// creation, missing and invalid items, the duplicate-item race and keyring failures.
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/secrets/SecretStore.h"
#include "support/ScriptedSecretStore.h"

#include <QTest>

using namespace lumetra;
using Case = ClipboardStorageError::Case;

namespace {
// Runs the work and returns the error it throws, so that callers can compare kind and code.
// Exceptions of other types pass through and fail the test.
ClipboardStorageError storageErrorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ClipboardStorageError &error) {
        return error;
    }
    // qFail records the failure but doesn't leave the function, so a value must still be returned.
    // No caller here expects "unavailable", so the comparison that follows fails too.
    QTest::qFail("no ClipboardStorageError was thrown", __FILE__, __LINE__);
    return ClipboardStorageError::unavailable();
}

// Makes a key of a chosen length with a recognisable fill, for storing valid and invalid items.
crypto::SecureBytes bytes(int count, char fill)
{
    return crypto::SecureBytes(QByteArray(count, fill));
}
} // namespace

// Each test creates its own provider or store, so a key or a scripted failure from one test can't
// reach another.
class TestClipboardDatabaseKey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The kind is passed as an int, which sentences() uses both as the expected value and as an
    // array index.
    void sentences_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("keychain") << int(Case::keychain)
                                  << u"Lumetra couldn’t access the keyring. Unlock your keyring and try again."_qs;
        QTest::newRow("keyMissing") << int(Case::keyMissing)
                                    << u"The key for your clipboard history is missing from the keyring. Your "
                                       u"database has been preserved."_qs;
        QTest::newRow("invalidKey")
            << int(Case::invalidKey)
            << u"The saved clipboard history key is invalid. Your database has been preserved."_qs;
        QTest::newRow("inUse")
            << int(Case::inUse)
            << u"Another copy of Lumetra is using this clipboard history. Quit that copy and try again."_qs;
        QTest::newRow("unavailable")
            << int(Case::unavailable)
            << u"Lumetra couldn’t open your clipboard history. Your saved data has been preserved."_qs;
        QTest::newRow("unsupportedSchema")
            << int(Case::unsupportedSchema) << u"This database isn’t compatible with this version of Lumetra."_qs;
        QTest::newRow("copyFailed") << int(Case::copyFailed)
                                    << u"The storage copy couldn’t be saved. Nothing was reset. Choose another "
                                       u"folder and try again."_qs;
        QTest::newRow("resetFailed") << int(Case::resetFailed)
                                     << u"The storage copy was saved, but the reset couldn’t finish. Your saved "
                                        u"copy has been preserved."_qs;
        QTest::newRow("outOfSpace") << int(Case::outOfSpace)
                                    << u"Lumetra couldn’t open your clipboard history because the disk is full. "
                                       u"Free up some space and try again. Your saved data has been preserved."_qs;
    }

    void sentences()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        // The order must match the numeric values of Case, because the row's kind is used as the
        // index. A new case needs an entry at its own position here as well as a row above, or the
        // index would pick the wrong error or run past the end.
        const ClipboardStorageError errors[] = {
            ClipboardStorageError::keychain(-25308), ClipboardStorageError::keyMissing(),
            ClipboardStorageError::invalidKey(),     ClipboardStorageError::inUse(),
            ClipboardStorageError::unavailable(),    ClipboardStorageError::unsupportedSchema(),
            ClipboardStorageError::copyFailed(),     ClipboardStorageError::resetFailed(),
            ClipboardStorageError::outOfSpace()};
        // Checking the kind first tells a misplaced array entry apart from a wrong sentence. The
        // keychain error's code has no place in the expected text.
        QCOMPARE(int(errors[kind].kind()), kind);
        QCOMPARE(errors[kind].description(), sentence);
    }

    // Two keychain errors are equal just when their codes match too, while for errors without a
    // code the kind decides.
    void equality()
    {
        QVERIFY(ClipboardStorageError::keychain(-25308) == ClipboardStorageError::keychain(-25308));
        QVERIFY(!(ClipboardStorageError::keychain(-25308) == ClipboardStorageError::keychain(-25293)));
        QVERIFY(!(ClipboardStorageError::keyMissing() == ClipboardStorageError::invalidKey()));
        QVERIFY(ClipboardStorageError::inUse() == ClipboardStorageError::inUse());
    }

    void firstStartMakesAndKeepsOneKey()
    {
        test::ScriptedKeyProvider provider;
        // Passing true permits creation, and the store is empty, so a 32-byte key is generated and
        // stored as the single item.
        const crypto::SecureBytes made = provider.loadKey(true);
        QCOMPARE(made.size(), 32);
        QCOMPARE(provider.secrets().itemCount(), 1);
        QCOMPARE(provider.loadKey(false).bytes(), made.bytes());
        QCOMPARE(provider.loadKey(true).bytes(), made.bytes());
        // A stored key of the right length is returned unchanged even by the replacing call.
        // Replacing it would make a database encrypted with it unreadable.
        QCOMPARE(provider.loadKeyReplacingInvalid().bytes(), made.bytes());
        // A separate provider must come up with a different key, which rules out a fixed one.
        QVERIFY(InMemoryDatabaseKeyProvider().loadKey(true).bytes() != made.bytes());
    }

    // Without permission to create, an empty keyring gives keyMissing and stays empty. A fresh key
    // written here could not open an existing database.
    void missingItemIsNotCreatedWithoutPermission()
    {
        test::ScriptedKeyProvider provider;
        QCOMPARE(storageErrorOf([&] { provider.loadKey(false); }).kind(), Case::keyMissing);
        QCOMPARE(provider.secrets().itemCount(), 0);
    }

    // One byte below and one above the required 32, and an item that exists but is empty, which
    // counts as invalid and not as missing.
    void invalidLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
        QTest::newRow("0") << 0;
    }

    void invalidLengths()
    {
        QFETCH(int, length);
        InMemoryDatabaseKeyProvider provider;
        provider.setStoredKey(bytes(length, 'k'));
        // Permission to create covers a missing item and doesn't extend to overwriting an invalid
        // one.
        QCOMPARE(storageErrorOf([&] { provider.loadKey(true); }).kind(), Case::invalidKey);
        QCOMPARE(storageErrorOf([&] { provider.loadKey(false); }).kind(), Case::invalidKey);
        QCOMPARE(provider.storedKey()->size(), length); // only the reset replaces it

        const crypto::SecureBytes replaced = provider.loadKeyReplacingInvalid();
        QCOMPARE(replaced.size(), 32);
        // The replacement must be in the store as well as returned, or the next start would meet
        // the invalid key again.
        QCOMPARE(provider.storedKey()->bytes(), replaced.bytes());
    }

    void duplicateAddKeepsTheStoredItem()
    {
        test::ScriptedKeyProvider provider;
        const crypto::SecureBytes competing = bytes(32, 'c');
        // Simulates a second process. loadKey(true) finds nothing and makes a key, then this hook
        // stores the competing one just before the add, which therefore meets a duplicate. Service
        // and account must equal the provider's own, or the two items wouldn't collide.
        provider.secrets().setBeforeAdd([&](SecretStore &secrets) {
            secrets.update({ClipboardDatabaseKey::service, QStringLiteral("clipboard.db")}, {}, competing);
        });
        // The loser of the race has to drop its own key and use the stored one; otherwise two
        // processes would work with different keys.
        QCOMPARE(provider.loadKey(true).bytes(), competing.bytes());
        QCOMPARE(provider.storedKey()->bytes(), competing.bytes());
    }

    void duplicateThatVanishesIsMissing()
    {
        // The add reports a duplicate, and the item is gone again when it is read back.
        struct VanishingStore : SecretStore {
            InMemorySecretStore inner;
            bool added = false;
            // Before the add this reads the empty inner store, which sends loadKey on to creation.
            // After it, the item is reported as gone.
            std::optional<crypto::SecureBytes> lookup(const SecretItemAttributes &a) override
            {
                return added ? std::nullopt : inner.lookup(a);
            }
            // Returning false reports a duplicate. Nothing is stored, and the flag changes what
            // later lookups return.
            bool add(const SecretItemAttributes &, const QString &, const crypto::SecureBytes &) override
            {
                added = true;
                return false;
            }
            void update(const SecretItemAttributes &a, const QString &l, const crypto::SecureBytes &v) override
            {
                inner.update(a, l, v);
            }
            bool remove(const SecretItemAttributes &a) override { return inner.remove(a); }
        };
        ClipboardDatabaseKey key(QStringLiteral("clipboard.db"), std::make_shared<VanishingStore>());
        // The generated key never reached the store, so it must not be returned: data encrypted
        // with it would be lost at the next start.
        QCOMPARE(storageErrorOf([&] { key.loadKey(true); }).kind(), Case::keyMissing);
    }

    void keyringFailuresCarryTheirCode()
    {
        test::ScriptedKeyProvider provider;
        provider.secrets().setFailure(2);
        const ClipboardStorageError error = storageErrorOf([&] { provider.loadKey(true); });
        // Comparing whole errors checks the code as well as the kind, so the keyring's own 2 has
        // to arrive unchanged.
        QVERIFY(error == ClipboardStorageError::keychain(2));
        QVERIFY(storageErrorOf([&] { provider.loadKeyReplacingInvalid(); }) == ClipboardStorageError::keychain(2));
        // The failure is lifted before counting, and the count shows that neither failed call left
        // a key behind.
        provider.secrets().setFailure(std::nullopt);
        QCOMPARE(provider.secrets().itemCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestClipboardDatabaseKey)
#include "tst_clipboarddatabasekey.moc"
