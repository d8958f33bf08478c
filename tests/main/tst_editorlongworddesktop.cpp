// test-labels: desktop
// A word of a million characters (1 Mi) on the real executable on the test desktop: another program
// copies it (the text limit raised in the settings so that it is recorded), Ctrl+E in the panel opens
// it in the Clipboard Editor, a click puts the caret in its text, a key typed at its end and Ctrl+S
// save it; the store, reopened from outside once the app has quit, holds the word with that one
// character added, byte for byte.
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardWriteItem.h"
#include "platform/settings/UserDefaults.h"
#include "support/ClipboardOwner.h"
#include "support/FakeClipboardProvider.h"
#include "support/LumetraProcess.h"
#include "support/OffGuiThread.h"
#include "support/OutsideStore.h"
#include "support/X11HelperWindow.h"
#include "support/X11Keyboard.h"

#include "../../tools/typingtarget/TypingTargetClient.h"

#include <QDateTime>
#include <QDir>
#include <QTest>
#include <xkbcommon/xkbcommon-keysyms.h>

using namespace lumetra;
using namespace lumetra::test;

namespace {

constexpr int longWordTimeout = 60000;
const QString longWordPanelTitle = QStringLiteral("Clipboard");
const QString longWordEditorTitle = QStringLiteral("Clipboard Editor");
const QString longWordWelcomeTitle = QStringLiteral("Welcome to Lumetra");

// Letters and digits, no capital Z: the key typed in the editor is found again by it.
QByteArray longWord()
{
    const QByteArray unit = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray word;
    const int wanted = 1 << 20;
    word.reserve(wanted);
    while (word.size() < wanted)
        word += unit;
    word.truncate(wanted);
    return word;
}

// The bytes of every history entry of the store, read from outside with the key in the keyring.
QList<QByteArray> storedHistoryBytes(const LumetraHome &home)
{
    const ClipboardHistory::Options options = outsideStoreOptions(home);
    return offGuiThread([&] {
        const auto provider = std::make_shared<FakeClipboardProvider>();
        const std::shared_ptr<ClipboardHistory> history =
            ClipboardHistory::create(provider, ClipboardStorage::disk, options);
        history->prepare(std::chrono::nanoseconds(0));
        // Each entry copied back to a clipboard of the test's own: its content whole, large payloads
        // read from their files too.
        QList<QByteArray> bytes;
        for (const ClipboardRecord &record : history->historyRecords(QString())) {
            const std::optional<ClipboardEntryDetails> details =
                history->details(record.id, ClipboardDataSource::history);
            if (!details)
                continue;
            history->prepareOutput(ClipboardEntry{record, details->items});
            const QList<QList<ClipboardWriteItem>> writes = provider->writes();
            if (writes.isEmpty() || writes.back().isEmpty())
                continue;
            for (const ClipboardWriteItem::Representation &representation : writes.back().front().representations) {
                if (representation.typeIdentifier == QStringLiteral("public.utf8-plain-text"))
                    bytes.append(representation.data);
            }
        }
        return bytes;
    });
}

} // namespace

class TestEditorLongWordDesktop : public QObject {
    Q_OBJECT

    LumetraHome m_home;
    X11Keyboard m_keyboard;
    X11Connection m_x;
    QProcess *m_app = nullptr;
    typingtarget::Client m_target; // a window of another program, active when the panel opens
    std::unique_ptr<ServedClipboard> m_copy;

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
    QByteArray log() { return m_home.log(m_app); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!qgetenv("LUMETRA_EXECUTABLE").isEmpty());
        QVERIFY(m_home.isValid());
        QVERIFY(m_keyboard.isValid());
        QVERIFY(m_x.isValid());
        m_home.collectSanitizerReports();
        QVERIFY(m_target.start());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_app)
            qWarning().noquote() << "The app's log:\n" << QString::fromUtf8(log()) << "\nWindows:" << clientTitles(m_x);
    }

    void aMillionCharacterWordIsEditedAndSavedExactly()
    {
        // Texts of up to ten million characters are recorded.
        const QString settings = m_home.path(QStringLiteral("home/.config/com.lumetra.mac/settings.json"));
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        {
            UserDefaults defaults(settings);
            defaults.setInteger(ClipboardPreferences::Key::maximumTextLength, 10000000);
            QVERIFY(defaults.synchronize());
        }

        m_app = m_home.start();
        QTRY_VERIFY_WITH_TIMEOUT(shows(longWordWelcomeTitle), longWordTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_home.said(m_app, "Tray icon embedded"), longWordTimeout);
        tap(XKB_KEY_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shows(longWordPanelTitle), longWordTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_home.said(m_app, "Storage ready"), longWordTimeout);
        tap(XKB_KEY_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(longWordPanelTitle), longWordTimeout);

        // Copied in a second after the welcome's entry, so that it is the newest.
        const QByteArray word = longWord();
        const qint64 previous = QDateTime::currentSecsSinceEpoch();
        QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentMSecsSinceEpoch() / 1000 > previous; }, 5000));
        qsizetype before = log().size();
        m_copy = std::make_unique<ServedClipboard>(QMap<QByteArray, QByteArray>{{"UTF8_STRING", word}});
        QVERIFY(m_copy->isValid());
        QTRY_VERIFY_WITH_TIMEOUT(log().indexOf("Clipboard change read", before) >= 0, longWordTimeout);
        // Its history row is in place before the panel opens over it.
        QTRY_VERIFY_WITH_TIMEOUT(log().indexOf("Search settled", log().indexOf("Clipboard change read", before)) >= 0,
                                 longWordTimeout);

        // The panel, opened over another program, with the word selected; Ctrl+E edits it, the caret
        // in its text.
        QVERIFY(activateWindow(m_target.window()));
        before = log().size();
        tapWith({XKB_KEY_Super_L, XKB_KEY_Shift_L}, XKB_KEY_v);
        QTRY_VERIFY_WITH_TIMEOUT(log().indexOf("Panel activated", before) >= 0, longWordTimeout);
        const qsizetype settled = log().count("Editor selection settled");
        tapWith({XKB_KEY_Control_L}, XKB_KEY_e);
        QTRY_VERIFY_WITH_TIMEOUT(shows(longWordEditorTitle), longWordTimeout);
        QVERIFY(waitForWindowManager());
        // The editor settles twice: once opened, once on the item asked for (which takes the focus
        // back to its list).
        QTRY_VERIFY_WITH_TIMEOUT(log().count("Editor selection settled") >= settled + 2, longWordTimeout);
        // The editor opens with the focus in its list: a click in the right half of the window puts
        // the caret into the item's text, Ctrl+End at its end.
        const QString editor = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                                   QStringLiteral("^Clipboard Editor$")})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .value(0);
        QVERIFY(!editor.isEmpty());
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("--window"), editor, QStringLiteral("700"),
                         QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")}) !=
                QStringLiteral("failed"));
        tapWith({XKB_KEY_Control_L}, XKB_KEY_End);
        QVERIFY(m_keyboard.type("Z"));
        const qsizetype saved = log().count("Editor changes saved");
        tapWith({XKB_KEY_Control_L}, XKB_KEY_s);
        QTRY_VERIFY_WITH_TIMEOUT(log().count("Editor changes saved") > saved, longWordTimeout);
        // Saved, the editor closes without asking about unsaved changes; then the app quits.
        tapWith({XKB_KEY_Control_L}, XKB_KEY_w);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(longWordEditorTitle), longWordTimeout);
        QVERIFY(activateWindow(m_target.window()));
        before = log().size();
        tapWith({XKB_KEY_Super_L, XKB_KEY_Shift_L}, XKB_KEY_v);
        QTRY_VERIFY_WITH_TIMEOUT(log().indexOf("Panel activated", before) >= 0, longWordTimeout);
        tapWith({XKB_KEY_Control_L}, XKB_KEY_q);
        QVERIFY(m_app->waitForFinished(longWordTimeout));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        const QByteArray reports = m_home.sanitizerReports();
        QVERIFY2(reports.isEmpty(), reports.constData());

        // One entry holds the word with one Z typed into it, and nothing else changed.
        const QList<QByteArray> stored = storedHistoryBytes(m_home);
        const auto edited = std::find_if(stored.cbegin(), stored.cend(), [&](const QByteArray &bytes) {
            return bytes.size() == word.size() + 1 && bytes.count('Z') == 1;
        });
        QStringList sizes;
        for (const QByteArray &bytes : stored)
            sizes << QStringLiteral("%1 bytes, %2 Z").arg(bytes.size()).arg(bytes.count('Z'));
        QVERIFY2(edited != stored.cend(),
                 qPrintable(QStringLiteral("no stored entry is the word with one character typed: ") +
                            sizes.join(QStringLiteral("; "))));
        QByteArray withoutZ = *edited;
        withoutZ.remove(withoutZ.indexOf('Z'), 1);
        QVERIFY(withoutZ == word);
    }
};

QTEST_MAIN(TestEditorLongWordDesktop)
#include "tst_editorlongworddesktop.moc"
