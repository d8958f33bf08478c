// Shortcut display texts from stored key codes and modifier masks, and the main-thread
// notification loop.
#include "app/ui/KeyboardShortcut.h"
#include "app/ui/NotificationLoop.h"

#include <QTest>
#include <thread>

using namespace lumetra;

namespace {
// A bare sender with one signal, so that the tests can post by hand, from any thread, and have two
// objects that differ in identity alone.
class Poster : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void posted(int value);
};
} // namespace

class TestShortcutsAndNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void displayText_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<QString>("expected");
        // The bits as they stand in a stored mask: the first row's command | shift is 256 + 512 =
        // 768.
        const qint64 command = 256, shift = 512, capsLock = 1024, option = 2048, control = 4096;
        QTest::newRow("Super+Shift+V") << qint64(9) << (command | shift) << QStringLiteral("Shift+Super+V");
        QTest::newRow("Ctrl+Super+V") << qint64(9) << (control | command) << QStringLiteral("Ctrl+Super+V");
        // The text has a fixed order of modifiers that does not follow the order of the bits.
        QTest::newRow("all four in the menus' order")
            << qint64(9) << (command | shift | option | control) << QStringLiteral("Ctrl+Alt+Shift+Super+V");
        // The mask is 1024 + 2048 = 3072. The caps lock bit is dropped and key code 0 is the
        // letter A, not a missing key.
        QTest::newRow("caps lock shows nothing") << qint64(0) << (capsLock | option) << QStringLiteral("Alt+A");
        QTest::newRow("Escape alone") << qint64(53) << qint64(0) << QStringLiteral("Esc");
        QTest::newRow("Return") << qint64(36) << control << QStringLiteral("Ctrl+Return");
        QTest::newRow("Backspace") << qint64(51) << qint64(0) << QStringLiteral("Backspace");
        QTest::newRow("forward delete") << qint64(117) << qint64(0) << QStringLiteral("Delete");
        QTest::newRow("space") << qint64(49) << option << QStringLiteral("Alt+Space");
        QTest::newRow("digit") << qint64(18) << command << QStringLiteral("Super+1");
        QTest::newRow("comma") << qint64(43) << command << QStringLiteral("Super+,");
        QTest::newRow("slash") << qint64(44) << qint64(0) << QStringLiteral("/");
        QTest::newRow("F5") << qint64(96) << shift << QStringLiteral("Shift+F5");
        QTest::newRow("arrow") << qint64(126) << option << QStringLiteral("Alt+Up");
        // An unknown key empties the whole text, so a held Super does not leave a half "Super+"
        // behind.
        QTest::newRow("unknown key code") << qint64(127) << command << QString();
        QTest::newRow("negative key code") << qint64(-1) << qint64(0) << QString();
    }
    void displayText()
    {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(QString, expected);
        QCOMPARE(shortcutDisplayText(keyCode, modifiers), expected);
    }

    void characterKeys_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower-case letter") << QStringLiteral("v") << QStringLiteral("Ctrl+V");
        // Upper-casing goes beyond ASCII: é becomes É.
        QTest::newRow("accented letter") << QStringLiteral("\u00e9") << QStringLiteral("Ctrl+\u00c9");
        // The character 0x7f stands for Backspace here, not for the Delete key.
        QTest::newRow("DEL character") << QStringLiteral("\x7f") << QStringLiteral("Ctrl+Backspace");
        QTest::newRow("space character") << QStringLiteral(" ") << QStringLiteral("Ctrl+Space");
        QTest::newRow("comma") << QStringLiteral(",") << QStringLiteral("Ctrl+,");
    }
    void characterKeys()
    {
        QFETCH(QString, character);
        QFETCH(QString, expected);
        // The extra parentheses keep the macro from splitting the braced value at its comma.
        QCOMPARE((KeyboardShortcut{character, KeyboardShortcut::control}.displayText()), expected);
    }

    void notificationLoopDeliversInOrderOnMainThread()
    {
        Poster poster;
        Poster other;
        QList<int> seen;
        bool allOnMainThread = true;
        auto loop = NotificationLoop::observe(&poster, &Poster::posted, [&](int value) {
            // Once false, the flag stays false, so a single delivery on another thread is enough
            // to fail the test.
            allOnMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
            seen.append(value);
        });
        Q_EMIT poster.posted(1);
        // The thread is joined before 5 is posted, so the order 1 to 5 is certain although two
        // threads post.
        std::thread([&] {
            for (int i = 2; i <= 4; ++i)
                Q_EMIT poster.posted(i);
        }).join();
        Q_EMIT other.posted(99); // another object's notification of the same name
        Q_EMIT poster.posted(5);
        // Deliveries wait for the event loop, which this runs until all five are in. The 99 must
        // be missing, since the loop observes one object and not the signal in general.
        QTRY_COMPARE(seen, QList<int>({1, 2, 3, 4, 5}));
        QVERIFY(allOnMainThread);

        // Posted before the cancel but not yet delivered: never handed over.
        Q_EMIT poster.posted(6);
        loop->cancel();
        QVERIFY(loop->hasEnded());
        QCoreApplication::sendPostedEvents(); // delivers what was posted, to nobody
        // Still five: the 6 was dropped even though it was posted before the cancel.
        QCOMPARE(seen.size(), 5);
    }

    void notificationLoopEndsWithItsObject()
    {
        auto poster = std::make_unique<Poster>();
        auto loop = NotificationLoop::observe(poster.get(), &Poster::posted, [](int) {});
        QVERIFY(!loop->hasEnded());
        // Destroying the sender ends the loop at once; no events are processed before the check.
        poster.reset();
        QVERIFY(loop->hasEnded());
    }
};

// No widgets are used, so a QCoreApplication is enough; the queued deliveries need its event loop.
QTEST_GUILESS_MAIN(TestShortcutsAndNotifications)
#include "tst_shortcutsandnotifications.moc"
