// The settings window over its real model, offscreen: the first opening and its title, the sidebar
// and the page history, both shortcuts, the keys that close it, the sidebar's focus, the page view
// made anew on every change, reopening where it was left, the sizes, the work done on every show,
// and the "Restore Defaults" button.
#include "app/access/SnippetLibrary.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/GeneralPage.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsResetButton.h"
#include "app/settings/SettingsWindow.h"
#include "app/snippets/ShortcutsSettingsView.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/ShortcutRecorder.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeClipboardProvider.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/ScriptedSnippetLoads.h"
#include "support/SettingsPageRig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <condition_variable>
#include <mutex>

using namespace lumetra;

namespace {

using P = SettingsPage;

// A lookup of the provider that waits while the test holds it.
struct HeldLookups {
    void hold()
    {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release()
    {
        {
            // The flag changes under the mutex, so that a lookup cannot check it, miss the change
            // and sleep through the notification.
            std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // Runs on the thread that makes the lookup. With the gate open the wait returns at once
    // without giving up the mutex, so the count goes up and down unseen; only a lookup that really
    // blocks shows in isWaiting().
    void pass()
    {
        std::unique_lock lock(mutex);
        ++waiting;
        // The wait gives up the mutex while it sleeps, which lets the test call isWaiting() and
        // release(). The predicate covers spurious wakeups and a release that came before the
        // wait.
        changed.wait(lock, [this] { return !held; });
        --waiting;
    }
    bool isWaiting()
    {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;
};

// The window's model with its real parts: rules over a fake provider, a registry over a library
// whose loads the test ends.
struct WindowFixture {
    WindowFixture()
    {
        // The hook captures its own copy of the shared pointer, so the gate exists for as long as
        // the provider can call it, even after the fixture's member is gone.
        provider->onAppName = [lookups = lookups](const QString &) { lookups->pass(); };
        model = new SettingsModel(
            nullptr,
            new AppRecordingRulesModel(provider, {{QStringLiteral("org.example.App"), RecordingMode::secure}}, defaults,
                                       pool, {}),
            new KeycodeTypingAppsModel(defaults, provider, pool), &shortcuts, pool);
    }
    ~WindowFixture()
    {
        // Must come first: a test that fails while it holds the lookups returns early, and the
        // wait for the pool below would then never end.
        lookups->release();
        // The window shows the model, so it goes before it. Deleting null is harmless, which
        // covers a test that never opened the window or took it away itself.
        delete window;
        delete model;
        pool.waitForDone();
        // Delivers what finished tasks queued for this thread while the members they may refer to
        // still exist.
        QCoreApplication::sendPostedEvents();
    }
    // Makes the window on the first call and only shows it on later ones; once a test has deleted
    // it and set the pointer to null, the next call makes another over the same model. The page
    // services are handed over only when a window is made.
    SettingsWindow *open(bool withServices = true)
    {
        SettingsPageServices services;
        if (withServices) {
            services = pages.services();
            services.hotKeys = &hotKeys;
            // Made now, so that it reads the settings the test stored.
            if (!typing)
                typing = std::make_unique<ClipboardTypingShortcut>(defaults, hotKeys);
            // As the application wires it.
            shortcuts.setClipboardTyping(typing.get());
            services.clipboardTyping = typing.get();
        }
        if (!window)
            window = new SettingsWindow(model, defaults, {}, services);
        window->show();
        return window;
    }
    // Scans the icon line by line for the first fully opaque pixel, which passes over softened
    // edges with a lower alpha. An icon without an opaque pixel gives an invalid colour.
    QColor iconColor(int row) const
    {
        const QImage image = window->sidebar()->item(row)->icon().pixmap(16, 16).toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor color = image.pixelColor(x, y);
                if (color.alpha() == 255)
                    return color;
            }
        }
        return {};
    }
    // Sends the key with Ctrl to the window itself, which must be active for Qt to match a
    // window's shortcut. A failed check here returns from this helper only; the calling test goes
    // on, marked as failed.
    void press(Qt::Key key)
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, key, Qt::ControlModifier);
    }
    // Goes through the sidebar, as a user's choice does, and not through the model. It relies on
    // the sidebar's rows standing in the order of allSettingsPages(): typing, for example, is row
    // 3.
    void choose(P page) { window->sidebar()->setCurrentRow(int(allSettingsPages().indexOf(page))); }

    // The members build on one another from the top down: the settings file lies in the folder,
    // the library takes its loader from the scripted loads, and the shortcuts take the library and
    // the registry. C++ destroys them in reverse, so keep this order.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    WorkerPool pool{QStringLiteral("window-test"), 2};
    std::shared_ptr<HeldLookups> lookups = std::make_shared<HeldLookups>();
    std::shared_ptr<test::FakeClipboardProvider> provider = std::make_shared<test::FakeClipboardProvider>();
    test::ScriptedSnippetLoads loads;
    SnippetLibrary library{nullptr, loads.loader()};
    GlobalHotKeyRegistry hotKeys{defaults, std::make_unique<test::FakeHotKeyGrabber>()};
    std::unique_ptr<ClipboardTypingShortcut> typing;
    SnippetShortcuts shortcuts{&library, nullptr, &hotKeys};
    test::SettingsPageRig pages;
    SettingsModel *model = nullptr;
    // Null until open(); a test that deletes the window must set this back to null, or the
    // destructor deletes it twice.
    SettingsWindow *window = nullptr;
};

// A snippet whose shortcut is no default combination.
SnippetRecord keptSnippet()
{
    SnippetRecord snippet;
    snippet.record.id = QUuid::fromString(QStringLiteral("{6f1c2a9e-3b1d-4c55-9a63-0d2f5e8b7a10}"));
    snippet.record.title = QStringLiteral("Kept");
    // The first value, 1, differs from the 7 stored for the clipboard's toggle in
    // settingsOffTheirDefaults(), so with the same 6144 the two combinations do not collide.
    snippet.shortcut = SnippetShortcut{1, 6144, SnippetShortcut::Action::copy};
    return snippet;
}

// A value off its default for every setting the pages show.
QVariantMap settingsOffTheirDefaults()
{
    // resetPerPage() stores these values and afterwards walks the same keys, so a setting left out
    // here is neither changed nor checked. Each value must differ from its default, or a reset
    // that does nothing would pass.
    return {{QStringLiteral("historyPeriod"), QStringLiteral("oneWeek")},
            {QStringLiteral("contentRecordingRules"), QByteArray("{\"remote\":\"ignore\"}")},
            {QStringLiteral("appRecordingRules"), QByteArray("{\"org.example.App\":\"ignore\"}")},
            {QStringLiteral("typingIntervalMilliseconds"), qint64(25)},
            {QStringLiteral("keycodeTypingApps"), QVariantList{QStringLiteral("org.example.Remote")}},
            {QStringLiteral("useCompatibilityCapture"), true},
            {QStringLiteral("swapMenuBarClicks"), true},
            {QStringLiteral("maximumTextLength"), qint64(50000)},
            {QStringLiteral("clipboardTypingEnabled"), true},
            {GlobalHotKeyRegistry::settingsKey(QStringLiteral("toggleClipboard")),
             QVariantMap{{QStringLiteral("keyCode"), qint64(7)}, {QStringLiteral("modifiers"), qint64(6144)}}},
            {GlobalHotKeyRegistry::settingsKey(QStringLiteral("typeClipboard")), false}};
}

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFirstOpening()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        QCOMPARE(window->windowTitle(), QStringLiteral("General — Lumetra Settings"));
        QCOMPARE(window->shownPage(), P::general);
        QCOMPARE(window->sidebar()->currentRow(), 0);
        // A fresh model starts on the general page with nothing before or after it in the history,
        // so neither direction is enabled.
        QVERIFY(!window->backAction()->isEnabled());
        QVERIFY(!window->forwardAction()->isEnabled());
        QStringList rows;
        for (int row = 0; row < window->sidebar()->count(); ++row)
            rows.append(window->sidebar()->item(row)->text());
        QCOMPARE(rows, (QStringList{"General", "Shortcuts", "Recording Rules", "Typing", "Advanced", "Support"}));
        const QList<QLabel *> labels = window->sidebarColumn()->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](const QLabel *label) { return label->text() == QLatin1String("Settings"); }));
        QVERIFY(qobject_cast<GeneralPage *>(window->pageView()));
        QCOMPARE(window->backAction()->toolTip(), QStringLiteral("Go to the previous settings page"));
        QCOMPARE(window->forwardAction()->toolTip(), QStringLiteral("Go to the next settings page"));
        QCOMPARE(window->backAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
        QCOMPARE(window->forwardAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    }

    void theSidebarFollowsTheHistory()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        // The history becomes general, typing, advanced with the last as current; one step back
        // then lands on typing and leaves an entry on both sides, so both actions are enabled.
        fixture.choose(P::typing);
        fixture.choose(P::advanced);
        window->backAction()->trigger();
        QCOMPARE(window->shownPage(), P::typing);
        QCOMPARE(window->windowTitle(), QStringLiteral("Typing — Lumetra Settings"));
        QCOMPARE(window->sidebar()->currentRow(), 3);
        QVERIFY(window->backAction()->isEnabled());
        QVERIFY(window->forwardAction()->isEnabled());
        // The current page's symbol in the label colour, every other one secondary.
        const QPalette palette = window->sidebar()->palette();
        for (int row = 0; row < window->sidebar()->count(); ++row) {
            const QColor expected = row == 3 ? panel::primaryLabelColor(palette) : panel::secondaryLabelColor(palette);
            QCOMPARE(fixture.iconColor(row).rgb(), expected.rgb());
        }
        // Choosing the current page again keeps forward.
        fixture.choose(P::typing);
        // The row is already current, so the list reports no change and the entry ahead, advanced,
        // stays in the history.
        QVERIFY(window->forwardAction()->isEnabled());
        QCOMPARE(fixture.model->navigation().history, (QList<P>{P::general, P::typing, P::advanced}));
        window->forwardAction()->trigger();
        QCOMPARE(window->shownPage(), P::advanced);
    }

    void bothShortcuts()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        // On the first page of the history, back does nothing; on the last, forward does nothing.
        fixture.press(Qt::Key_BracketLeft);
        QCOMPARE(fixture.model->navigation(), SettingsNavigation());
        fixture.choose(P::shortcuts);
        fixture.press(Qt::Key_BracketRight);
        QCOMPARE(window->shownPage(), P::shortcuts);
        fixture.press(Qt::Key_BracketLeft);
        QCOMPARE(window->shownPage(), P::general);
        fixture.press(Qt::Key_BracketRight);
        QCOMPARE(window->shownPage(), P::shortcuts);
        QCOMPARE(fixture.model->navigation().index, 1);
    }

    // Escape and Ctrl+W close the window from the sidebar and from a page's controls; a shortcut
    // field that records keeps both for itself.
    void closingKeys_data()
    {
        QTest::addColumn<P>("page");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("combined");
        QTest::addColumn<bool>("closes");
        // A key and its modifiers travel through the table as one int; closingKeys() splits them
        // again with fromCombined().
        const int escape = QKeyCombination(Qt::Key_Escape).toCombined();
        const int ctrlW = QKeyCombination(Qt::ControlModifier, Qt::Key_W).toCombined();
        QTest::newRow("Escape on the sidebar") << P::general << "sidebar" << escape << true;
        QTest::newRow("Ctrl+W on the sidebar") << P::general << "sidebar" << ctrlW << true;
        QTest::newRow("Escape on a check box") << P::advanced << "check box" << escape << true;
        QTest::newRow("Ctrl+W on a check box") << P::advanced << "check box" << ctrlW << true;
        QTest::newRow("Escape while recording") << P::shortcuts << "recorder" << escape << false;
        QTest::newRow("Ctrl+W while recording") << P::shortcuts << "recorder" << ctrlW << false;
    }
    void closingKeys()
    {
        QFETCH(P, page);
        QFETCH(QString, focus);
        QFETCH(int, combined);
        const QKeyCombination keys = QKeyCombination::fromCombined(combined);
        QFETCH(bool, closes);
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        fixture.choose(page);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget *target = window->sidebar();
        if (focus == QLatin1String("check box"))
            target = window->pageView()->findChild<QCheckBox *>();
        else if (focus == QLatin1String("recorder")) {
            target = qobject_cast<ShortcutsSettingsView *>(window->pageView())->toggleClipboardRecorder();
            // The page's shortcuts take input once the library has loaded.
            QTRY_COMPARE(fixture.loads.count(), 1);
            // Ends load 0, the one that follows from showing the window. A disabled widget cannot
            // take the focus, hence the wait for isEnabled() after it.
            fixture.loads.succeed(0, QList<SnippetRecord>());
            QTRY_VERIFY(target->isEnabled());
        }
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        auto *recorder = qobject_cast<ShortcutRecorder *>(target);
        if (recorder)
            QTRY_VERIFY(recorder->isRecording());
        // The key goes to the focused control and not to the window, so closing has to work past a
        // control that could have used the key itself.
        QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
        QCOMPARE(window->isVisible(), !closes);
        if (recorder) {
            // Escape ends the recording instead; Ctrl+W is a chord like any other.
            if (keys.key() == Qt::Key_Escape)
                QVERIFY(!recorder->isRecording());
            // Once the field gives the keys back, Escape closes.
            window->sidebar()->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(!recorder->isRecording());
            QTest::keyClick(window->sidebar(), Qt::Key_Escape);
            QVERIFY(!window->isVisible());
        }
        QCOMPARE(window->closeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    }

    // The sidebar's current row is filled with the accent while the sidebar has the keyboard focus,
    // and with a neutral grey (still apart from the window) when the focus is elsewhere.
    void theSidebarShowsTheKeyboardFocus()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        fixture.choose(P::advanced);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QListWidget *sidebar = window->sidebar();
        // Paints the list afresh on each call and reads a single pixel, four pixels in from the
        // row's right edge and at half its height.
        const auto rowFill = [sidebar] {
            const QRect row = sidebar->visualItemRect(sidebar->currentItem());
            const QImage image = sidebar->viewport()->grab().toImage();
            // A point of the row left of its text and right of its icon's margin.
            return image.pixelColor(row.right() - 4, row.center().y());
        };
        QWidget *field = window->pageView()->findChild<QCheckBox *>();
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        // Taken before the sidebar gets the focus, as the reference for the comparisons below.
        const QColor unfocused = rowFill();
        sidebar->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(sidebar->hasFocus());
        const QColor focused = rowFill();
        const QPalette palette = window->palette();
        const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
        // The three channel differences together must stay under 12, which leaves room for small
        // deviations in the painting. Accent (50, 100, 200) painted as (52, 103, 205) gives 2 + 3
        // + 5 = 10 and passes; differences of 4 each make 12 and fail.
        QVERIFY2(std::abs(focused.red() - accent.red()) + std::abs(focused.green() - accent.green()) +
                         std::abs(focused.blue() - accent.blue()) <
                     12,
                 qPrintable(focused.name() + QLatin1Char(' ') + accent.name()));
        QVERIFY2(appearance::contrastRatio(unfocused, focused) >= 1.5, qPrintable(unfocused.name()));
        QVERIFY(unfocused.rgb() != palette.color(QPalette::Base).rgb());
        QVERIFY(appearance::contrastRatio(sidebar->palette().color(QPalette::HighlightedText), focused) >= 3.0);
        field->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(rowFill().rgb(), unfocused.rgb());
        // The row's text stays legible on the neutral fill.
        QVERIFY(appearance::contrastRatio(sidebar->palette().color(QPalette::HighlightedText), unfocused) >= 4.5);
    }

    void aPageViewIsMadeAnewOnEveryChange()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        // A QPointer turns null when its widget is destroyed, which is how the test sees the old
        // view's end without touching freed memory.
        const QPointer<QWidget> general = window->pageView();
        // State of the view (here a property set on it) must not survive leaving the page.
        general->setProperty("touched", true);
        fixture.choose(P::support);
        // Checked with no event loop in between, so the old view must be gone by the time the
        // choice returns; a deletion left to a later event would fail here.
        QVERIFY(!general);
        QCOMPARE(window->pageHost()->widget(), window->pageView());
        window->backAction()->trigger();
        QVERIFY(window->pageView());
        QVERIFY(!window->pageView()->property("touched").isValid());
    }

    void reopensWhereItWasLeft()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        // Leaves the history at general, recordingRules, advanced with the middle one shown, so
        // that the page, back and forward can all be checked after reopening.
        fixture.choose(P::recordingRules);
        fixture.choose(P::advanced);
        window->backAction()->trigger();
        // Closing must only hide the window: the fixture keeps its pointer, and the next open()
        // shows the same object again.
        window->close();
        fixture.open();
        QCOMPARE(window->shownPage(), P::recordingRules);
        // A window made anew over the same model shows the same page and history.
        delete std::exchange(fixture.window, nullptr);
        SettingsWindow *another = fixture.open();
        QCOMPARE(another->shownPage(), P::recordingRules);
        QCOMPARE(another->windowTitle(), QStringLiteral("Recording Rules — Lumetra Settings"));
        // Both directions work in a window that has seen no navigation itself, so the history
        // lives in the model.
        QVERIFY(another->backAction()->isEnabled());
        QVERIFY(another->forwardAction()->isEnabled());
    }

    void sizes()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open();
        QCOMPARE(window->minimumSize(), QSize(700, 500));
        window->resize(300, 200);
        QCOMPARE(window->size(), QSize(700, 500));
        window->resize(1400, 700);
        QTRY_COMPARE(window->width(), 1400);
        // The sidebar stays between 190 and 220 even in a window 1400 wide, so the extra width
        // goes to the page.
        QVERIFY(window->sidebarColumn()->width() >= 190);
        QVERIFY(window->sidebarColumn()->width() <= 220);
        QVERIFY(window->pageHost()->width() >= 480);
        window->resize(700, 500);
        QTRY_COMPARE(window->width(), 700);
        QVERIFY(window->sidebarColumn()->width() >= 190);
        // At 700 the two lower bounds add up to 190 + 480 = 670, which leaves 30 for a wider
        // sidebar and the splitter's handle.
        QVERIFY(window->pageHost()->width() >= 480);
    }

    void everyShowRefreshesTheRulesThenReloadsTheShortcuts()
    {
        WindowFixture fixture;
        AppRecordingRulesModel *rules = fixture.model->appRecordingRulesModel();
        // Must come before open(), because showing the window starts the lookups; a later hold
        // could miss them.
        fixture.lookups->hold();
        SettingsWindow *window = fixture.open();
        QTRY_VERIFY(fixture.lookups->isWaiting());
        QCOMPARE(rules->refreshGeneration(), 1);
        // The shortcuts wait for the rules.
        QCOMPARE(fixture.loads.count(), 0);
        fixture.lookups->release();
        // The one app is org.example.App, the rule the fixture gives the model; the list fills
        // only after the lookup has been let through.
        QTRY_COMPARE(rules->recordingApps().size(), 1);
        QTRY_COMPARE(fixture.loads.count(), 1);
        QSignalSpy finished(window, &SettingsWindow::appearanceFinished);
        fixture.loads.succeed(0, QList<SnippetRecord>());
        QTRY_COMPARE(finished.count(), 1);
        // Shown again: both again.
        window->hide();
        window->show();
        QTRY_COMPARE(rules->refreshGeneration(), 2);
        QTRY_COMPARE(fixture.loads.count(), 2);
        fixture.loads.succeed(1, QList<SnippetRecord>());
        QTRY_COMPARE(finished.count(), 2);
    }

    void theResetButton()
    {
        int resets = 0;
        SettingsResetButton reset([&resets] { ++resets; });
        QCOMPARE(reset.button()->text(), QStringLiteral("Restore Defaults"));
        QCOMPARE(reset.button()->toolTip(), QStringLiteral("Restore defaults for this settings pane"));
        const QMargins margins = reset.layout()->contentsMargins();
        QCOMPARE(margins, QMargins(20, 12, 20, 12));
        reset.resize(500, reset.sizeHint().height());
        reset.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reset));
        // At the trailing edge.
        QCOMPARE(reset.button()->geometry().right(), reset.width() - 20 - 1);
        reset.button()->click();
        QCOMPARE(resets, 1);
        // No confirmation: nothing else came up.
        QCOMPARE(QApplication::topLevelWidgets().count(&reset), 1);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // Every stored setting of every page is set off its default; one page's "Restore Defaults" then
    // brings back exactly that page's settings (a key absent where the default is no value). A page
    // without resettable settings has no such button. Each page adds its keys here as it is built.
    // A window made without the pages' services (a test of the window alone) shows every page,
    // leaving out what needs a missing service.
    void everyPageShowsWithoutServices()
    {
        WindowFixture fixture;
        SettingsWindow *window = fixture.open(false);
        for (const P page : allSettingsPages()) {
            fixture.choose(page);
            QCOMPARE(window->shownPage(), page);
            QVERIFY(window->pageView());
        }
    }

    // The second column lists only what the page's reset changes, with the value expected
    // afterwards. An invalid QVariant stands for a key that is no longer stored, since reading an
    // absent key gives the same.
    void resetPerPage_data()
    {
        QTest::addColumn<P>("page");
        QTest::addColumn<QVariantMap>("afterReset");
        // A default can also be written out: this reset stores oneYear, where the recording rules
        // below have their keys removed.
        QTest::newRow("general") << P::general
                                 << QVariantMap{{QStringLiteral("historyPeriod"), QStringLiteral("oneYear")}};
        // The application shortcuts and clipboard typing; the snippets keep their shortcuts.
        QTest::newRow("shortcuts")
            << P::shortcuts
            << QVariantMap{{GlobalHotKeyRegistry::settingsKey(QStringLiteral("toggleClipboard")), QVariant()},
                           {GlobalHotKeyRegistry::settingsKey(QStringLiteral("typeClipboard")), QVariant()},
                           {QStringLiteral("clipboardTypingEnabled"), false}};
        QTest::newRow("recording rules") << P::recordingRules
                                         << QVariantMap{{QStringLiteral("contentRecordingRules"), QVariant()},
                                                        {QStringLiteral("appRecordingRules"), QVariant()}};
        QTest::newRow("typing") << P::typing
                                << QVariantMap{{QStringLiteral("typingIntervalMilliseconds"), qint64(0)},
                                               {QStringLiteral("keycodeTypingApps"),
                                                QVariantList{QStringLiteral("org.remmina.Remmina")}}};
        QTest::newRow("advanced") << P::advanced
                                  << QVariantMap{{QStringLiteral("useCompatibilityCapture"), QVariant()},
                                                 {QStringLiteral("maximumTextLength"), QVariant()},
                                                 {QStringLiteral("swapMenuBarClicks"), QVariant()}};
        // The empty map doubles as the sign that this page must have no reset button.
        QTest::newRow("support") << P::support << QVariantMap();
    }

    void resetPerPage()
    {
        QFETCH(P, page);
        QFETCH(QVariantMap, afterReset);
        WindowFixture fixture;
        const QVariantMap offDefaults = settingsOffTheirDefaults();
        for (auto it = offDefaults.cbegin(); it != offDefaults.cend(); ++it)
            QVERIFY(fixture.defaults.setValue(it.key(), *it));
        SettingsWindow *window = fixture.open();
        fixture.choose(page);
        QCOMPARE(window->shownPage(), page);
        SettingsResetButton *reset = window->pageView()->findChild<SettingsResetButton *>();
        // The restore of the shortcuts page runs over several turns of the event loop, so this
        // branch waits for its signal, while the other clicks and compares at once.
        if (auto *shortcuts = qobject_cast<ShortcutsSettingsView *>(window->pageView())) {
            // Its own restore, which loads the snippets first. Every load (the window's, the page's,
            // the restore's) ends with the one snippet.
            const SnippetRecord kept = keptSnippet();
            // Scans all loads from the first on each call, since new ones appear while the test
            // waits, and skips those already ended. It returns true so that it can stand inside a
            // polled condition.
            const auto endLoads = [&fixture, &kept] {
                for (int index = 0; index < fixture.loads.count(); ++index) {
                    if (!fixture.loads.hasEnded(index))
                        fixture.loads.succeed(index, QList<SnippetRecord>{kept});
                }
                return true;
            };
            // QTRY_VERIFY repeats the whole expression, so every poll ends the loads started since
            // the last one; otherwise the wait could hang on a load that nobody ends.
            QTRY_VERIFY(endLoads() && shortcuts->restoreButton()->isEnabled());
            QSignalSpy restored(shortcuts, &ShortcutsSettingsView::restoreFinished);
            shortcuts->restoreButton()->click();
            QTRY_VERIFY(endLoads() && restored.count() == 1);
            QCOMPARE(shortcuts->resetError(), std::nullopt);
            QCOMPARE(fixture.shortcuts.snippetsWithShortcuts(), QList<SnippetRecord>{kept});
        } else {
            QCOMPARE(reset != nullptr, !afterReset.isEmpty());
            if (reset)
                reset->button()->click();
        }
        // Goes through the settings of all pages, so a reset that reaches into another page's keys
        // fails as well. For the general page, historyPeriod must read oneYear while
        // typingIntervalMilliseconds must still be 25.
        for (auto it = offDefaults.cbegin(); it != offDefaults.cend(); ++it) {
            const QVariant expected = afterReset.contains(it.key()) ? afterReset.value(it.key()) : *it;
            QVERIFY2(fixture.defaults.value(it.key()) == expected, qPrintable(it.key()));
        }
    }

    void showingReadsButNeverWritesSettings()
    {
        WindowFixture fixture;
        // Set up before open(), so that writes made while the typing shortcut, the window and its
        // first page come up are counted too.
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        SettingsWindow *window = fixture.open();
        for (const P page : allSettingsPages())
            fixture.choose(page);
        QCOMPARE(window->pageInputs(), SettingsPageInputs());
        QCOMPARE(writes.count(), 0);
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
