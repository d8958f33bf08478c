// test-labels: desktop
// A person's first session with the real executable, on the test desktop, driven only through the
// X server (XTest keys and clicks) and checked from outside: what another client reads from the
// clipboard, which windows the window manager lists, the shortcuts the X server hands out, the
// process still running and the sanitizers silent. Password checks go through the real PAM stack
// (pam_wrapper with pam_matrix: the login password is one the test chose). Each step is a test
// function, run in order; once one fails the rest are skipped, so the first failure names the step.
#include "app/clipboard/ClipboardActionListView.h"
#include "app/settings/SettingsPage.h"
#include "platform/auth/PamAuthenticator.h"
#include "platform/x11/X11ClipboardTypes.h"
#include "support/ClipboardOwner.h"
#include "support/LumetraProcess.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../tools/typingtarget/TypingTargetClient.h"

#include <QMenu>
#include <QTest>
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

} // namespace

class TestJourneyDesktop : public QObject {
    Q_OBJECT

    LumetraHome m_home;
    X11Keyboard m_keyboard;
    X11Connection m_x;
    typingtarget::Client m_target;
    QProcess *m_app = nullptr;
    bool m_failed = false;
    bool m_expectRunning = true;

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
    QByteArray clipboardText() { return xclipOut("UTF8_STRING"); }

    // Super+Shift+V, the global shortcut, from wherever the focus is.
    bool openPanel()
    {
        if (!shows(panelTitle))
            tapWith({XKB_KEY_Super_L, XKB_KEY_Shift_L}, XKB_KEY_v);
        return QTest::qWaitFor([&] { return shows(panelTitle); }, journeyTimeout);
    }

    // Another program copies: the app has read the clipboard once it asked for `content`.
    bool copyFromAnotherProgram(QMap<QByteArray, QByteArray> targets, const QByteArray &content)
    {
        ServedClipboard copy(std::move(targets));
        if (!copy.isValid())
            return false;
        return QTest::qWaitFor([&] { return copy.wasAskedFor(content); }, journeyTimeout);
    }

    // Opens the panel, searches `query` and copies the first match with Return; the panel hides.
    bool copyBackFromPanel(const QByteArray &query)
    {
        if (!openPanel() || !m_keyboard.type(query))
            return false;
        tap(XKB_KEY_Return);
        return QTest::qWaitFor([&] { return !shows(panelTitle); }, journeyTimeout);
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
        QVERIFY(copyFromAnotherProgram({{"UTF8_STRING", journeyText}}, "UTF8_STRING"));
        QVERIFY(copyFromAnotherProgram({{"UTF8_STRING", journeyLink}}, "UTF8_STRING"));
        QVERIFY(
            copyFromAnotherProgram({{"UTF8_STRING", journeySecret}, {x11KdePasswordHint, "secret"}}, "UTF8_STRING"));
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
        // Return on a locked row asks for the password instead of copying.
        QVERIFY(openPanel());
        QVERIFY(m_keyboard.type("secret"));
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(passwordTitle), journeyTimeout);
        tap(XKB_KEY_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(passwordTitle), journeyTimeout);
        QCOMPARE(m_home.attempts(), 0);
        QCOMPARE(clipboardText(), journeyLink);
        tap(XKB_KEY_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelTitle), journeyTimeout);
    }

    void markingTheTextSecureLocksIt()
    {
        const int presses = secureSwitchDownPresses();
        QVERIFY(presses > 0);
        QVERIFY(openPanel());
        QVERIFY(m_keyboard.type("plain text"));
        tapWith({XKB_KEY_Shift_L}, XKB_KEY_F10);
        for (int i = 0; i < presses; ++i)
            tap(XKB_KEY_Down);
        tap(XKB_KEY_Return);
        // Locked now: Return asks for the password.
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(passwordTitle), journeyTimeout);
    }

    void aWrongPasswordIsRefusedAndTheRightOneUnlocks()
    {
        QVERIFY(shows(passwordTitle));
        QVERIFY(m_keyboard.type("wrong-" + journeyPassword));
        tap(XKB_KEY_Return);
        // PAM saw the wrong password; the same prompt stays, its field emptied.
        QTRY_COMPARE_WITH_TIMEOUT(m_home.attempts(), 1, journeyTimeout);
        QVERIFY(waitForWindowManager());
        QVERIFY2(shows(passwordTitle), "the password prompt closed after one wrong password");
        QVERIFY(m_keyboard.type(journeyPassword));
        tap(XKB_KEY_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_home.attempts(), 2, journeyTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(passwordTitle), journeyTimeout);
        QVERIFY(shows(panelTitle));
        // Unlocked: Return copies the item (neither password is anywhere on the clipboard).
        tap(XKB_KEY_Return);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), journeyText, journeyTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelTitle), journeyTimeout);
    }

    void theEditorMakesASnippetThatTypesIntoAnotherProgram()
    {
        QVERIFY(anotherClientCanGrab(snippetKey(), snippetModifiers()));
        QVERIFY(openPanel());
        tapWith({XKB_KEY_Control_L, XKB_KEY_Shift_L}, XKB_KEY_l);
        QTRY_VERIFY_WITH_TIMEOUT(shows(editorTitle), journeyTimeout);
        QVERIFY(waitForWindowManager());
        // A new snippet: its name, its content, then back to the shortcut and its action.
        tapWith({XKB_KEY_Control_L}, XKB_KEY_n);
        QVERIFY(m_keyboard.type(journeySnippetName));
        tap(XKB_KEY_Tab); // the shortcut recorder, recording
        tapWith({XKB_KEY_Control_L, XKB_KEY_Alt_L}, XKB_KEY_j);
        tap(XKB_KEY_Tab); // the action picker
        tap(XKB_KEY_Tab); // the content
        QVERIFY(m_keyboard.type(journeySnippetText));
        tapWith({XKB_KEY_Shift_L}, XKB_KEY_Tab);
        tap(XKB_KEY_Down); // "Type Text"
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

    void everySettingsPageOpens()
    {
        QVERIFY(openPanel());
        tapWith({XKB_KEY_Control_L}, XKB_KEY_comma);
        const QList<SettingsPage> pages = allSettingsPages();
        QTRY_VERIFY_WITH_TIMEOUT(shows(settingsPageTitle(pages.first())), journeyTimeout);
        QVERIFY(waitForWindowManager());
        // The sidebar has the focus: Down goes to the next page.
        for (qsizetype i = 1; i < pages.size(); ++i) {
            tap(XKB_KEY_Down);
            QTRY_VERIFY2_WITH_TIMEOUT(shows(settingsPageTitle(pages.at(i))),
                                      qPrintable(titles().join(QStringLiteral(", "))), journeyTimeout);
        }
        tapWith({XKB_KEY_Control_L}, XKB_KEY_w);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(settingsPageTitle(pages.last())), journeyTimeout);
    }

    void helpOpensTheWelcomeAndAbout()
    {
        const QList<std::pair<int, QString>> entries = {{0, QStringLiteral("Welcome to Lumetra")},
                                                        {1, QStringLiteral("About Lumetra")}};
        for (const auto &[below, title] : entries) {
            // The tray icon: the process's one small window on screen.
            const QStringList windows =
                runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--pid"), QString::number(m_app->processId())})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QString icon;
            for (const QString &window : windows) {
                const QString geometry =
                    runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
                if (geometry.contains(QStringLiteral("Geometry: 2")) || geometry.contains(QStringLiteral("x2")))
                    icon = window;
            }
            QVERIFY2(!icon.isEmpty(), qPrintable(windows.join(QStringLiteral(", "))));
            QVERIFY(runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("4"),
                             QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("1")}) !=
                    QStringLiteral("failed"));
            // Toggle Clipboard, Clipboard Editor, Pause Recording, Clipboard Window, Settings, Help.
            QVERIFY(waitForWindowManager());
            for (int i = 0; i < 6; ++i)
                tap(XKB_KEY_Down);
            tap(XKB_KEY_Right);
            for (int i = 0; i < below; ++i)
                tap(XKB_KEY_Down);
            tap(XKB_KEY_Return);
            QTRY_VERIFY_WITH_TIMEOUT(shows(title), journeyTimeout);
            QVERIFY(waitForWindowManager());
            tap(XKB_KEY_Escape);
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
        // Every item is found again; the link copies back as it was.
        QVERIFY(copyBackFromPanel("example.org"));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), journeyLink, journeyTimeout);
        // The text is still secure and the secret too: Return asks for the password.
        for (const QByteArray &query : {QByteArray("plain text"), QByteArray("secret")}) {
            QVERIFY(openPanel());
            QVERIFY(m_keyboard.type(query));
            tap(XKB_KEY_Return);
            QTRY_VERIFY_WITH_TIMEOUT(shows(passwordTitle), journeyTimeout);
            QVERIFY(m_keyboard.type(journeyPassword));
            tap(XKB_KEY_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!shows(passwordTitle), journeyTimeout);
            tap(XKB_KEY_Return);
            QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), query == "secret" ? journeySecret : journeyText, journeyTimeout);
        }
        m_expectRunning = false;
        QVERIFY(openPanel());
        tapWith({XKB_KEY_Control_L}, XKB_KEY_q);
        QVERIFY(m_app->waitForFinished(journeyTimeout));
        QCOMPARE(m_app->exitCode(), 0);
    }
};

QTEST_MAIN(TestJourneyDesktop)
#include "tst_journeydesktop.moc"
