// test-labels: desktop
// The panel's keys pressed at once, as a quick person presses them, on the real executable on the
// test desktop, driven through the X server and checked from outside (what another client reads
// from the clipboard, the text a window of another program receives, the windows the window manager
// lists). Nothing waits for the panel to settle before a key: a key pressed while the rows, the
// selection or the unlocked content are still on their way acts on what the person sees once they
// arrive, and a secure item never reaches the clipboard without its password.
#include "app/shell/WelcomeContent.h"
#include "platform/auth/PamAuthenticator.h"
#include "platform/x11/X11ClipboardTypes.h"
#include "support/ClipboardOwner.h"
#include "support/LumetraProcess.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../tools/typingtarget/TypingTargetClient.h"

#include <QDateTime>
#include <QTest>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

constexpr int panelKeysTimeout = 30000;
const QByteArray panelKeysPassword = "panel-keys-pass-7";
const QString panelKeysPanelTitle = QStringLiteral("Clipboard");
const QString panelKeysWelcomeTitle = QStringLiteral("Welcome to Lumetra");
const QString panelKeysPasswordTitle = QStringLiteral("Lumetra");
const QByteArray panelKeysText = "panel keys plain text";
const QByteArray panelKeysSecret = "panel keys secret 9";
const QByteArray panelKeysLink = "https://example.org/panel-keys";
const QByteArray panelKeysOtherSecret = "panel keys second secret 3";
const QByteArray panelKeysNote = "panel keys note";

} // namespace

class TestPanelKeysDesktop : public QObject {
    Q_OBJECT

    X11Keyboard m_keyboard;
    X11Connection m_x;
    typingtarget::Client m_target;
    std::unique_ptr<ServedClipboard> m_copy;

    // One run of the app in a home of its own.
    struct Run {
        LumetraHome home;
        QProcess *app = nullptr;
        QByteArray log() { return home.log(app); }
    };
    std::unique_ptr<Run> m_run; // the run the history cases share
    bool m_historyFailed = false;

    bool shows(const QString &title) { return clientTitles(m_x).contains(title); }
    xcb_keycode_t key(xkb_keysym_t keysym) { return m_keyboard.keycodeOf(keysym); }
    void tap(xkb_keysym_t keysym)
    {
        m_keyboard.tap({}, key(keysym));
        m_keyboard.connection().roundTrip();
    }
    void tapWith(const QList<xkb_keysym_t> &modifiers, xkb_keysym_t keysym)
    {
        QList<xcb_keycode_t> held;
        for (const xkb_keysym_t modifier : modifiers)
            held.append(key(modifier));
        m_keyboard.tap(held, key(keysym));
        m_keyboard.connection().roundTrip();
    }
    QByteArray clipboardText() { return xclipOut("UTF8_STRING", std::chrono::seconds(2)); }

    // A fresh home: the welcome shows, Return in it opens the panel over the storage it prepares,
    // Escape hides the panel.
    bool startFresh(Run &run)
    {
        if (!run.home.isValid() || !run.home.usePamMatrix(PamAuthenticator::currentUserName(), panelKeysPassword))
            return false;
        run.home.collectSanitizerReports();
        run.app = run.home.start();
        if (!QTest::qWaitFor([&] { return shows(panelKeysWelcomeTitle); }, panelKeysTimeout) ||
            !QTest::qWaitFor([&] { return run.home.said(run.app, "Tray icon embedded"); }, panelKeysTimeout))
            return false;
        tap(XKB_KEY_Return);
        if (!QTest::qWaitFor([&] { return shows(panelKeysPanelTitle); }, panelKeysTimeout) ||
            !QTest::qWaitFor([&] { return run.home.said(run.app, "Storage ready"); }, panelKeysTimeout))
            return false;
        tap(XKB_KEY_Escape);
        return QTest::qWaitFor([&] { return !shows(panelKeysPanelTitle); }, panelKeysTimeout);
    }

    // Another program copies and keeps the clipboard until the next copy; the app has read it and
    // its history rows have followed. Each copy starts in a second of its own, so that the history
    // orders them as they came.
    bool copyFromAnotherProgram(Run &run, QMap<QByteArray, QByteArray> targets)
    {
        const qsizetype before = run.log().size();
        const qint64 previous = QDateTime::currentSecsSinceEpoch();
        if (!QTest::qWaitFor(
                [&] {
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    return now / 1000 > previous && now % 1000 >= 200;
                },
                panelKeysTimeout))
            return false;
        m_copy.reset();
        m_copy = std::make_unique<ServedClipboard>(std::move(targets));
        qsizetype read = -1;
        return m_copy->isValid() &&
               QTest::qWaitFor([&] { return (read = run.log().indexOf("Clipboard change read", before)) >= 0; },
                               panelKeysTimeout) &&
               QTest::qWaitFor([&] { return run.log().indexOf("Search settled", read) >= 0; }, panelKeysTimeout);
    }

    // The text of the welcome's history entry, as Type Text enters it.
    static QString welcomeText()
    {
        const ClipboardItem item = makeWelcomeHistoryItem();
        for (const ClipboardRepresentation &representation : item.representations()) {
            if (representation.typeIdentifier == QStringLiteral("public.utf8-plain-text") && representation.data())
                return QString::fromUtf8(*representation.data());
        }
        return QString();
    }

    // Super+Shift+V, the global shortcut; true once the panel was activated.
    bool openPanel(Run &run)
    {
        const qsizetype before = run.log().size();
        tapWith({XKB_KEY_Super_L, XKB_KEY_Shift_L}, XKB_KEY_v);
        return QTest::qWaitFor([&] { return run.log().indexOf("Panel activated", before) >= 0; }, panelKeysTimeout);
    }

    // After every case: no sanitizer report, the app still running.
    void checkRun(Run &run)
    {
        const QByteArray reports = run.home.sanitizerReports();
        QVERIFY2(reports.isEmpty(), reports.constData());
        QVERIFY2(run.app && run.app->state() == QProcess::Running, run.log().constData());
    }

    static void quit(Run &run)
    {
        if (!run.app || run.app->state() != QProcess::Running)
            return;
        run.app->terminate();
        run.app->waitForFinished(panelKeysTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!qgetenv("LUMETRA_EXECUTABLE").isEmpty());
        QVERIFY(m_keyboard.isValid());
        QVERIFY(m_x.isValid());
        QVERIFY(m_target.start());
    }

    // The history cases build on each other: once one fails, the rest are skipped.
    void init()
    {
        if (m_historyFailed)
            QSKIP("an earlier step of the shared run failed");
    }

    void cleanup()
    {
        if (!QTest::currentTestFailed() || !m_run)
            return;
        m_historyFailed = true;
        if (m_run->app)
            qWarning().noquote() << "The app's log:\n" << QString::fromUtf8(m_run->log());
    }

    void cleanupTestCase()
    {
        if (m_run)
            quit(*m_run);
    }

    void firstTypeTextAfterTheWelcomeTypes()
    {
        Run run;
        QVERIFY2(startFresh(run), run.app ? run.log().constData() : "pam_wrapper and pam_matrix are needed");
        const QByteArray text = "typed after the welcome, 12 times";
        QVERIFY(copyFromAnotherProgram(run, {{"UTF8_STRING", text}}));
        // The person works in another program's window and calls the panel over it; Ctrl+Return at
        // once types the newest item, the copy, into that window.
        QVERIFY(activateWindow(m_target.window()));
        QVERIFY(m_target.clear());
        QVERIFY(openPanel(run));
        tapWith({XKB_KEY_Control_L}, XKB_KEY_Return);
        const bool typed = m_target.waitFor(QString::fromUtf8(text), panelKeysTimeout);
        QVERIFY2(typed, qPrintable(m_target.text().value_or(QStringLiteral("(no answer)")) + QStringLiteral("\n") +
                                   QString::fromUtf8(run.log())));
        QCOMPARE(m_target.text()->toUtf8(), text);
        checkRun(run);
        quit(run);
        QCOMPARE(run.app->exitCode(), 0);
    }

    void typeTextAtOnceInThePanelTheWelcomeOpens()
    {
        // The person was in another program's window when Lumetra started; Return in the welcome
        // opens the panel over the storage it prepares, and Ctrl+Return at once types the selected
        // item (the welcome's text) into that window, or the panel says why it cannot.
        QVERIFY(activateWindow(m_target.window()));
        QVERIFY(m_target.clear());
        Run run;
        QVERIFY(run.home.isValid());
        run.home.collectSanitizerReports();
        run.app = run.home.start();
        QTRY_VERIFY_WITH_TIMEOUT(shows(panelKeysWelcomeTitle), panelKeysTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(run.home.said(run.app, "Tray icon embedded"), panelKeysTimeout);
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(run.home.said(run.app, "Panel activated"), panelKeysTimeout);
        // Pressed while the storage opens, the key waits for the welcome's entry, the first row.
        tapWith({XKB_KEY_Control_L}, XKB_KEY_Return);
        const bool typed = m_target.waitFor(welcomeText(), panelKeysTimeout);
        QVERIFY2(typed, qPrintable(m_target.text().value_or(QStringLiteral("(no answer)")) + QStringLiteral("\n") +
                                   QString::fromUtf8(run.log())));
        QCOMPARE(m_target.text(), welcomeText());
        checkRun(run);
        quit(run);
        QCOMPARE(run.app->exitCode(), 0);
    }

    // One run for the cases below, in order: a plain text, a link, and a secret the copying program
    // marks as a password; the history lists them newest first.
    void aQueryTypedAndReturnCopiesWhatTheQueryFinds()
    {
        m_run = std::make_unique<Run>();
        Run &run = *m_run;
        QVERIFY2(startFresh(run), run.app ? run.log().constData() : "pam_wrapper and pam_matrix are needed");
        QVERIFY(copyFromAnotherProgram(run, {{"UTF8_STRING", panelKeysText}}));
        QVERIFY(copyFromAnotherProgram(run, {{"UTF8_STRING", panelKeysLink}}));
        QVERIFY(copyFromAnotherProgram(run, {{"UTF8_STRING", panelKeysSecret}, {x11KdePasswordHint, "secret"}}));
        // The panel opens on the secret, shown locked. Return right after the last character of a
        // query, before its rows are shown, copies the text the query finds: the locked view on
        // display belongs to the selection before and takes no Return.
        const qsizetype before = run.log().size();
        QVERIFY(openPanel(run));
        QTRY_VERIFY_WITH_TIMEOUT(run.log().indexOf("Selected item shown locked", before) >= 0, panelKeysTimeout);
        tapWith({XKB_KEY_Control_L}, XKB_KEY_a);
        QVERIFY(m_keyboard.type("plain text"));
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelKeysPanelTitle), panelKeysTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), panelKeysText, panelKeysTimeout);
        checkRun(run);
    }

    void returnOnASecureRowAsksForThePasswordFirst()
    {
        QVERIFY(m_run);
        Run &run = *m_run;
        // A second secret, then a note: the panel opens on the note. Down and Return at once, before
        // the secret's locked view is shown, ask for the password and copy nothing.
        QVERIFY(copyFromAnotherProgram(run, {{"UTF8_STRING", panelKeysOtherSecret}, {x11KdePasswordHint, "secret"}}));
        QVERIFY(copyFromAnotherProgram(run, {{"UTF8_STRING", panelKeysNote}}));
        QVERIFY(openPanel(run));
        tap(XKB_KEY_Down);
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(panelKeysPasswordTitle), panelKeysTimeout);
        QCOMPARE(clipboardText(), panelKeysNote);
        tap(XKB_KEY_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelKeysPasswordTitle), panelKeysTimeout);
        QCOMPARE(run.home.attempts(), 0);
        QCOMPARE(clipboardText(), panelKeysNote);
        tapWith({XKB_KEY_Super_L, XKB_KEY_Shift_L}, XKB_KEY_v);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelKeysPanelTitle), panelKeysTimeout);
        checkRun(run);
    }

    void afterARelaunchThePasswordUnlocksAndOneReturnCopies()
    {
        QVERIFY(m_run);
        Run &run = *m_run;
        quit(run);
        QCOMPARE(run.app->exitCode(), 0);
        run.app = run.home.start();
        // The panel comes up by itself on a launch that is not the first.
        QTRY_VERIFY_WITH_TIMEOUT(run.home.said(run.app, "Storage ready"), panelKeysTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(run.home.said(run.app, "Panel activated"), panelKeysTimeout);
        QVERIFY(!shows(panelKeysWelcomeTitle));
        // On the note, Down goes to the second secret, shown locked: Return unlocks it with the
        // password, and once the prompt has gone, one Return copies the secret.
        const qsizetype before = run.log().size();
        tap(XKB_KEY_Down);
        QTRY_VERIFY_WITH_TIMEOUT(run.log().indexOf("Selected item shown locked", before) >= 0, panelKeysTimeout);
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(panelKeysPasswordTitle), panelKeysTimeout);
        const qsizetype prompted = run.log().size();
        QVERIFY(m_keyboard.type(panelKeysPassword));
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelKeysPasswordTitle), panelKeysTimeout);
        QCOMPARE(run.home.attempts(), 1);
        // The prompt gone, the keys go to the panel again once the window manager has given it back
        // the focus; a key pressed before that goes to no window of the app.
        QTRY_VERIFY_WITH_TIMEOUT(run.log().indexOf("Panel activated", prompted) >= 0, panelKeysTimeout);
        tap(XKB_KEY_Return);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), panelKeysOtherSecret, panelKeysTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(panelKeysPanelTitle), panelKeysTimeout);
        checkRun(run);
    }
};

QTEST_MAIN(TestPanelKeysDesktop)
#include "tst_panelkeysdesktop.moc"
