// The welcome window over a fake hot-key grabber, scripted snippet loads and a recording telemetry
// client: Return and "Open Clipboard" (onStart after the close, once per press), the close button,
// the history period's picker and footer, the shortcut field waiting for the snippet list, the
// error rows with their retry, the combinations the field refuses, and the screen event.
#include "app/access/SnippetLibrary.h"
#include "app/settings/LoginItemModel.h"
#include "app/shell/WelcomeState.h"
#include "app/shell/WelcomeView.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AnalyticsTelemetryBackend.h"
#include "app/telemetry/AnalyticsToggle.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/ShortcutRecorder.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeTelemetry.h"
#include "support/ScriptedSnippetLoads.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using Fake = test::FakeHotKeyGrabber;

namespace {

// Keys of the fake keyboard: X keycodes of the usual evdev keymap and their key codes.
struct WelcomeViewKey {
    int qtKey;
    quint32 keycode;
    qint64 keyCode;
};
const WelcomeViewKey welcomeViewKeyX{Qt::Key_X, 53, 7};
const WelcomeViewKey welcomeViewKeyV{Qt::Key_V, 55, 9};
const WelcomeViewKey welcomeViewKeyK{Qt::Key_K, 45, 40};

constexpr qint64 welcomeViewCommand = HotKeyCombination::command, welcomeViewShift = HotKeyCombination::shift,
                 welcomeViewOption = HotKeyCombination::option, welcomeViewControl = HotKeyCombination::control;

const QString kLoadError = QStringLiteral("Snippet shortcuts couldn’t be loaded. Try again.");

// A key press as the X platform delivers it (keycode and state), offered to the application's
// shortcuts first and then to the widget.
void welcomeViewPress(QWidget *target, const WelcomeViewKey &key, qint64 modifiers)
{
    Qt::KeyboardModifiers qtModifiers;
    qtModifiers.setFlag(Qt::MetaModifier, modifiers & welcomeViewCommand);
    qtModifiers.setFlag(Qt::ShiftModifier, modifiers & welcomeViewShift);
    qtModifiers.setFlag(Qt::AltModifier, modifiers & welcomeViewOption);
    qtModifiers.setFlag(Qt::ControlModifier, modifiers & welcomeViewControl);
    const quint32 state = ((modifiers & welcomeViewCommand) ? Fake::superBit : 0) |
                          ((modifiers & welcomeViewShift) ? Fake::shiftBit : 0) |
                          ((modifiers & welcomeViewOption) ? Fake::altBit : 0) |
                          ((modifiers & welcomeViewControl) ? Fake::controlBit : 0);
    if (qt_sendShortcutOverrideEvent(target, 0, key.qtKey, qtModifiers))
        return;
    QKeyEvent event(QEvent::KeyPress, key.qtKey, qtModifiers, key.keycode, 0, state);
    QApplication::sendEvent(target, &event);
}

QString welcomeViewText(std::optional<HotKeyCombination> combination)
{
    return combination ? QStringLiteral("%1/%2").arg(combination->keyCode).arg(combination->modifiers)
                       : QStringLiteral("none");
}

SnippetRecord snippet(const QString &name, SnippetShortcut shortcut)
{
    SnippetRecord record;
    record.record.id = QUuid::createUuid();
    record.record.title = name;
    record.shortcut = shortcut;
    return record;
}

// Everything posted so far has been delivered: a marker posted now has come through.
bool drainPostedCalls()
{
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return delivered; });
}

} // namespace

class TestWelcomeView : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    Fake *m_grabber = nullptr;
    std::unique_ptr<GlobalHotKeyRegistry> m_registry;
    std::unique_ptr<test::ScriptedSnippetLoads> m_loads;
    std::unique_ptr<SnippetLibrary> m_library;
    std::unique_ptr<SnippetShortcuts> m_shortcuts;
    std::unique_ptr<WorkerPool> m_pool;
    std::unique_ptr<CancellationSource> m_lifetime;
    std::unique_ptr<LoginItemModel> m_loginItem;
    std::unique_ptr<test::FakeTelemetryClient> m_client;
    std::unique_ptr<AppTelemetry> m_telemetry;
    std::unique_ptr<WelcomeView> m_view;
    QStringList m_calls; // the callbacks in the order they ran; onStart says whether the window was visible

    const HotKeyName &toggle() const { return GlobalShortcutNames::toggleClipboard(); }

    WelcomeView *makeView()
    {
        WelcomeView::Actions actions;
        actions.openSettings = [this] { m_calls << QStringLiteral("openSettings"); };
        actions.onRecordingSettings = [this] { m_calls << QStringLiteral("onRecordingSettings"); };
        actions.onStart = [this] {
            m_calls << (m_view && m_view->isVisible() ? QStringLiteral("onStart while visible")
                                                      : QStringLiteral("onStart"));
        };
        m_view = std::make_unique<WelcomeView>(*m_defaults, *m_registry, *m_shortcuts, *m_loginItem, *m_telemetry,
                                               m_lifetime->token(), std::move(actions));
        // As a build with a telemetry endpoint shows it.
        m_view->setAnalyticsOffered(true);
        return m_view.get();
    }

    void show()
    {
        m_view->show();
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

    // Waits for the load number `index` (from 0) to be asked for, and ends it.
    void succeedLoad(int index, QList<SnippetRecord> rows = {})
    {
        QTRY_COMPARE(m_loads->count(), index + 1);
        m_loads->succeed(index, std::move(rows));
    }
    void failLoad(int index)
    {
        QTRY_COMPARE(m_loads->count(), index + 1);
        m_loads->fail(index);
    }

    int screenEvents() const
    {
        return int(m_client->calls.count(QStringLiteral("logEvent screen_view screen_name=welcome")));
    }
    int events() const { return int(m_client->calls.filter(QRegularExpression(QStringLiteral("^logEvent "))).size()); }

private Q_SLOTS:
    void initTestCase()
    {
        // The launch-at-login switch reads its entry in a throwaway configuration folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("system"))));
    }

    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        auto grabber = std::make_unique<Fake>();
        m_grabber = grabber.get();
        for (const WelcomeViewKey &key : {welcomeViewKeyX, welcomeViewKeyV, welcomeViewKeyK})
            m_grabber->keys.insert(key.keycode, key.keyCode);
        m_registry = std::make_unique<GlobalHotKeyRegistry>(*m_defaults, std::move(grabber));
        m_loads = std::make_unique<test::ScriptedSnippetLoads>();
        m_library = std::make_unique<SnippetLibrary>(nullptr, m_loads->loader());
        // The application shortcuts count with what the registry holds now.
        m_shortcuts = std::make_unique<SnippetShortcuts>(m_library.get(), nullptr, m_registry.get());
        m_pool = std::make_unique<WorkerPool>(QStringLiteral("lumetra-test"), 2);
        m_lifetime = std::make_unique<CancellationSource>();
        m_loginItem = std::make_unique<LoginItemModel>(
            std::make_shared<LoginItemService>(m_dir.filePath(QStringLiteral("bin/lumetra"))), *m_pool,
            m_lifetime->token());
        m_client = std::make_unique<test::FakeTelemetryClient>();
        m_telemetry =
            std::make_unique<AppTelemetry>(*m_defaults, std::make_shared<AnalyticsTelemetryBackend>(*m_client));
        m_telemetry->start();
        m_calls.clear();
    }

    void cleanup()
    {
        m_view.reset();
        // Loads still waiting end now, while everything they return to exists.
        for (int i = 0; i < m_loads->count(); ++i) {
            if (!m_loads->hasEnded(i))
                m_loads->fail(i);
        }
        m_lifetime.reset();
        m_loginItem.reset();
        m_pool.reset();
        m_telemetry.reset();
        m_client.reset();
        m_shortcuts.reset();
        m_library.reset();
        m_loads.reset();
        m_registry.reset();
        m_defaults.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
    }

    // Without a telemetry endpoint built in (this build has none) nothing can be shared: no consent
    // row, and the stored consent stays as it was.
    void noAnalyticsRowWithoutAnEndpoint()
    {
        m_telemetry->setEnabled(false);
        auto view = std::make_unique<WelcomeView>(*m_defaults, *m_registry, *m_shortcuts, *m_loginItem, *m_telemetry,
                                                  m_lifetime->token(), WelcomeView::Actions{});
        QVERIFY(!view->isAnalyticsOffered());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(!view->analyticsToggle()->isVisible());
        view->close();
        QVERIFY(!m_telemetry->isEnabled());
        QCOMPARE(m_defaults->value(AppTelemetry::kConsentKey), QVariant(false));
    }

    // Return presses "Open Clipboard" from wherever the focus is, as long as the focused control
    // has no use for it; the window closes and onStart runs afterwards, once per press.
    void returnOpensClipboard_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("the start button, focused on opening") << "start";
        QTest::newRow("the period picker") << "picker";
        QTest::newRow("the analytics switch") << "analytics";
    }
    void returnOpensClipboard()
    {
        QFETCH(QString, focus);
        WelcomeView *view = makeView();
        show();
        QCOMPARE(QApplication::focusWidget(), view->startButton());
        if (focus == QLatin1String("picker"))
            view->periodPicker()->setFocus(Qt::TabFocusReason);
        else if (focus == QLatin1String("analytics"))
            view->analyticsToggle()->toggle()->setFocus(Qt::TabFocusReason);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);

        QTest::keyClick(focused, Qt::Key_Return);
        QVERIFY(!view->isVisible());
        QVERIFY(!view->shouldOpenClipboardOnClose());
        QVERIFY(m_calls.isEmpty()); // not inside the press: on a later turn
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("onStart")});
        QVERIFY(drainPostedCalls());
        QCOMPARE(m_calls, QStringList{QStringLiteral("onStart")});
        // Nothing else changed: the settings and consent are as they were.
        QCOMPARE(m_defaults->value(ClipboardPreferences::Key::historyPeriod), QVariant());
        QVERIFY(m_telemetry->isEnabled());

        // Opened again, the window starts again with its next press.
        show();
        QVERIFY(!view->shouldOpenClipboardOnClose());
        view->startButton()->click();
        QVERIFY(!view->isVisible());
        QTRY_COMPARE(m_calls.size(), 2);
        QVERIFY(drainPostedCalls());
        QCOMPARE(m_calls, QStringList(2, QStringLiteral("onStart")));
    }

    // The close button calls nothing and leaves onboarding incomplete.
    void closeButtonStartsNothing()
    {
        WelcomeView *view = makeView();
        show();
        view->close();
        QVERIFY(!view->isVisible());
        QVERIFY(drainPostedCalls());
        QVERIFY(m_calls.isEmpty());
        QVERIFY(!view->shouldOpenClipboardOnClose());
        QVERIFY(!WelcomeState(*m_defaults).hasSeenWelcome());
        QVERIFY(!m_defaults->contains(WelcomeState::hasSeenWelcomeKey()));

        // A press that closes the window, then a close: still one start.
        show();
        view->startButton()->click();
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("onStart")});
        show();
        view->close();
        QVERIFY(drainPostedCalls());
        QCOMPARE(m_calls, QStringList{QStringLiteral("onStart")});
    }

    // The picker shows the stored period, follows a change made elsewhere, and the footer follows.
    void footerFollowsPeriod_data()
    {
        QTest::addColumn<QString>("stored"); // "" removes the key
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("unlimited");
        QTest::newRow("absent") << ""
                                << "1 Year" << false;
        QTest::newRow("no such period") << "fortnight"
                                        << "1 Year" << false;
        QTest::newRow("oneDay") << "oneDay"
                                << "1 Day" << false;
        QTest::newRow("oneWeek") << "oneWeek"
                                 << "1 Week" << false;
        QTest::newRow("oneMonth") << "oneMonth"
                                  << "1 Month" << false;
        QTest::newRow("threeMonths") << "threeMonths"
                                     << "3 Months" << false;
        QTest::newRow("oneYear") << "oneYear"
                                 << "1 Year" << false;
        QTest::newRow("twoYears") << "twoYears"
                                  << "2 Years" << false;
        QTest::newRow("unlimited") << "unlimited"
                                   << "Unlimited" << true;
    }
    void footerFollowsPeriod()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(bool, unlimited);
        const QString kept = QStringLiteral("History is kept until you clear it.");
        const QString removed = QStringLiteral("Older history is removed automatically. Saved snippets are kept.");
        // Something else than the row's value first, so that the row's change is one to follow.
        m_defaults->setString(ClipboardPreferences::Key::historyPeriod,
                              unlimited ? QStringLiteral("oneWeek") : QStringLiteral("unlimited"));
        WelcomeView *view = makeView();
        QCOMPARE(view->footer()->text(), unlimited ? removed : kept);

        if (stored.isEmpty())
            m_defaults->remove(ClipboardPreferences::Key::historyPeriod);
        else
            m_defaults->setString(ClipboardPreferences::Key::historyPeriod, stored);
        QCOMPARE(view->periodPicker()->currentText(), shown);
        QCOMPARE(view->footer()->text(), unlimited ? kept : removed);
        // Showing a stored value writes nothing back.
        QCOMPARE(m_defaults->value(ClipboardPreferences::Key::historyPeriod),
                 stored.isEmpty() ? QVariant() : QVariant(stored));
    }

    // Choosing a period stores its raw value at once.
    void pickerStoresAtOnce()
    {
        WelcomeView *view = makeView();
        show();
        QComboBox *picker = view->periodPicker();
        QStringList options;
        for (int i = 0; i < picker->count(); ++i)
            options << picker->itemText(i);
        QCOMPARE(options, (QStringList{"1 Day", "1 Week", "1 Month", "3 Months", "1 Year", "2 Years", "Unlimited"}));
        QCOMPARE(picker->currentText(), QStringLiteral("1 Year"));

        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, Qt::Key_End);
        QCOMPARE(m_defaults->stringValue(ClipboardPreferences::Key::historyPeriod), QStringLiteral("unlimited"));
        QCOMPARE(view->footer()->text(), QStringLiteral("History is kept until you clear it."));
        QTest::keyClick(picker, Qt::Key_Home);
        QCOMPARE(m_defaults->stringValue(ClipboardPreferences::Key::historyPeriod), QStringLiteral("oneDay"));
        QCOMPARE(view->footer()->text(),
                 QStringLiteral("Older history is removed automatically. Saved snippets are kept."));
        QVERIFY(m_defaults->synchronize());
        QCOMPARE(UserDefaults(m_defaults->filePath()).stringValue(ClipboardPreferences::Key::historyPeriod),
                 QStringLiteral("oneDay"));
    }

    // The shortcut field stays disabled until the snippet list has loaded.
    void recorderWaitsForSnippetList()
    {
        WelcomeView *view = makeView();
        ShortcutRecorder *recorder = view->shortcutRecorder();
        QVERIFY(!recorder->isEnabled());
        show();
        QTRY_COMPARE(m_loads->count(), 1);
        QVERIFY(!recorder->isEnabled());
        QTest::mouseClick(recorder, Qt::LeftButton);
        QVERIFY(!recorder->isRecording());
        QVERIFY(!view->errorLabel()->isVisible());

        succeedLoad(0);
        QVERIFY(recorder->isEnabled());
        QVERIFY(!view->errorLabel()->isVisible());

        // Shown again, it loads again; the list it has keeps the field usable meanwhile.
        view->close();
        show();
        QTRY_COMPARE(m_loads->count(), 2);
        QVERIFY(recorder->isEnabled());
        succeedLoad(1);
        QVERIFY(recorder->isEnabled());
    }

    // A failed load shows the error and "Try Again" (the field stays disabled); a retry that
    // fails keeps them, one that succeeds removes both rows and enables the field.
    void errorRowsAndRetry()
    {
        WelcomeView *view = makeView();
        show();
        const int plainHeight = view->height();
        failLoad(0);
        QVERIFY(view->errorLabel()->isVisible());
        QCOMPARE(view->errorLabel()->text(), kLoadError);
        QVERIFY(view->retryButton()->isVisible());
        QVERIFY(!view->shortcutRecorder()->isEnabled());
        // The window grows with the rows, at its fixed width.
        QTRY_VERIFY(view->height() > plainHeight);
        QCOMPARE(view->width(), 540);

        view->retryButton()->click();
        failLoad(1);
        QVERIFY(view->errorLabel()->isVisible());
        QVERIFY(view->retryButton()->isVisible());
        QVERIFY(!view->shortcutRecorder()->isEnabled());

        view->retryButton()->click();
        QTRY_COMPARE(m_loads->count(), 3);
        QVERIFY(view->errorLabel()->isVisible()); // until the retry is back
        succeedLoad(2);
        QVERIFY(!view->errorLabel()->isVisible());
        QVERIFY(!view->retryButton()->isVisible());
        QVERIFY(view->shortcutRecorder()->isEnabled());
        QTRY_COMPARE(view->height(), plainHeight);
        QVERIFY(view->isVisible());
        QVERIFY(m_calls.isEmpty());
    }

    // The field refuses the typing shortcut's combination (naming it), a snippet's shortcut and,
    // under the window's policy, a chord another program holds; it accepts its own combination
    // and a free one, which go to the registry.
    void recordedCombinations_data()
    {
        QTest::addColumn<int>("key"); // index into the keys below
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<bool>("heldElsewhere");
        QTest::addColumn<QString>("refusal"); // the alert's text, or "" when accepted
        // 0 V, 1 X, 2 K
        QTest::newRow("the typing shortcut's")
            << 0 << (welcomeViewControl | welcomeViewCommand) << false
            << "This shortcut is assigned to “Type current clipboard”. Choose another combination.";
        QTest::newRow("a snippet's") << 2 << (welcomeViewControl | welcomeViewOption) << false
                                     << "This shortcut is assigned to “Signature”. Choose another combination.";
        QTest::newRow("held by another program") << 1 << (welcomeViewControl | welcomeViewOption) << true
                                                 << "“Ctrl+Alt+X” is already used by another program or the system.";
        QTest::newRow("its own") << 0 << (welcomeViewCommand | welcomeViewShift) << false << "";
        QTest::newRow("a free one") << 1 << (welcomeViewCommand | welcomeViewShift) << false << "";
    }
    void recordedCombinations()
    {
        QFETCH(int, key);
        QFETCH(qint64, modifiers);
        QFETCH(bool, heldElsewhere);
        QFETCH(QString, refusal);
        const WelcomeViewKey keys[] = {welcomeViewKeyV, welcomeViewKeyX, welcomeViewKeyK};
        const HotKeyCombination candidate = HotKeyCombination::make(keys[key].keyCode, modifiers);
        if (heldElsewhere)
            m_grabber->taken.insert(candidate);
        WelcomeView *view = makeView();
        show();
        succeedLoad(0, {snippet(QStringLiteral("Signature"),
                                {welcomeViewKeyK.keyCode, welcomeViewControl | welcomeViewOption})});
        ShortcutRecorder *recorder = view->shortcutRecorder();
        QVERIFY(recorder->isEnabled());
        const HotKeyCombination before = *toggle().defaultCombination;

        recorder->setFocus(Qt::TabFocusReason);
        QVERIFY(recorder->isRecording());
        welcomeViewPress(recorder, keys[key], modifiers);
        QVERIFY(!recorder->isRecording());
        if (refusal.isEmpty()) {
            QVERIFY(!recorder->alert() || !recorder->alert()->isVisible());
            QCOMPARE(welcomeViewText(m_registry->combination(toggle())), welcomeViewText(candidate));
            QVERIFY(m_defaults->contains(GlobalHotKeyRegistry::settingsKey(toggle().name)));
            return;
        }
        const QPointer<QMessageBox> alert = recorder->alert();
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->text(), refusal);
        alert->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!alert);
        QCOMPARE(welcomeViewText(m_registry->combination(toggle())), welcomeViewText(before));
        QVERIFY(!m_defaults->contains(GlobalHotKeyRegistry::settingsKey(toggle().name)));
    }

    // Every time the window comes on screen it reports the welcome screen, and nothing else.
    void screenEventOnEveryShow()
    {
        const int before = events(); // the start's own event
        WelcomeView *view = makeView();
        QCOMPARE(screenEvents(), 0);
        show();
        QCOMPARE(screenEvents(), 1);
        view->close();
        QCOMPARE(screenEvents(), 1);
        show();
        QCOMPARE(screenEvents(), 2);
        view->startButton()->click();
        QTRY_COMPARE(m_calls.size(), 1);
        show();
        QCOMPARE(screenEvents(), 3);
        QCOMPARE(events() - before, 3);
    }
};

QTEST_MAIN(TestWelcomeView)
#include "tst_welcomeview.moc"
