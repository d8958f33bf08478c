// test-labels: desktop x11
// The editor's Save on the test desktop, through the application model with a real store, the X
// server's key grabs and keys typed through XTest: a new snippet saved with a shortcut fires on
// that combination once the library has changed; a new snippet with a combination another snippet
// holds is refused and nothing is written.
#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/snippets/SnippetShortcuts.h"
#include "core/history/ClipboardHistory.h"
#include "support/AppModelHarness.h"
#include "support/AwaitTask.h"
#include "support/ClipboardOwner.h"
#include "support/OffGuiThread.h"
#include "support/ShortcutsDesktopRig.h"

#include <QTest>
#include <QTextCursor>

using namespace lumetra;
using namespace lumetra::test;
using GrabState = HotKeyGrabber::GrabState;

namespace {

constexpr int timeout = 20000;
// Ctrl+Alt+K: free on the test desktop.
constexpr qint64 ctrlAlt = 4096 | 2048;
constexpr qint64 keyK = 40;

} // namespace

class TestEditorSaveDesktop : public QObject {
    Q_OBJECT

    ShortcutsDesktopRig m_desktop;

    AppModel &model() { return m_desktop.model(); }
    ClipboardEditorModel &editor() { return *model().editor(); }
    GrabState state() const { return m_desktop.state(HotKeyCombination{keyK, ctrlAlt}); }
    int usedCount() const { return m_desktop.usedCount(); }
    QStringList storedSnippets()
    {
        const std::shared_ptr<ClipboardHistory> history = model().history();
        QStringList titles;
        for (const SnippetRecord &snippet : offGuiThread([&] { return history->snippetRecords(QString()); }))
            titles.append(snippet.title());
        return titles;
    }
    // A new snippet in the editor with `text` and Ctrl+Alt+K.
    void newSnippet(const QString &name, const QString &text)
    {
        editor().perform(ClipboardEditorAction::newSnippet());
        QTRY_VERIFY_WITH_TIMEOUT(editor().draft() && editor().draft()->isNewSnippet(), timeout);
        ClipboardEditorDraft *draft = editor().draft();
        draft->setName(name);
        QTextCursor cursor(draft->textModel()->buffers().front()->document());
        cursor.insertText(text);
        draft->setShortcut(HotKeyCombination{keyK, ctrlAlt});
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop.start(ClipboardStorage::disk, timeout);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(m_desktop.keyboard.keycode("AC08"));
        QTRY_VERIFY_WITH_TIMEOUT(model().snippetLibrary()->snapshot().has_value(), timeout);
    }

    void cleanupTestCase() { m_desktop.stop(); }

    void savedShortcutFires()
    {
        newSnippet(QStringLiteral("Greeting"), QStringLiteral("Hello from a saved snippet"));
        QVERIFY(test::await(editor().save({})));
        QVERIFY(!editor().operationError());
        QCOMPARE(editor().draft()->name(), QStringLiteral("Greeting"));
        QVERIFY(!editor().draft()->isNewSnippet());
        // The store's change reaches the registry, which grabs the combination.
        QTRY_COMPARE_WITH_TIMEOUT(state(), GrabState::held, timeout);
        const int used = usedCount();
        m_desktop.keyboard.tap({m_desktop.control, m_desktop.alt}, m_desktop.keyboard.keycode("AC08"));
        QTRY_COMPARE_WITH_TIMEOUT(usedCount(), used + 1, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(xclipOut("UTF8_STRING"), QByteArray("Hello from a saved snippet"), timeout);
    }

    void takenCombinationIsRefused()
    {
        const QStringList before = storedSnippets();
        QVERIFY(before.contains(QStringLiteral("Greeting")));
        newSnippet(QStringLiteral("Intruder"), QStringLiteral("Nothing to see"));
        QVERIFY(!test::await(editor().save({})));
        QCOMPARE(editor().operationError(),
                 std::optional(QStringLiteral("This shortcut is assigned to “Greeting”. Choose another combination.")));
        QVERIFY(editor().draft()->isNewSnippet());
        QCOMPARE(editor().draft()->name(), QStringLiteral("Intruder"));
        QCOMPARE(storedSnippets(), before);
        QCOMPARE(state(), GrabState::held);
    }
};

QTEST_MAIN(TestEditorSaveDesktop)
#include "tst_editorsavedesktop.moc"
