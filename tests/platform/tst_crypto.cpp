// Digests, HMAC and HKDF against published test vectors; random bytes and wiped buffers.
#include "platform/crypto/Crypto.h"

#include <QTest>

using namespace lumetra::crypto;

// Each digest is computed while the data table is built, and vectors() then compares it as text,
// so a mismatch prints both hex strings under the row's name. The expected strings are lowercase
// without separators, and hex() has to give that same form.
class TestCrypto : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vectors_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sha256 abc") << hex(sha256("abc"))
                                    << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("sha256 empty") << hex(sha256(QByteArray()))
                                      << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("md5 abc") << hex(md5("abc")) << "900150983cd24fb0d6963f7d28e17f72";
        // RFC 4231 test case 2.
        QTest::newRow("hmac rfc4231 2") << hex(hmacSha256("Jefe", "what do ya want for nothing?"))
                                        << "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
        // RFC 5869 test case 1.
        const QByteArray ikm(22, '\x0b');
        const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c");
        const QByteArray info = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9");
        // 42 bytes are more than one 32-byte SHA-256 block, so the expand step needs a second
        // round, of which 10 bytes are used. The result shows as 84 hex digits.
        QTest::newRow("hkdf rfc5869 1")
            << hex(hkdfSha256(ikm, salt, info, 42).bytes())
            << "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865";
    }

    void vectors()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void randomBytesDiffer()
    {
        const QByteArray a = randomBytes(32);
        const QByteArray b = randomBytes(32);
        QCOMPARE(a.size(), 32);
        // Two independent 32-byte draws agree by chance once in 2^256, so an equal pair means that
        // the generator repeats itself.
        QVERIFY(a != b);
        QVERIFY(randomBytes(0).isEmpty());
    }

    void secureBytesCopiesAndClears()
    {
        SecureBytes key(QByteArray("secret"));
        SecureBytes copy = key;
        QCOMPARE(copy.bytes(), QByteArray("secret"));
        key.clear();
        QVERIFY(key.isEmpty());
        QCOMPARE(copy.bytes(), QByteArray("secret"));
        SecureBytes moved = std::move(copy);
        // A move has to leave its source empty, so that the secret is then held by moved alone.
        QVERIFY(copy.isEmpty());
        QCOMPARE(moved.bytes(), QByteArray("secret"));
    }
};

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
