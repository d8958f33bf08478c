// The typed settings store: types kept apart across a reload, change signals, the file's and the
// folder's modes, damaged files and things that are no file set aside, and writes from several
// threads.
#include "platform/settings/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace lumetra;

class TestUserDefaults : public QObject {
    Q_OBJECT

    // A sound settings file with one value, "k": true.
    static inline const QByteArray settingsBytes{
        "{\"format\":\"com.lumetra.mac.settings\",\"version\":1,\"values\":{\"k\":{\"bool\":true}}}"};

    QString settingsPath(const QTemporaryDir &dir) const { return dir.filePath(QStringLiteral("app/settings.json")); }

    static QStringList damagedCopies(const QTemporaryDir &dir)
    {
        return QDir(dir.filePath(QStringLiteral("app")))
            .entryList({QStringLiteral("settings.json.damaged-*")}, QDir::Files);
    }

private Q_SLOTS:
    void valuesKeepTheirTypeAcrossAReload_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("integer") << QVariant(qlonglong(200000));
        QTest::newRow("large integer") << QVariant(qlonglong(std::numeric_limits<qint64>::max()));
        QTest::newRow("whole double") << QVariant(3.0);
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("digit string") << QVariant(QStringLiteral("200000"));
        QTest::newRow("empty string") << QVariant(QString(""));
        QTest::newRow("data") << QVariant(QByteArray("{\"a\":1}\0\xff", 9));
        QTest::newRow("array") << QVariant(QVariantList{true, qlonglong(1), QStringLiteral("x")});
        QTest::newRow("dictionary") << QVariant(
            QVariantMap{{QStringLiteral("k"), QByteArray("v")}, {QStringLiteral("n"), QVariantList{2.5}}});
    }

    void valuesKeepTheirTypeAcrossAReload()
    {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        {
            UserDefaults defaults(settingsPath(dir));
            QVERIFY(defaults.setValue(QStringLiteral("key"), value));
            QVERIFY(defaults.synchronize());
        }
        UserDefaults reread(settingsPath(dir));
        const QVariant stored = reread.value(QStringLiteral("key"));
        QCOMPARE(stored.typeId(), value.typeId());
        QCOMPARE(stored, value);
        QVERIFY(damagedCopies(dir).isEmpty());
    }

    void aValueOfAnotherTypeReadsAsAbsent()
    {
        QTemporaryDir dir;
        UserDefaults defaults(settingsPath(dir));
        defaults.setString(QStringLiteral("limit"), QStringLiteral("200000"));
        defaults.setDouble(QStringLiteral("ratio"), 2.0);
        defaults.setBool(QStringLiteral("flag"), true);
        QCOMPARE(defaults.integerValue(QStringLiteral("limit")), std::nullopt);
        QCOMPARE(defaults.stringValue(QStringLiteral("limit")), QStringLiteral("200000"));
        QCOMPARE(defaults.integerValue(QStringLiteral("ratio")), std::nullopt);
        QCOMPARE(defaults.integerValue(QStringLiteral("flag")), std::nullopt);
        QCOMPARE(defaults.boolValue(QStringLiteral("flag")), true);
        QCOMPARE(defaults.dataValue(QStringLiteral("limit")), std::nullopt);
        QCOMPARE(defaults.integerValue(QStringLiteral("missing")), std::nullopt);

        // Integers of any width are stored as 64-bit integers; other types are refused.
        QVERIFY(defaults.setValue(QStringLiteral("small"), QVariant(int(7))));
        QCOMPARE(defaults.integerValue(QStringLiteral("small")), 7);
        QVERIFY(!defaults.setValue(QStringLiteral("point"), QVariant(QPoint(1, 2))));
        QVERIFY(!defaults.setValue(QStringLiteral("nested"), QVariantList{QVariant(QPoint(1, 2))}));
        QVERIFY(!defaults.contains(QStringLiteral("point")));
        QVERIFY(!defaults.contains(QStringLiteral("nested")));
    }

    void everyWriteAnnouncesItsKey()
    {
        QTemporaryDir dir;
        UserDefaults defaults(settingsPath(dir));
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.setInteger(QStringLiteral("a"), 1);
        defaults.setInteger(QStringLiteral("a"), 1); // an unchanged value is still a write
        defaults.remove(QStringLiteral("a"));
        defaults.setData(QStringLiteral("b"), QByteArray("x"));
        QCOMPARE(spy.size(), 4);
        const QStringList keys{spy.at(0).at(0).toString(), spy.at(1).at(0).toString(), spy.at(2).at(0).toString(),
                               spy.at(3).at(0).toString()};
        QCOMPARE(keys, (QStringList{"a", "a", "a", "b"}));
        QVERIFY(!defaults.contains(QStringLiteral("a")));
    }

    void theFileIsPrivateAndReplacedWhole()
    {
        QTemporaryDir dir;
        UserDefaults defaults(settingsPath(dir));
        defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(defaults.synchronize());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(settingsPath(dir)).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("app"))).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0700u);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("settings.json")});
    }

    void aDamagedFileIsSetAsideAndReadsAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"format\": \"com.lumetra.mac.sett");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 11);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[1,2,3]");
        QTest::newRow("other format") << QByteArray("{\"maximumTextLength\": 5}");
        QTest::newRow("newer version") << QByteArray(
            "{\"format\":\"com.lumetra.mac.settings\",\"version\":2,\"values\":{}}");
        QTest::newRow("values not an object")
            << QByteArray("{\"format\":\"com.lumetra.mac.settings\",\"version\":1,\"values\":[]}");
        QTest::newRow("deep nesting")
            << QByteArray("{\"format\":\"com.lumetra.mac.settings\",\"version\":1,\"values\":{\"k\":") +
                   QByteArray(40 * 10, ' ').replace("          ", "{\"array\":[") + QByteArray("]}").repeated(40) +
                   QByteArray("}}");
    }

    void aDamagedFileIsSetAsideAndReadsAsEmpty()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        QVERIFY(test::writeFile(settingsPath(dir), bytes));

        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("^Settings file could not be read; it was moved aside")));
        UserDefaults defaults(settingsPath(dir));
        QVERIFY(defaults.keys().isEmpty());
        QVERIFY(!QFile::exists(settingsPath(dir)));
        const QStringList copies = damagedCopies(dir);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(test::readFile(dir.filePath(QStringLiteral("app/") + copies.first())), bytes);

        // The store goes on working and a later start reads the new file normally.
        defaults.setBool(QStringLiteral("hasSeenWelcome"), true);
        QVERIFY(defaults.synchronize());
        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.boolValue(QStringLiteral("hasSeenWelcome")), true);
        QCOMPARE(damagedCopies(dir).size(), 1);
    }

    void soundValuesOfADamagedFileAreKept()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        const QByteArray bytes("{\"format\":\"com.lumetra.mac.settings\",\"version\":1,\"values\":{"
                               "\"good\":{\"integer\":5},\"fraction\":{\"integer\":5.5},"
                               "\"badData\":{\"data\":\"***\"},\"twoTags\":{\"bool\":true,\"string\":\"x\"}}}");
        QVERIFY(test::writeFile(settingsPath(dir), bytes));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unreadable values: 3$")));
        {
            UserDefaults defaults(settingsPath(dir));
            QCOMPARE(defaults.keys(), QStringList{QStringLiteral("good")});
            QCOMPARE(defaults.integerValue(QStringLiteral("good")), 5);
            QVERIFY(defaults.synchronize());
        }
        QCOMPARE(damagedCopies(dir).size(), 1);
        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.integerValue(QStringLiteral("good")), 5);
    }

    void aSecondDamagedFileDoesNotReplaceTheFirst()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        for (const QByteArray &bytes : {QByteArray("first"), QByteArray("second")}) {
            QVERIFY(test::writeFile(settingsPath(dir), bytes));
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Settings file could not be read")));
            UserDefaults defaults(settingsPath(dir));
        }
        QCOMPARE(damagedCopies(dir).size(), 2);
    }

    // What is no regular file of this user at the settings path is refused at once (a FIFO would
    // hold the start for ever) and set aside like a damaged file; the target of a refused link is
    // never read or touched.
    void anItemThatIsNoFileIsSetAsideAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("link to a FIFO") << "link to fifo";
        QTest::newRow("link to a folder") << "link to folder";
        QTest::newRow("link to another user's file") << "link to foreign file";
        QTest::newRow("dangling link") << "dangling link";
    }

    void anItemThatIsNoFileIsSetAsideAtOnce()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        const QByteArray path = QFile::encodeName(settingsPath(dir));
        const QString target = dir.filePath(QStringLiteral("elsewhere.json"));
        const QByteArray encodedTarget = QFile::encodeName(target);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(settingsPath(dir)));
        } else {
            if (kind == "link to fifo") {
                QCOMPARE(::mkfifo(encodedTarget.constData(), 0600), 0);
            } else if (kind == "link to folder") {
                QVERIFY(QDir().mkpath(target));
            } else if (kind == "link to foreign file") {
                if (::geteuid() != 0)
                    QSKIP("only the superuser can give a file to another user");
                QVERIFY(test::writeFile(target, settingsBytes));
                QCOMPARE(::chown(encodedTarget.constData(), 65534, 65534), 0);
            }
            QCOMPARE(::symlink(encodedTarget.constData(), path.constData()), 0);
        }

        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("^Settings file could not be read.*not a regular file")));
        {
            UserDefaults defaults(settingsPath(dir));
            QVERIFY(defaults.keys().isEmpty());
            const QStringList setAside =
                QDir(dir.filePath(QStringLiteral("app")))
                    .entryList({QStringLiteral("settings.json.damaged-*")}, QDir::AllEntries | QDir::System);
            QCOMPARE(setAside.size(), 1);
            defaults.setBool(QStringLiteral("saved"), true);
            QVERIFY(defaults.synchronize());
        }
        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.boolValue(QStringLiteral("saved")), true);
        struct stat status {};
        QCOMPARE(::lstat(path.constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        if (kind == "link to foreign file")
            QCOMPARE(test::readFile(target), settingsBytes);
    }

    // A link to a regular file of this user (dotfile managers make these) is read and written
    // through: the link stays, the file it leads to holds the new settings, and the atomic replace
    // leaves nothing behind in either folder.
    void aLinkToOwnSettingsIsFollowed_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("absolute") << "absolute";
        QTest::newRow("relative, through a second link") << "chain";
    }

    void aLinkToOwnSettingsIsFollowed()
    {
        QFETCH(QString, link);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dotfiles"))));
        const QString target = dir.filePath(QStringLiteral("dotfiles/settings.json"));
        QVERIFY(test::writeFile(target, settingsBytes));
        const QByteArray path = QFile::encodeName(settingsPath(dir));
        QByteArray linkTarget = QFile::encodeName(target);
        if (link == "chain") {
            QCOMPARE(::symlink("dotfiles/settings.json", QFile::encodeName(dir.filePath("middle.json")).constData()),
                     0);
            linkTarget = "../middle.json";
        }
        QCOMPARE(::symlink(linkTarget.constData(), path.constData()), 0);

        {
            UserDefaults defaults(settingsPath(dir));
            QCOMPARE(defaults.boolValue(QStringLiteral("k")), true);
            defaults.setString(QStringLiteral("written"), QStringLiteral("through"));
            QVERIFY(defaults.synchronize());
        }
        struct stat status {};
        QCOMPARE(::lstat(path.constData(), &status), 0);
        QVERIFY(S_ISLNK(status.st_mode));
        char written[PATH_MAX] = {};
        QCOMPARE(::readlink(path.constData(), written, sizeof written - 1), ssize_t(linkTarget.size()));
        QCOMPARE(QByteArray(written), linkTarget);
        QVERIFY(test::readFile(target).contains("through"));
        QCOMPARE(
            QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList{QStringLiteral("settings.json")});
        QCOMPARE(QDir(dir.filePath(QStringLiteral("dotfiles")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("settings.json")});

        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.boolValue(QStringLiteral("k")), true);
        QCOMPARE(reread.stringValue(QStringLiteral("written")), QStringLiteral("through"));
    }

    void anExistingFolderIsMadePrivate()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        UserDefaults defaults(settingsPath(dir));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0700u);
    }

    void writesFromSeveralThreadsAllArrive()
    {
        QTemporaryDir dir;
        {
            UserDefaults defaults(settingsPath(dir));
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([&defaults, t] {
                    for (int i = 0; i < 50; ++i) {
                        defaults.setInteger(QStringLiteral("t%1-%2").arg(t).arg(i), i);
                        (void)defaults.integerValue(QStringLiteral("t0-0"));
                    }
                });
            }
            for (auto &thread : threads)
                thread.join();
            // The destructor writes what is still pending.
        }
        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.keys().size(), 200);
        QCOMPARE(reread.integerValue(QStringLiteral("t3-49")), 49);
    }

    void theStandardFileLivesInTheConfigFolder()
    {
        QVERIFY(UserDefaults::standardFilePath().endsWith(QStringLiteral("/com.lumetra.mac/settings.json")));
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
