// The typed settings store: types kept apart across a reload, change signals, the file's and the
// folder's modes, damaged files, files and values beyond their bounds and things that are no file
// set aside, temporary files of interrupted writes (a writer killed in a child process) swept, and
// writes from several threads.
#include "platform/files/PrivateFiles.h"
#include "platform/settings/SettingsFolder.h"
#include "platform/settings/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace lumetra;

namespace {

// A settings write in a child process that stops between its temporary file's creation and the
// rename, as a writer does that is killed there: the folder's write lock and the temporary file are
// made as the store's writer makes them. Prints the temporary file's path, then waits to be killed.
int runWriterChild(const QString &folder)
{
    // Declared before the temporary file, so the lock is already held when that file appears, as
    // in a real write.
    const settingsfolder::WriteLock lock(folder);
    files::ExclusiveTemporaryFile temporary(folder);
    temporary.writeAll("{\"format\":", 11);
    std::printf("%s\n", qUtf8Printable(temporary.path()));
    // The parent reads through a pipe, where stdout is fully buffered. Without the flush the path
    // would stay in this process and the parent would wait until its timeout.
    std::fflush(stdout);
    // pause() returns after a handled signal, so it is called in a loop. The function never
    // returns, so neither destructor runs and only the kill ends the process.
    for (;;)
        ::pause();
}

} // namespace

// Tests UserDefaults against real files, each test in its own temporary folder. Most tests follow
// one path: prepare the settings path, construct a store (which loads the file), write and
// synchronize, then open a second store on the same path to see what really reached the disk.
// Methods ending in _data supply the rows for the test of the same name. One test also starts this
// executable again as a child process, which main() sends to runWriterChild().
class TestUserDefaults : public QObject {
    Q_OBJECT

    // A sound settings file with one value, "k": true.
    static inline const QByteArray settingsBytes{
        "{\"format\":\"com.lumetra.mac.settings\",\"version\":1,\"values\":{\"k\":{\"bool\":true}}}"};

    // The file lies one folder below the temporary one, so app/ does not exist until a test or the
    // store itself creates it. Tests that place a file there first must make the folder.
    QString settingsPath(const QTemporaryDir &dir) const { return dir.filePath(QStringLiteral("app/settings.json")); }

    // Lists regular files only and gives an empty list when app/ is missing. A FIFO, folder or
    // dangling link that was set aside does not show up here.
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
        // 9223372036854775807 lies far above 2^53, so a detour through a double would change it.
        QTest::newRow("large integer") << QVariant(qlonglong(std::numeric_limits<qint64>::max()));
        // Must come back as a double, although its value is a whole number that could be written
        // as 3.
        QTest::newRow("whole double") << QVariant(3.0);
        QTest::newRow("double") << QVariant(0.1);
        // JSON has no number for infinity, so the value needs a form of its own in the file.
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
        // Looks like a number but must stay a string; compare the integer row with the same
        // digits.
        QTest::newRow("digit string") << QVariant(QStringLiteral("200000"));
        QTest::newRow("empty string") << QVariant(QString(""));
        // The explicit length of 9 covers the seven characters of text, the zero byte and 0xFF.
        // Without it the array would end at the zero byte, and the row would no longer test bytes
        // that are not text.
        QTest::newRow("data") << QVariant(QByteArray("{\"a\":1}\0\xff", 9));
        QTest::newRow("array") << QVariant(QVariantList{true, qlonglong(1), QStringLiteral("x")});
        // Type tags must hold at depth too: bytes inside a dictionary, and a double inside an
        // array inside a dictionary.
        QTest::newRow("dictionary") << QVariant(
            QVariantMap{{QStringLiteral("k"), QByteArray("v")}, {QStringLiteral("n"), QVariantList{2.5}}});
    }

    void valuesKeepTheirTypeAcrossAReload()
    {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        {
            // The inner scope destroys the first store before the second one opens the file, so
            // the value can only come from the disk.
            UserDefaults defaults(settingsPath(dir));
            QVERIFY(defaults.setValue(QStringLiteral("key"), value));
            QVERIFY(defaults.synchronize());
        }
        UserDefaults reread(settingsPath(dir));
        const QVariant stored = reread.value(QStringLiteral("key"));
        // Compared separately because QVariant treats numbers of different types as equal: a 3.0
        // that came back as the integer 3 would pass the value comparison alone.
        QCOMPARE(stored.typeId(), value.typeId());
        QCOMPARE(stored, value);
        // The store must accept its own output: a file it wrote must not be set aside at the next
        // load.
        QVERIFY(damagedCopies(dir).isEmpty());
    }

    // Stores one value under each key and asks for it through getters of other types. The getters
    // never convert; a mismatch gives the same nullopt as a missing key, so callers need only one
    // fallback.
    void aValueOfAnotherTypeReadsAsAbsent()
    {
        QTemporaryDir dir;
        UserDefaults defaults(settingsPath(dir));
        defaults.setString(QStringLiteral("limit"), QStringLiteral("200000"));
        defaults.setDouble(QStringLiteral("ratio"), 2.0);
        defaults.setBool(QStringLiteral("flag"), true);
        // The text 200000 would parse as an integer, but the stored type decides, not the content.
        QCOMPARE(defaults.integerValue(QStringLiteral("limit")), std::nullopt);
        QCOMPARE(defaults.stringValue(QStringLiteral("limit")), QStringLiteral("200000"));
        // Even a double without a fraction, here 2.0, is not handed out as an integer.
        QCOMPARE(defaults.integerValue(QStringLiteral("ratio")), std::nullopt);
        // A stored true does not read as 1.
        QCOMPARE(defaults.integerValue(QStringLiteral("flag")), std::nullopt);
        QCOMPARE(defaults.boolValue(QStringLiteral("flag")), true);
        QCOMPARE(defaults.dataValue(QStringLiteral("limit")), std::nullopt);
        QCOMPARE(defaults.integerValue(QStringLiteral("missing")), std::nullopt);

        // Integers of any width are stored as 64-bit integers; other types are refused.
        QVERIFY(defaults.setValue(QStringLiteral("small"), QVariant(int(7))));
        // The int 7 was widened on writing, so the integer getter finds it.
        QCOMPARE(defaults.integerValue(QStringLiteral("small")), 7);
        QVERIFY(!defaults.setValue(QStringLiteral("point"), QVariant(QPoint(1, 2))));
        // The check goes into containers: one element that cannot be stored refuses the whole list
        // instead of being dropped from it.
        QVERIFY(!defaults.setValue(QStringLiteral("nested"), QVariantList{QVariant(QPoint(1, 2))}));
        // A refused write must leave no trace, not even a key with an empty value.
        QVERIFY(!defaults.contains(QStringLiteral("point")));
        QVERIFY(!defaults.contains(QStringLiteral("nested")));
    }

    void everyWriteAnnouncesItsKey()
    {
        QTemporaryDir dir;
        UserDefaults defaults(settingsPath(dir));
        // The signals are counted without running an event loop, so each one must be emitted
        // during the call that causes it.
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.setInteger(QStringLiteral("a"), 1);
        defaults.setInteger(QStringLiteral("a"), 1); // an unchanged value is still a write
        defaults.remove(QStringLiteral("a"));
        defaults.setData(QStringLiteral("b"), QByteArray("x"));
        // Two writes of a, its removal and one write of b make four signals. A removal is
        // announced like a write.
        QCOMPARE(spy.size(), 4);
        const QStringList keys{spy.at(0).at(0).toString(), spy.at(1).at(0).toString(), spy.at(2).at(0).toString(),
                               spy.at(3).at(0).toString()};
        // The order matters as well: signals must come in the order of the calls, each with the
        // key it concerns.
        QCOMPARE(keys, (QStringList{"a", "a", "a", "b"}));
        QVERIFY(!defaults.contains(QStringLiteral("a")));
    }

    // Lets the store create both the folder and the file, then reads their modes from the file
    // system. Neither exists beforehand, so the modes are the store's own doing.
    void theFileIsPrivateAndReplacedWhole()
    {
        QTemporaryDir dir;
        UserDefaults defaults(settingsPath(dir));
        defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(defaults.synchronize());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(settingsPath(dir)).constData(), &status), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions: 0600 lets only
        // the owner read and write.
        QCOMPARE(status.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("app"))).constData(), &status), 0);
        // A folder also needs the execute bit to be entered, hence 0700 and not 0600.
        QCOMPARE(status.st_mode & 0777, 0700u);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("settings.json")});
    }

    void aDamagedFileIsSetAsideAndReadsAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Cut off in the middle of a string, as a partly written file would be.
        QTest::newRow("not JSON") << QByteArray("{\"format\": \"com.lumetra.mac.sett");
        // The length of 11 is needed because the first byte is zero; taken as a C string the array
        // would be empty.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage", 11);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[1,2,3]");
        // Sound JSON, but without the format mark it is not taken for a settings file.
        QTest::newRow("other format") << QByteArray("{\"maximumTextLength\": 5}");
        // A version above the known one is refused even though its values object is in order, so
        // its content is kept aside and not rewritten as version 1.
        QTest::newRow("newer version") << QByteArray(
            "{\"format\":\"com.lumetra.mac.settings\",\"version\":2,\"values\":{}}");
        QTest::newRow("values not an object")
            << QByteArray("{\"format\":\"com.lumetra.mac.settings\",\"version\":1,\"values\":[]}");
        // Builds 40 nested array values: 400 spaces are replaced ten at a time by an opening tag,
        // giving 40 of them, and 40 closing pairs follow. The brackets balance, so the JSON is
        // well formed and the depth is the reason for refusal.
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

        // Must be set before the store is constructed, since the load reports the problem. QtTest
        // also fails the test if the expected message never comes, so this line checks the report
        // as well.
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("^Settings file could not be read; it was moved aside")));
        UserDefaults defaults(settingsPath(dir));
        QVERIFY(defaults.keys().isEmpty());
        // The usual path must be free at this point, before anything new is written.
        QVERIFY(!QFile::exists(settingsPath(dir)));
        const QStringList copies = damagedCopies(dir);
        QCOMPARE(copies.size(), 1);
        // Set aside means moved unchanged: the copy must equal the damaged file byte for byte.
        QCOMPARE(test::readFile(dir.filePath(QStringLiteral("app/") + copies.first())), bytes);

        // The store goes on working and a later start reads the new file normally.
        defaults.setBool(QStringLiteral("hasSeenWelcome"), true);
        QVERIFY(defaults.synchronize());
        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.boolValue(QStringLiteral("hasSeenWelcome")), true);
        // Still one copy: the reread found a sound file and moved nothing.
        QCOMPARE(damagedCopies(dir).size(), 1);
    }

    // Shows that damage to single values does not cost the others: the envelope is sound, so each
    // value is judged alone, while the file as a whole still counts as damaged.
    void soundValuesOfADamagedFileAreKept()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        // One sound value and three bad ones: 5.5 is no integer, *** is no readable data, and
        // twoTags names two types at once. These are the three that the message below counts.
        const QByteArray bytes("{\"format\":\"com.lumetra.mac.settings\",\"version\":1,\"values\":{"
                               "\"good\":{\"integer\":5},\"fraction\":{\"integer\":5.5},"
                               "\"badData\":{\"data\":\"***\"},\"twoTags\":{\"bool\":true,\"string\":\"x\"}}}");
        QVERIFY(test::writeFile(settingsPath(dir), bytes));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unreadable values: 3$")));
        {
            UserDefaults defaults(settingsPath(dir));
            QCOMPARE(defaults.keys(), QStringList{QStringLiteral("good")});
            QCOMPARE(defaults.integerValue(QStringLiteral("good")), 5);
            // The test itself sets nothing, so what is written here is the value rescued by the
            // load. Without that write the usual path would stay empty and the reread below would
            // find no key.
            QVERIFY(defaults.synchronize());
        }
        // The original is set aside even though a part of it could be used, so the unreadable
        // values are not lost.
        QCOMPARE(damagedCopies(dir).size(), 1);
        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.integerValue(QStringLiteral("good")), 5);
    }

    void aSecondDamagedFileDoesNotReplaceTheFirst()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        // The first load moves its file away, so the second file is placed on a free path and
        // damaged in turn.
        for (const QByteArray &bytes : {QByteArray("first"), QByteArray("second")}) {
            QVERIFY(test::writeFile(settingsPath(dir), bytes));
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Settings file could not be read")));
            UserDefaults defaults(settingsPath(dir));
        }
        // The two loads follow each other directly, so the names of the copies must differ even
        // when made at almost the same time.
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

    // Puts an item of the given kind at the settings path, lets a store start on it, and then
    // checks that the item was moved, that saving works and that a regular file now stands there.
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
            // A dangling link matches none of these branches: no target is made, and only the link
            // itself is created below.
            if (kind == "link to fifo") {
                QCOMPARE(::mkfifo(encodedTarget.constData(), 0600), 0);
            } else if (kind == "link to folder") {
                QVERIFY(QDir().mkpath(target));
            } else if (kind == "link to foreign file") {
                if (::geteuid() != 0)
                    QSKIP("only the superuser can give a file to another user");
                // The content is sound on purpose, so the owner is the only ground for refusal.
                QVERIFY(test::writeFile(target, settingsBytes));
                // The test runs as the superuser here, so after this call the file belongs to a
                // user other than the one reading it.
                QCOMPARE(::chown(encodedTarget.constData(), 65534, 65534), 0);
            }
            QCOMPARE(::symlink(encodedTarget.constData(), path.constData()), 0);
        }

        // All kinds share this message, including the link to another user's regular file.
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("^Settings file could not be read.*not a regular file")));
        {
            UserDefaults defaults(settingsPath(dir));
            QVERIFY(defaults.keys().isEmpty());
            // QDir::System is needed to list FIFOs and dangling links, so damagedCopies() would
            // miss them.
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
        // lstat() looks at the item itself and not through a link. A link still standing at the
        // path would fail the next check even if it led to a regular file.
        QCOMPARE(::lstat(path.constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        // The superuser could have written through the link, so unchanged bytes show that the
        // store did not try.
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

    // Places a link at the settings path, reads and writes through it, then inspects the link, the
    // target and both folders before loading once more.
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
        // Builds app/settings.json -> ../middle.json -> dotfiles/settings.json. Each relative
        // target is resolved from the folder its own link lies in, so both steps must be followed
        // correctly to reach the file.
        if (link == "chain") {
            QCOMPARE(::symlink("dotfiles/settings.json", QFile::encodeName(dir.filePath("middle.json")).constData()),
                     0);
            linkTarget = "../middle.json";
        }
        QCOMPARE(::symlink(linkTarget.constData(), path.constData()), 0);

        {
            UserDefaults defaults(settingsPath(dir));
            // Shows that the value was read through the link, before any write could have created
            // it.
            QCOMPARE(defaults.boolValue(QStringLiteral("k")), true);
            defaults.setString(QStringLiteral("written"), QStringLiteral("through"));
            QVERIFY(defaults.synchronize());
        }
        struct stat status {};
        QCOMPARE(::lstat(path.constData(), &status), 0);
        // Renaming a new file onto the settings path would replace the link with a regular file.
        // The store must therefore find the final target first and replace that.
        QVERIFY(S_ISLNK(status.st_mode));
        // readlink() adds no terminating zero. The zeroed array and the one byte held back supply
        // it for the QByteArray built below.
        char written[PATH_MAX] = {};
        QCOMPARE(::readlink(path.constData(), written, sizeof written - 1), ssize_t(linkTarget.size()));
        QCOMPARE(QByteArray(written), linkTarget);
        // The new value must be in the target itself, not in a separate file beside the link.
        QVERIFY(test::readFile(target).contains("through"));
        QCOMPARE(
            QDir(dir.filePath(QStringLiteral("app"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList{QStringLiteral("settings.json")});
        QCOMPARE(QDir(dir.filePath(QStringLiteral("dotfiles")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("settings.json")});

        UserDefaults reread(settingsPath(dir));
        // The value that was there before survives the replacement next to the new one.
        QCOMPARE(reread.boolValue(QStringLiteral("k")), true);
        QCOMPARE(reread.stringValue(QStringLiteral("written")), QStringLiteral("through"));
    }

    // Values beyond their bounds are damaged values: the file is set aside, the rest is kept. Each
    // bound is met by one row that fits and one just beyond it.
    void valuesBeyondTheirBoundsAreSetAside_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("kept");
        // Makes count different texts of exactly length characters by padding the index with a on
        // the left: index 7 at length 40 gives 39 times a and then 7. The padding has no digits,
        // so no two ids are alike.
        const auto ids = [](int count, int length) {
            QVariantList list;
            for (int i = 0; i < count; ++i)
                list.append(QString::number(i).rightJustified(length, QLatin1Char('a')));
            return QVariant(list);
        };
        // Makes a dictionary with count members named 0, 1, 2 and so on; the names are distinct,
        // so its size is exactly count.
        const auto elements = [](int count) {
            QVariantMap map;
            for (int i = 0; i < count; ++i)
                map.insert(QString::number(i), true);
            return map;
        };
        const QString keycodeApps = QStringLiteral("keycodeTypingApps");
        const QString appRules = QStringLiteral("appRecordingRules");
        // This key has a limit of its own: 1,000 elements fit here, while other keys stop at 64.
        QTest::newRow("keycode apps: 1,000 ids") << keycodeApps << ids(1000, 40) << true;
        QTest::newRow("keycode apps: 1,001 ids") << keycodeApps << ids(1001, 40) << false;
        QTest::newRow("keycode apps: id of 255") << keycodeApps << ids(1, 255) << true;
        QTest::newRow("keycode apps: id of 256") << keycodeApps << ids(1, 256) << false;
        // 262,144 bytes fit under this key, sixteen times what other keys may hold.
        QTest::newRow("app rules: 256 KiB") << appRules << QVariant(QByteArray(256 * 1024, 'r')) << true;
        QTest::newRow("app rules: 256 KiB + 1") << appRules << QVariant(QByteArray(256 * 1024 + 1, 'r')) << false;
        QTest::newRow("other key: text of 1,024") << "k" << QVariant(QString(1024, QLatin1Char('t'))) << true;
        QTest::newRow("other key: text of 1,025") << "k" << QVariant(QString(1025, QLatin1Char('t'))) << false;
        QTest::newRow("other key: 16 KiB of data") << "k" << QVariant(QByteArray(16 * 1024, 'd')) << true;
        QTest::newRow("other key: 16 KiB + 1 of data") << "k" << QVariant(QByteArray(16 * 1024 + 1, 'd')) << false;
        QTest::newRow("other key: 64 elements") << "k" << QVariant(elements(64)) << true;
        QTest::newRow("other key: 65 elements") << "k" << QVariant(elements(65)) << false;
        // Arrays and dictionaries share the limit of 64 elements.
        QTest::newRow("other key: 65 elements in an array")
            << "k" << QVariant(QVariantList(65, QVariant(true))) << false;
        // Text is measured at any depth reached here: the outer array and its dictionary each have
        // one element, and only the 1,025 characters inside are too many.
        QTest::newRow("other key: long text inside")
            << "k" << QVariant(QVariantList{QVariantMap{{"x", QString(1025, QLatin1Char('t'))}}}) << false;
        // Names of members count like text, so a long name is refused even with a short value.
        QTest::newRow("other key: long member name")
            << "k" << QVariant(QVariantMap{{QString(1025, 'n'), true}}) << false;
    }

    // Writes the value with one store and loads it with another, because the bounds apply on
    // loading. An integer written beside it shows that a refused value does not take its
    // neighbours along.
    void valuesBeyondTheirBoundsAreSetAside()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        QByteArray written;
        {
            // Writes are not bounded: the file holds what a hostile or damaged file would hold.
            UserDefaults defaults(settingsPath(dir));
            QVERIFY(defaults.setValue(key, value));
            defaults.setInteger(QStringLiteral("good"), 5);
            QVERIFY(defaults.synchronize());
            // Kept for the comparison with the copy set aside; the synchronize() before it makes
            // sure the file is complete.
            written = test::readFile(settingsPath(dir));
        }
        if (!kept)
            QTest::ignoreMessage(
                QtCriticalMsg, QRegularExpression(QStringLiteral("moved aside.*values beyond their size bounds: 1$")));
        {
            UserDefaults reread(settingsPath(dir));
            QCOMPARE(reread.integerValue(QStringLiteral("good")), 5);
            // A value beyond its bound is dropped whole, not shortened: the key is then absent.
            QCOMPARE(reread.contains(key), kept);
            if (kept)
                QCOMPARE(reread.value(key), value);
            // Makes sure that the values kept are on disk before the third store below opens the
            // file.
            QVERIFY(reread.synchronize());
        }
        const QStringList copies = damagedCopies(dir);
        QCOMPARE(copies.size(), kept ? 0 : 1);
        if (!kept) {
            // The user's file is kept whole; the sound values are written back under the usual name.
            QCOMPARE(test::readFile(dir.filePath(QStringLiteral("app/") + copies.first())), written);
            UserDefaults again(settingsPath(dir));
            // The rewritten file holds only the sound value and loads without another copy being
            // made.
            QCOMPARE(again.keys(), QStringList{QStringLiteral("good")});
        }
    }

    // A file over 1 MiB is not read at all and set aside whole; one of exactly 1 MiB is read.
    void theFileSizeIsBounded_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("read");
        // 1,048,576 bytes: the limit itself still counts as allowed.
        QTest::newRow("1 MiB") << qsizetype(1024 * 1024) << true;
        // A single further space decides; the JSON is as sound as in the row before.
        QTest::newRow("1 MiB + 1") << qsizetype(1024 * 1024 + 1) << false;
        QTest::newRow("15 MB") << qsizetype(15'000'000) << false;
    }

    // Size is the only difference between the rows: the same small JSON document leads each file,
    // so a refusal cannot come from the content.
    void theFileSizeIsBounded()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, read);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
        // A sound file padded with white space to the size.
        const QByteArray bytes = settingsBytes + QByteArray(size - settingsBytes.size(), ' ');
        QVERIFY(test::writeFile(settingsPath(dir), bytes));
        if (!read)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("moved aside.*too large$")));
        UserDefaults defaults(settingsPath(dir));
        // An oversized file reads as empty, although the value k stands at its very start.
        QCOMPARE(defaults.boolValue(QStringLiteral("k")), read ? std::optional<bool>(true) : std::nullopt);
        const QStringList copies = damagedCopies(dir);
        QCOMPARE(copies.size(), read ? 0 : 1);
        // Comparing the size is enough to show that the copy was not cut at the limit.
        if (!read)
            QCOMPARE(test::readFile(dir.filePath(QStringLiteral("app/") + copies.first())).size(), size);
    }

    // Temporary files that interrupted writes left in the settings folder go at the next load; an
    // item that merely looks alike stays: another name, a folder, a link (and what it leads to).
    void leftoverTemporaryFilesAreRemoved()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(test::writeFile(settingsPath(dir), settingsBytes));
        // The shape of a temporary file's name: upper-case hexadecimal digits in groups of 8, 4,
        // 4, 4 and 12, which makes 36 characters with the dashes.
        const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        const QStringList leftovers{uuid, QStringLiteral("00000000-0000-4000-8000-000000000000")};
        for (const QString &name : leftovers)
            QVERIFY(test::writeFile(folder + QLatin1Char('/') + name, QByteArray(1000, 'x')));
        // Each name departs from that shape in one way: lower case, an added suffix, 35 characters
        // instead of 36, a plus for the first dash, and an ordinary name. A looser match would
        // delete files that are not the store's.
        const QStringList others{uuid.toLower(), uuid + QStringLiteral(".tmp"), uuid.left(35),
                                 QStringLiteral("0F1E2D3C+4B5A-6978-8796-A5B4C3D2E1F0"), QStringLiteral("notes.txt")};
        for (const QString &name : others)
            QVERIFY(test::writeFile(folder + QLatin1Char('/') + name, "keep"));
        // The name fits the shape, but the item is a folder. The folder inside it would show a
        // removal that went into its contents.
        const QString folderLike = QStringLiteral("11111111-2222-3333-4444-555555555555");
        QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + folderLike + QStringLiteral("/inner")));
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(test::writeFile(target, "outside"));
        // The name fits here too, but the item is a link. Its target lies outside the settings
        // folder, so following it would delete something unrelated.
        const QString linkLike = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
        QCOMPARE(::symlink(QFile::encodeName(target).constData(),
                           QFile::encodeName(folder + QLatin1Char('/') + linkLike).constData()),
                 0);

        // The text is matched exactly, so the count must be 2: neither the folder nor the link may
        // be included.
        QTest::ignoreMessage(QtInfoMsg, "Removed 2 temporary files of interrupted settings writes.");
        UserDefaults defaults(settingsPath(dir));
        QCOMPARE(defaults.boolValue(QStringLiteral("k")), true);
        QStringList expected = others + QStringList{folderLike, linkLike, QStringLiteral("settings.json")};
        // Both lists are sorted the same way, so the comparison does not depend on the order in
        // which the folder is listed.
        expected.sort();
        QStringList present = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        present.sort();
        QCOMPARE(present, expected);
        QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + folderLike + QStringLiteral("/inner")));
        QCOMPARE(test::readFile(target), QByteArray("outside"));
    }

    // A writer killed between creating its temporary file and renaming it: while it lives (another
    // process of the same user writing at the moment) its file is never touched; once it is gone,
    // the next load removes it.
    void aKilledWritersTemporaryFileIsRemoved()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(test::writeFile(settingsPath(dir), settingsBytes));
        QProcess writer;
        // Starts this same executable again; main() sees the option and runs the writer instead of
        // the tests.
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer-child"), folder});
        QVERIFY(writer.waitForStarted());
        // The child prints its path only after it has taken the lock and created the file, so a
        // complete line means that both are in place. The wait keeps events running, which lets
        // QProcess collect the output.
        QTRY_VERIFY_WITH_TIMEOUT(writer.canReadLine(), 30000);
        const QString temporary = QString::fromUtf8(writer.readLine().trimmed());
        // Makes sure that the line really is a path in the settings folder before the checks below
        // rely on it.
        QVERIFY(temporary.startsWith(folder));
        QVERIFY(QFileInfo::exists(temporary));

        {
            // Load and write must both succeed while the child holds its lock, which it does until
            // it is killed. The lock therefore marks a live writer and must not shut out a second
            // one.
            UserDefaults defaults(settingsPath(dir));
            QCOMPARE(defaults.boolValue(QStringLiteral("k")), true);
            defaults.setBool(QStringLiteral("meanwhile"), true); // a write beside the other one
            QVERIFY(defaults.synchronize());
        }
        // Neither the load nor the write of this store may have swept the live writer's file.
        QVERIFY(QFileInfo::exists(temporary));

        writer.kill(); // SIGKILL: nothing of the writer cleans up
        QVERIFY(writer.waitForFinished(30000));
        // The kill alone leaves the file in place, so its removal below is the work of the next
        // load.
        QVERIFY(QFileInfo::exists(temporary));
        QTest::ignoreMessage(QtInfoMsg, "Removed 1 temporary files of interrupted settings writes.");
        UserDefaults defaults(settingsPath(dir));
        // Constructing the store is enough: the sweep is done by the time the constructor returns.
        QVERIFY(!QFileInfo::exists(temporary));
        QCOMPARE(defaults.boolValue(QStringLiteral("meanwhile")), true);
        // The exact listing also shows that the write made beside the child left no temporary file
        // of its own.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("settings.json")});
    }

    void anExistingFolderIsMadePrivate()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(folder));
        // chmod() sets the mode regardless of the umask, so the folder surely starts out readable
        // by others.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        // Nothing is written here: opening the store must tighten the folder by itself.
        UserDefaults defaults(settingsPath(dir));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0700u);
    }

    // Four threads write 50 keys each, named by thread and index, so 200 different keys must be
    // found after a reload. A lost update would lower the count.
    void writesFromSeveralThreadsAllArrive()
    {
        QTemporaryDir dir;
        {
            UserDefaults defaults(settingsPath(dir));
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) {
                // The thread number is captured by value because the loop changes t while the
                // threads run. The store is captured by reference and outlives them, as they are
                // joined within its scope.
                threads.emplace_back([&defaults, t] {
                    for (int i = 0; i < 50; ++i) {
                        // Each write is followed by a read of a key that the first thread writes,
                        // so reads and writes overlap across the threads.
                        defaults.setInteger(QStringLiteral("t%1-%2").arg(t).arg(i), i);
                        (void)defaults.integerValue(QStringLiteral("t0-0"));
                    }
                });
            }
            // All threads must have ended before the scope closes: the store may not be destroyed
            // while one of them still uses it.
            for (auto &thread : threads)
                thread.join();
            // The destructor writes what is still pending.
        }
        UserDefaults reread(settingsPath(dir));
        QCOMPARE(reread.keys().size(), 200);
        // The last key of the last thread must hold its own index, 49, which shows that values
        // were not mixed up between keys.
        QCOMPARE(reread.integerValue(QStringLiteral("t3-49")), 49);
    }

    // Compares only the end of the path, because the part before it depends on the user and the
    // system.
    void theStandardFileLivesInTheConfigFolder()
    {
        QVERIFY(UserDefaults::standardFilePath().endsWith(QStringLiteral("/com.lumetra.mac/settings.json")));
    }
};

int main(int argc, char **argv)
{
    // Created before either branch: the tests need it for applicationFilePath() and for running
    // the child process.
    QCoreApplication app(argc, argv);
    // Checked before QtTest sees the arguments, since qExec() would reject an option it does not
    // know. The child never comes back from this call.
    if (argc >= 3 && QByteArray(argv[1]) == "--writer-child")
        return runWriterChild(QString::fromLocal8Bit(argv[2]));
    TestUserDefaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_userdefaults.moc"
