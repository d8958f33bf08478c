// The roles of tray icon clicks: a table of click × Ctrl/Super × "swapMenuBarClicks" → menu, toggle
// or nothing, with one handler whose setting changes between clicks; restarting and stopping.
#include "app/shell/StatusBarClickHandler.h"
#include "platform/settings/UserDefaults.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

// Drives a single click handler through a real QSystemTrayIcon object by emitting its activated
// signal, so no tray and no mouse are needed. Each table row writes or removes the swap setting,
// sets the modifiers that the handler's callback reports, emits one click and compares the
// recorded signals with the expected action. The handler, icon and settings are built once and
// shared by all tests. A test must therefore set up the modifiers and the setting it relies on;
// only the recorded actions are cleared in between.
class TestStatusBarClickHandler : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    // Declared after the settings and the icon, so it is destroyed before them; it was built on a
    // reference to the settings and monitors the icon.
    std::unique_ptr<StatusBarClickHandler> m_handler;
    Qt::KeyboardModifiers m_modifiers;
    QStringList m_actions;

    void start() { m_handler->startMonitoring(m_icon.get()); }

private Q_SLOTS:
    void initTestCase()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        m_icon = std::make_unique<QSystemTrayIcon>();
        // The callback returns m_modifiers at the time of the call, so a test chooses the held
        // keys by assigning the member, whatever the real keyboard state is.
        m_handler = std::make_unique<StatusBarClickHandler>(*m_defaults, [this] { return m_modifiers; });
        connect(m_handler.get(), &StatusBarClickHandler::toggleClipboardRequested, this,
                [this] { m_actions << QStringLiteral("toggle"); });
        connect(m_handler.get(), &StatusBarClickHandler::menuRequested, this,
                [this] { m_actions << QStringLiteral("menu"); });
        start();
    }
    // Qt Test runs this before each table row too, so m_actions holds only what the current row's
    // click caused.
    void init() { m_actions.clear(); }

    void roles_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("click");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QVariant>("swap"); // invalid: the key is absent
        QTest::addColumn<QString>("action");

        const auto left = QSystemTrayIcon::Trigger, right = QSystemTrayIcon::Context;
        const Qt::KeyboardModifiers none, ctrl = Qt::ControlModifier, super = Qt::MetaModifier;
        // A default QVariant is invalid and stands for a missing key, while off and on are valid
        // values that get stored.
        const QVariant absent, off(false), on(true);
        const QString menu = QStringLiteral("menu"), toggle = QStringLiteral("toggle"), nothing;
        QTest::newRow("left") << left << none << absent << menu;
        QTest::newRow("left, swap false") << left << none << off << menu;
        // A stored value of another type counts as not swapped, just like a missing key.
        QTest::newRow("left, swap not a bool") << left << none << QVariant(QStringLiteral("yes")) << menu;
        QTest::newRow("ctrl-left") << left << ctrl << off << toggle;
        QTest::newRow("right") << right << none << off << toggle;
        QTest::newRow("ctrl-right") << right << ctrl << off << toggle;
        // Super gives the menu in every left or right row, with Ctrl held or with the swap on.
        QTest::newRow("super-left") << left << super << off << menu;
        QTest::newRow("ctrl-super-left") << left << (ctrl | super) << off << menu;
        QTest::newRow("super-right") << right << super << off << menu;
        QTest::newRow("shift-left") << left << Qt::KeyboardModifiers(Qt::ShiftModifier) << off << menu;
        QTest::newRow("swapped left") << left << none << on << toggle;
        // Ctrl-left acts as a right click, and the swap then exchanges the roles: unswapped it
        // toggles like "right", swapped it opens the menu like "swapped right".
        QTest::newRow("swapped ctrl-left") << left << ctrl << on << menu;
        QTest::newRow("swapped right") << right << none << on << menu;
        QTest::newRow("swapped ctrl-right") << right << ctrl << on << menu;
        QTest::newRow("swapped super-left") << left << super << on << menu;
        QTest::newRow("swapped super-right") << right << super << on << menu;
        for (const QVariant &swap : {off, on}) {
            const char *swapped = swap.toBool() ? "swapped " : "";
            QTest::addRow("%sdouble", swapped) << QSystemTrayIcon::DoubleClick << none << swap << nothing;
            QTest::addRow("%sctrl-double", swapped) << QSystemTrayIcon::DoubleClick << ctrl << swap << nothing;
            QTest::addRow("%smiddle", swapped) << QSystemTrayIcon::MiddleClick << none << swap << nothing;
            QTest::addRow("%ssuper-middle", swapped) << QSystemTrayIcon::MiddleClick << super << swap << nothing;
        }
    }
    // One handler throughout: the setting is read at every click.
    void roles()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, click);
        QFETCH(QVariant, swap);
        QFETCH(QString, action);
        const QString key = QStringLiteral("swapMenuBarClicks");
        // The settings object outlives the row, so a row without the key has to remove what an
        // earlier row stored.
        if (swap.isValid())
            QVERIFY(m_defaults->setValue(key, swap));
        else
            m_defaults->remove(key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        m_modifiers = modifiers;
        Q_EMIT m_icon->activated(click);
        // Comparing the whole list also catches a click that fires twice or asks for both actions;
        // an empty action expects no signal at all.
        QCOMPARE(m_actions, action.isEmpty() ? QStringList() : QStringList{action});
    }

    void restartAndStop()
    {
        // The last table row leaves the swap on and Super as modifier, so both are reset before
        // plain clicks are tested.
        m_modifiers = {};
        m_defaults->remove(QStringLiteral("swapMenuBarClicks"));
        // A second start replaces the first: one action per click.
        start();
        Q_EMIT m_icon->activated(QSystemTrayIcon::Context);
        QCOMPARE(m_actions, QStringList{QStringLiteral("toggle")});

        m_handler->stopMonitoring();
        Q_EMIT m_icon->activated(QSystemTrayIcon::Context);
        Q_EMIT m_icon->activated(QSystemTrayIcon::Trigger);
        // Two more clicks after stopping leave the one action recorded before it.
        QCOMPARE(m_actions.size(), 1);
        start();
        Q_EMIT m_icon->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(m_actions.last(), QStringLiteral("menu"));
    }
};

QTEST_MAIN(TestStatusBarClickHandler)
#include "tst_statusbarclickhandler.moc"
