// test-labels: desktop
// A person's first session with the real executable, on the test desktop, driven only through the
// X server (XTest keys and clicks) and checked from outside: what another client reads from the
// clipboard, which windows the window manager lists, the shortcuts the X server hands out, the
// process still running and the sanitizers silent. Password checks go through the real PAM stack
// (pam_wrapper with pam_matrix: the login password is one the test chose). Each step is a test
// function, run in order; once one fails the rest are skipped, so the first failure names the step.
#include "app/clipboard/ClipboardActionListView.h"
#include "app/settings/SettingsPage.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "core/model/HistoryPeriod.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "platform/auth/PamAuthenticator.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardTypes.h"
#include "support/ClipboardOwner.h"
#include "support/FakeClipboardProvider.h"
#include "support/LumetraProcess.h"
#include "support/OffGuiThread.h"
#include "support/OutsideStore.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../tools/typingtarget/TypingTargetClient.h"

#include <QDateTime>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

constexpr int journeyTimeout = 30000;
const QByteArray journeyPassword = "journey-pass-42";
const QByteArray journeyText = "journey plain text";
const QByteArray journeyLink = "https://example.org/journey";
const QByteArray journeySecret = "journey secret 7";
const QByteArray journeySnippetName = "Journey snippet";
const QByteArray journeySnippetText = "typed by the journey, 42 times!";
const QString panelTitle = QStringLiteral("Clipboard");
const QString editorTitle = QStringLiteral("Clipboard Editor");
const QString passwordTitle = QStringLiteral("Lumetra");
// Tab presses from the settings sidebar to the General page's history period.
constexpr int generalPageTabsToHistoryPeriod = 4;
// What the app logs each time the Clipboard Editor has settled on the item it shows.
const QByteArray editorSettledMilestone = "Editor selection settled";
// What the app logs when a shortcut recorder has taken a combination.
const QByteArray recordedMilestone = "Shortcut recorded";
// Tab presses from the Clipboard Editor's window, none of its fields focused, to the shortcut's
// action picker: the list, two more, the name, the shortcut recorder, the picker.
constexpr int editorTabsToActionPicker = 1;
// What the app logs when the panel shows the selected item locked (Return then unlocks it).
const QByteArray lockedMilestone = "Selected item shown locked";
// What the app logs each time its password prompt took a wrong password back and waits again.
const QByteArray retryMilestone = "Password prompt ready for another attempt";

// How many rows down the context menu of a plain-text history entry its "Secure Item" switch is,
// counted as the menu's keyboard moves (over enabled rows, separators skipped), the first row being
// one press of Down away.
int secureSwitchDownPresses()
{
    ClipboardActionListView actions;
    actions.facts.contentType = ClipboardPreviewKind::plainText;
    actions.facts.canEditContent = true;
    actions.facts.canTypeContent = true;
    actions.isSecure = false;
    actions.canChangeProtection = true;
    QMenu menu;
    actions.addTo(&menu);
    int presses = 0;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        ++presses;
        if (action->isCheckable())
            return presses;
    }
    return -1;
}

// What the store holds, read from outside by a history of the test's own over the app's database,
// with the key the app keeps in the keyring. Only while no copy of the app runs.
struct StoredHistory {
    QList<ClipboardRecord> history;
    QList<SnippetRecord> snippets;
};

StoredHistory readStore(const LumetraHome &home)
{
    const ClipboardHistory::Options options = outsideStoreOptions(home);
    return offGuiThread([&] {
        const std::shared_ptr<ClipboardHistory> history =
            ClipboardHistory::create(std::make_shared<FakeClipboardProvider>(), ClipboardStorage::disk, options);
        history->prepare(std::chrono::nanoseconds(0));
        return StoredHistory{history->historyRecords(QString()), history->snippetRecords(QString())};
    });
}

} // namespace

class TestJourneyDesktop : public QObject {
    Q_OBJECT

    LumetraHome m_home;
    X11Keyboard m_keyboard;
    X11Connection m_x;
    typingtarget::Client m_target;
    QProcess *m_app = nullptr;
    std::unique_ptr<ServedClipboard> m_copy;
    bool m_failed = false;
    bool m_expectRunning = true;
    std::optional<HistoryPeriod> m_period; // the one picked in the settings

    QStringList titles() { return clientTitles(m_x); }
    bool shows(const QString &title) { return titles().contains(title); }
    xcb_keycode_t key(xkb_keysym_t keysym) { return m_keyboard.keycodeOf(keysym); }
    void tap(xkb_keysym_t keysym) { m_keyboard.tap({}, key(keysym)); }
    void tapWith(const QList<xkb_keysym_t> &modifiers, xkb_keysym_t keysym)
    {
        QList<xcb_keycode_t> held;
        for (const xkb_keysym_t modifier : modifiers)
            held.append(key(modifier));
        m_keyboard.tap(held, key(keysym));
        m_keyboard.connection().roundTrip();
    }
    // Whether some client holds the keyboard (an open menu does): this client cannot grab it.
    bool keyboardHeld()
    {
        xcb_connection_t *c = m_x.get();
        const XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, m_x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr));
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            m_x.roundTrip();
            return false;
        }
        return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }
    QByteArray clipboardText() { return xclipOut("UTF8_STRING", std::chrono::seconds(2)); }

    // Super+Shift+V, the global shortcut, from wherever the focus is.
    bool openPanel()
    {
        if (shows(panelTitle))
            return true;
        const qsizetype before = m_home.log(m_app).size();
        tapWith({XKB_KEY_Super_L, XKB_KEY_Shift_L}, XKB_KEY_v);
        return QTest::qWaitFor([&] { return m_home.log(m_app).indexOf("Panel activated", before) >= 0; },
                               journeyTimeout);
    }

    // Another program copies, and keeps the clipboard until the next copy; the app has read it.
    bool copyFromAnotherProgram(QMap<QByteArray, QByteArray> targets)
    {
        const qsizetype before = m_home.log(m_app).count("Clipboard change read");
        if (!startNewSecond())
            return false;
        m_copy.reset();
        m_copy = std::make_unique<ServedClipboard>(std::move(targets));
        return m_copy->isValid() &&
               QTest::qWaitFor([&] { return m_home.log(m_app).count("Clipboard change read") > before; },
                               journeyTimeout);
    }

    // Opens the panel, types `query` over what its search field held and waits until its rows are
    // shown with `selected` selected: "an item" of the history, or "the typed text" when the
    // query finds none.
    bool search(const QByteArray &query, const QByteArray &selected = "an item")
    {
        if (!openPanel())
            return false;
        const qsizetype before = m_home.log(m_app).size();
        tapWith({XKB_KEY_Control_L}, XKB_KEY_a);
        if (!m_keyboard.type(query))
            return false;
        const QByteArray settled =
            "Search settled at " + QByteArray::number(query.size()) + " characters on " + selected;
        return QTest::qWaitFor([&] { return m_home.log(m_app).indexOf(settled, before) >= 0; }, journeyTimeout);
    }

    // The history keeps whole seconds and orders entries of the same second by their random
    // identifiers: a step that puts an entry on top of the history starts well into a second of its
    // own, after the one the app stamped the previous step with.
    bool startNewSecond()
    {
        const qint64 previous = QDateTime::currentSecsSinceEpoch();
        return QTest::qWaitFor(
            [&] {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                return now / 1000 > previous && now % 1000 >= 200;
            },
            journeyTimeout);
    }

    // Escape hides the panel; with a query typed, a first Escape empties the search field.
    bool hidePanel(bool searched = false)
    {
        if (searched) {
            const qsizetype before = m_home.log(m_app).size();
            tap(XKB_KEY_Escape);
            if (!QTest::qWaitFor(
                    [&] { return m_home.log(m_app).indexOf("Search settled at 0 characters", before) >= 0; },
                    journeyTimeout))
                return false;
        }
        tap(XKB_KEY_Escape);
        return QTest::qWaitFor([&] { return !shows(panelTitle); }, journeyTimeout);
    }

    // The global shortcut hides the panel again, wherever the focus went.
    bool togglePanelAway()
    {
        tapWith({XKB_KEY_Super_L, XKB_KEY_Shift_L}, XKB_KEY_v);
        return QTest::qWaitFor([&] { return !shows(panelTitle); }, journeyTimeout);
    }

    // Opens the panel on the whole history, newest first, and moves to the row `row` below the top.
    bool openRow(int row)
    {
        if (!openPanel())
            return false;
        for (int i = 0; i < row; ++i)
            tap(XKB_KEY_Down);
        return true;
    }

    // As openRow, for a secure row: waits until the panel shows it locked, so that Return unlocks it.
    bool openLockedRow(int row)
    {
        const qsizetype before = m_home.log(m_app).count(lockedMilestone);
        return openRow(row) &&
               QTest::qWaitFor([&] { return m_home.log(m_app).count(lockedMilestone) > before; }, journeyTimeout);
    }

    // Opens the panel, searches `query` and copies the first match with Return; the panel hides.
    bool copyBackFromPanel(const QByteArray &query)
    {
        if (!search(query))
            return false;
        if (!startNewSecond())
            return false;
        tap(XKB_KEY_Return);
        return QTest::qWaitFor([&] { return !shows(panelTitle); }, journeyTimeout);
    }

    // The app's windows on screen, by their xdotool ids.
    QStringList appWindows()
    {
        return runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--pid"), QString::number(m_app->processId())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The first of the app's windows on screen whose size `fits`, by its xdotool id; none without one.
    QString appWindow(const std::function<bool(int width, int height)> &fits)
    {
        static const QRegularExpression size(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        for (const QString &window : appWindows()) {
            const QRegularExpressionMatch match =
                size.match(runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window}));
            if (match.hasMatch() && fits(match.captured(1).toInt(), match.captured(2).toInt()))
                return window;
        }
        return {};
    }
    // The tray icon: the app's window on screen that lives inside the tray's window (trayer's, by
    // its WM_CLASS). Neither its size nor its embedding properties tell it from the app's other
    // windows: Qt marks every window as embeddable, and a tooltip can be as small.
    QString trayIconWindow()
    {
        for (const QString &window : appWindows()) {
            bool isNumber = false;
            xcb_window_t id = window.toUInt(&isNumber);
            while (isNumber && id != XCB_WINDOW_NONE && id != m_x.root()) {
                if (windowClass(id).contains("trayer"))
                    return window;
                const XcbReply<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(m_x.get(), xcb_query_tree(m_x.get(), id), nullptr));
                id = tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
            }
        }
        return {};
    }
    // A window's WM_CLASS (instance and class, NUL-separated); empty without one.
    QByteArray windowClass(xcb_window_t window)
    {
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_x.get(), xcb_get_property(m_x.get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }
    // The app's windows on screen with their names and geometry, for a failure's message.
    QString describeAppWindows()
    {
        QStringList lines;
        for (const QString &window : appWindows())
            lines << runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}).trimmed() +
                         QLatin1Char(' ') +
                         runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window}).simplified();
        return lines.join(QStringLiteral("; "));
    }
    // Whether the tray menu is on screen: a window of the app taller than the tray icon and narrower
    // than its other windows.
    bool trayMenuShown()
    {
        return !appWindow([](int width, int height) { return width < 400 && height > 100; }).isEmpty();
    }

    // The history period in the app's settings file, read from outside; none while it holds none.
    std::optional<HistoryPeriod> storedHistoryPeriod()
    {
        const UserDefaults settings(m_home.path(QStringLiteral("home/.config/com.lumetra.mac/settings.json")));
        const std::optional<QString> raw = settings.stringValue(ClipboardPreferences::Key::historyPeriod);
        return raw ? historyPeriodFromRaw(*raw) : std::nullopt;
    }

    // The settings window's title on `page`.
    static QString settingsWindowTitle(SettingsPage page)
    {
        return settingsPageTitle(page) + QStringLiteral(" — Lumetra Settings");
    }

    // The snippet's combination: Ctrl+Alt+J.
    xcb_keycode_t snippetKey() { return key(XKB_KEY_j); }
    uint16_t snippetModifiers()
    {
        return m_keyboard.modifierBit(XKB_KEY_Control_L) | m_keyboard.modifierBit(XKB_KEY_Alt_L);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!qgetenv("LUMETRA_EXECUTABLE").isEmpty());
        QVERIFY(m_home.isValid());
        QVERIFY(m_keyboard.isValid());
        QVERIFY(m_x.isValid());
        QVERIFY2(m_home.usePamMatrix(PamAuthenticator::currentUserName(), journeyPassword),
                 "pam_wrapper and pam_matrix (libpam-wrapper) are needed");
        m_home.collectSanitizerReports();
        QVERIFY(m_target.start());
    }

    void init()
    {
        if (m_failed)
            QSKIP("an earlier step failed");
    }

    void cleanup()
    {
        const bool failed = QTest::currentTestFailed();
        m_failed = m_failed || failed;
        if (QTest::currentTestFunction() == QByteArray("initTestCase"))
            return;
        if (failed && m_app)
            qWarning().noquote() << "The app's log:\n" << QString::fromUtf8(m_home.log(m_app));
        // After every step: no sanitizer report, and the app still running (until it is asked to quit).
        const QByteArray reports = m_home.sanitizerReports();
        if (!reports.isEmpty()) {
            m_failed = true;
            QFAIL(reports.constData());
        }
        if (m_app && m_expectRunning && m_app->state() != QProcess::Running) {
            m_failed = true;
            QFAIL(qPrintable(QStringLiteral("the app ended (status %1); its log:\n%2")
                                 .arg(m_app->exitCode())
                                 .arg(QString::fromUtf8(m_home.log(m_app)))));
        }
    }

    void firstLaunchShowsTheWelcomeThenThePanel()
    {
        m_app = m_home.start();
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Welcome to Lumetra")), journeyTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_home.said(m_app, "Tray icon embedded"), journeyTimeout);
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(panelTitle), journeyTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_home.said(m_app, "Storage ready"), journeyTimeout);
        tap(XKB_KEY_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelTitle), journeyTimeout);
    }

    void recordsATextALinkAndAHintedSecret()
    {
        QVERIFY(copyFromAnotherProgram({{"UTF8_STRING", journeyText}}));
        QVERIFY(copyFromAnotherProgram({{"UTF8_STRING", journeyLink}}));
        QVERIFY(copyFromAnotherProgram({{"UTF8_STRING", journeySecret}, {x11KdePasswordHint, "secret"}}));
    }

    void theGlobalShortcutOpensThePanelAndASearchCopiesBack()
    {
        QVERIFY(copyBackFromPanel("plain text"));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), journeyText, journeyTimeout);
        QVERIFY(copyBackFromPanel("example.org"));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), journeyLink, journeyTimeout);
    }

    void theHintedSecretIsSecure()
    {
        // A secure entry is never found through its content: the history lists the text and the
        // link (copied back), then the secret. Return on it asks for the password
        // instead of copying.
        QVERIFY(search("journey secret", "the typed text"));
        QVERIFY(hidePanel(true));
        QVERIFY(openLockedRow(2));
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(passwordTitle), journeyTimeout);
        tap(XKB_KEY_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(passwordTitle), journeyTimeout);
        QCOMPARE(m_home.attempts(), 0);
        QCOMPARE(clipboardText(), journeyLink);
        QVERIFY(togglePanelAway());
    }

    void markingTheTextSecureHidesItsContent()
    {
        const int presses = secureSwitchDownPresses();
        QVERIFY(presses > 0);
        QVERIFY(search("plain text"));
        tapWith({XKB_KEY_Shift_L}, XKB_KEY_F10);
        for (int i = 0; i < presses; ++i)
            tap(XKB_KEY_Down);
        tap(XKB_KEY_Return);
        // Protecting an item takes the login password too.
        QTRY_VERIFY_WITH_TIMEOUT(shows(passwordTitle), journeyTimeout);
        QVERIFY(m_keyboard.type(journeyPassword));
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(passwordTitle), journeyTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_home.attempts(), 1, journeyTimeout);
        // Hiding the panel locks what that password unlocked. Secure now: its content finds it no more.
        QVERIFY(togglePanelAway());
        QVERIFY(search("plain text", "the typed text"));
        QVERIFY(hidePanel(true));
    }

    void aWrongPasswordIsRefusedAndTheRightOneUnlocks()
    {
        // The history: the link (copied back last), the text, the secret. Return on the locked text
        // asks for the password.
        QVERIFY(openLockedRow(1));
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(passwordTitle), journeyTimeout);
        const qsizetype retries = m_home.log(m_app).count(retryMilestone);
        QVERIFY(m_keyboard.type("wrong-" + journeyPassword));
        tap(XKB_KEY_Return);
        // PAM saw the wrong password; the same prompt stays, its field emptied and editable again.
        QTRY_COMPARE_WITH_TIMEOUT(m_home.attempts(), 2, journeyTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_home.log(m_app).count(retryMilestone), retries + 1, journeyTimeout);
        QVERIFY2(shows(passwordTitle), "the password prompt closed after one wrong password");
        const qsizetype prompted = m_home.log(m_app).size();
        QVERIFY(m_keyboard.type(journeyPassword));
        tap(XKB_KEY_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_home.attempts(), 3, journeyTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(passwordTitle), journeyTimeout);
        QCOMPARE(m_home.log(m_app).count(retryMilestone), retries + 1);
        // The keys go to the panel again once the window manager has given it back the focus.
        QTRY_VERIFY_WITH_TIMEOUT(m_home.log(m_app).indexOf("Panel activated", prompted) >= 0, journeyTimeout);
        // Unlocked: Return copies the item (neither password is anywhere on the clipboard), which
        // puts it on top.
        QVERIFY(startNewSecond());
        tap(XKB_KEY_Return);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), journeyText, journeyTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelTitle), journeyTimeout);
    }

    void theEditorMakesASnippetThatTypesIntoAnotherProgram()
    {
        QVERIFY(anotherClientCanGrab(snippetKey(), snippetModifiers()));
        QVERIFY(openPanel());
        const qsizetype settled = m_home.log(m_app).count(editorSettledMilestone);
        tapWith({XKB_KEY_Control_L, XKB_KEY_Shift_L}, XKB_KEY_l);
        QTRY_VERIFY_WITH_TIMEOUT(shows(editorTitle), journeyTimeout);
        QVERIFY(waitForWindowManager());
        // New Snippet takes effect once the editor has shown its first item.
        QTRY_VERIFY_WITH_TIMEOUT(m_home.log(m_app).count(editorSettledMilestone) > settled, journeyTimeout);
        // A new snippet: its name (over the proposed one), its content, then back to the shortcut.
        tapWith({XKB_KEY_Control_L}, XKB_KEY_n);
        tapWith({XKB_KEY_Control_L}, XKB_KEY_a);
        QVERIFY(m_keyboard.type(journeySnippetName));
        tap(XKB_KEY_Tab); // the shortcut recorder, recording
        tap(XKB_KEY_Tab); // past the action picker, off while there is no shortcut, to the content
        QVERIFY(m_keyboard.type(journeySnippetText));
        tapWith({XKB_KEY_Shift_L}, XKB_KEY_Tab); // the shortcut recorder, recording
        const qsizetype recorded = m_home.log(m_app).count(recordedMilestone);
        tapWith({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_j);
        QTRY_VERIFY_WITH_TIMEOUT(m_home.log(m_app).count(recordedMilestone) > recorded, journeyTimeout);
        // Recorded, the recorder keeps the focus; Tab goes on to the action picker beside it, on now:
        // Down picks "Type Text".
        for (int i = 0; i < editorTabsToActionPicker; ++i)
            tap(XKB_KEY_Tab);
        tap(XKB_KEY_Down);
        tapWith({XKB_KEY_Control_L}, XKB_KEY_s);
        // Saved: the app holds the combination.
        QTRY_VERIFY_WITH_TIMEOUT(!anotherClientCanGrab(snippetKey(), snippetModifiers()), journeyTimeout);

        QVERIFY(activateWindow(m_target.window()));
        QVERIFY(m_target.clear());
        tapWith({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_j);
        QVERIFY2(m_target.waitFor(QString::fromUtf8(journeySnippetText)),
                 qPrintable(m_target.text().value_or(QStringLiteral("(no answer)"))));
        QCOMPARE(m_target.text()->toUtf8(), journeySnippetText);
    }

    void everySettingsPageOpensAndKeepsAChange()
    {
        const HistoryPeriod before = storedHistoryPeriod().value_or(kDefaultHistoryPeriod);
        const qsizetype next = allHistoryPeriods().indexOf(before) + 1;
        QVERIFY(next > 0 && next < allHistoryPeriods().size());
        QVERIFY(openPanel());
        tapWith({XKB_KEY_Control_L}, XKB_KEY_comma);
        const QList<SettingsPage> pages = allSettingsPages();
        QTRY_VERIFY_WITH_TIMEOUT(shows(settingsWindowTitle(pages.first())), journeyTimeout);
        QVERIFY(waitForWindowManager());
        // The sidebar has the focus: Tab goes through the General page's checkboxes (launch at login,
        // the two update switches) to the history period, where Down picks the next longer one.
        for (int i = 0; i < generalPageTabsToHistoryPeriod; ++i)
            tap(XKB_KEY_Tab);
        tap(XKB_KEY_Down);
        m_period = allHistoryPeriods().at(next);
        QTRY_COMPARE_WITH_TIMEOUT(storedHistoryPeriod(), m_period, journeyTimeout);
        // Back in the sidebar, Down goes to the next page.
        for (int i = 0; i < generalPageTabsToHistoryPeriod; ++i)
            tapWith({XKB_KEY_Shift_L}, XKB_KEY_Tab);
        for (qsizetype i = 1; i < pages.size(); ++i) {
            tap(XKB_KEY_Down);
            QTRY_VERIFY2_WITH_TIMEOUT(shows(settingsWindowTitle(pages.at(i))),
                                      qPrintable(titles().join(QStringLiteral(", "))), journeyTimeout);
        }
        // Ctrl+W closes the window.
        tapWith({XKB_KEY_Control_L}, XKB_KEY_w);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(settingsWindowTitle(pages.last())), journeyTimeout);
    }

    void helpOpensTheWelcomeAndAbout()
    {
        const QList<std::pair<int, QString>> entries = {{0, QStringLiteral("Welcome to Lumetra")},
                                                        {1, QStringLiteral("About Lumetra")}};
        for (const auto &[below, title] : entries) {
            const QString icon = trayIconWindow();
            QVERIFY2(!icon.isEmpty(), "no tray icon of the app on screen");
            const qsizetype clicked = m_home.log(m_app).count("Tray icon clicked");
            const qsizetype shown = m_home.log(m_app).count("Tray menu shown");
            QVERIFY(runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("4"),
                             QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("1")}) !=
                    QStringLiteral("failed"));
            // The menu is open once it is shown and holds the keyboard: Toggle Clipboard, Clipboard
            // Editor, Pause Recording, Clipboard Window, Settings, Help. The keyboard is probed only
            // once the menu is on screen: a probe before the menu's own grab would take it away.
            QTRY_VERIFY2_WITH_TIMEOUT(m_home.log(m_app).count("Tray menu shown") > shown,
                                      m_home.log(m_app).count("Tray icon clicked") > clicked
                                          ? "the app took the click but showed no menu"
                                          : "the click on the tray icon did not reach the app",
                                      journeyTimeout);
            QTRY_VERIFY2_WITH_TIMEOUT(trayMenuShown(), qPrintable(describeAppWindows()), journeyTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(keyboardHeld(), journeyTimeout);
            for (int i = 0; i < 6; ++i)
                tap(XKB_KEY_Down);
            tap(XKB_KEY_Right);
            for (int i = 0; i < below; ++i)
                tap(XKB_KEY_Down);
            tap(XKB_KEY_Return);
            QTRY_VERIFY_WITH_TIMEOUT(shows(title), journeyTimeout);
            QVERIFY(waitForWindowManager());
            // The window manager's Alt+F4 closes either window.
            tapWith({XKB_KEY_Alt_L}, XKB_KEY_F4);
            QTRY_VERIFY_WITH_TIMEOUT(!shows(title), journeyTimeout);
        }
    }

    void quitAndRelaunchKeepEverything()
    {
        QVERIFY(openPanel());
        m_expectRunning = false;
        tapWith({XKB_KEY_Control_L}, XKB_KEY_q);
        QVERIFY(m_app->waitForFinished(journeyTimeout));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(anotherClientCanGrab(snippetKey(), snippetModifiers()), journeyTimeout);

        // The store, opened from outside with the key from the keyring: the three entries (the
        // text and the secret secure) and nothing else (no password typed anywhere was recorded),
        // the snippet with its shortcut and action.
        {
            const StoredHistory stored = readStore(m_home);
            QStringList titles;
            int secure = 0;
            for (const ClipboardRecord &record : stored.history) {
                titles << record.title;
                secure += record.isSecure ? 1 : 0;
            }
            QCOMPARE(stored.history.size(), 4); // with the welcome's sample entry
            QVERIFY2(titles.contains(QString::fromUtf8(journeyLink)), qPrintable(titles.join(u'|')));
            QVERIFY2(!titles.contains(QString::fromUtf8(journeyText)), qPrintable(titles.join(u'|')));
            QCOMPARE(secure, 2);
            const auto snippet =
                std::find_if(stored.snippets.begin(), stored.snippets.end(),
                             [](const SnippetRecord &s) { return s.title() == QString::fromUtf8(journeySnippetName); });
            QVERIFY(snippet != stored.snippets.end());
            QCOMPARE(snippet->contentText, QString::fromUtf8(journeySnippetText));
            QVERIFY(snippet->shortcut);
            QCOMPARE(snippet->shortcut->action, SnippetShortcut::Action::typeText);
            QCOMPARE(snippet->shortcut->modifiers, SnippetShortcut::controlModifier | SnippetShortcut::optionModifier);
        }

        m_app = m_home.start();
        m_expectRunning = true;
        QTRY_VERIFY_WITH_TIMEOUT(m_home.said(m_app, "Storage ready"), journeyTimeout);
        QVERIFY(!shows(QStringLiteral("Welcome to Lumetra")));
        // The snippet's shortcut is held again, and types.
        QTRY_VERIFY_WITH_TIMEOUT(!anotherClientCanGrab(snippetKey(), snippetModifiers()), journeyTimeout);
        QVERIFY(activateWindow(m_target.window()));
        QVERIFY(m_target.clear());
        tapWith({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_j);
        QVERIFY(m_target.waitFor(QString::fromUtf8(journeySnippetText)));
        m_expectRunning = false;
        QVERIFY(openPanel());
        tapWith({XKB_KEY_Control_L}, XKB_KEY_q);
        QVERIFY(m_app->waitForFinished(journeyTimeout));
        QCOMPARE(m_app->exitCode(), 0);
        // The history period picked in the settings outlived both runs.
        QVERIFY(m_period);
        QCOMPARE(storedHistoryPeriod(), m_period);
    }
};

QTEST_MAIN(TestJourneyDesktop)
#include "tst_journeydesktop.moc"
