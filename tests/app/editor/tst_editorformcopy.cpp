// test-labels: x11 gui
// Ctrl+C in the editor form's text editors on a real X server: an editor of a snippet switched to
// Secure Item offers its copy with the concealed and transient markers and KDE's hint, and the
// recorder records nothing; a plain snippet's copy is ordinary and recorded.
#include "app/detail/ClipboardTextPreview.h"
#include "app/editor/ClipboardEditorDetailColumn.h"
#include "app/editor/ClipboardEditorForm.h"
#include "support/ClipboardCopyObserver.h"
#include "support/EditorFormRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QVBoxLayout>

using namespace lumetra;
using test::ClipboardCopyObserver;

// Drives one snippet editor from storage to the X clipboard for two data rows. The rig saves,
// loads and opens a snippet, an active window hosts its detail column, and a simulated Ctrl+C
// copies from the text view. An observer then checks the offered targets, the text and what the
// recorder makes of the copy. It is made in initTestCase and released in cleanupTestCase, so both
// rows share it.
class TestEditorFormCopy : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    std::unique_ptr<ClipboardCopyObserver> m_clipboard;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        m_clipboard = std::make_unique<ClipboardCopyObserver>();
        QVERIFY(m_clipboard->isValid());
    }
    void cleanupTestCase() { m_clipboard.reset(); }

    void ctrlCInEditor_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("Secure Item switched on") << true;
        QTest::newRow("plain snippet") << false;
    }
    void ctrlCInEditor()
    {
        QFETCH(bool, secure);
        test::EditorFormRig rig(m_pools);
        const SnippetRecord snippet =
            rig.saveSnippet(QStringLiteral("Copied"), {test::EditorFormRig::textItem(QStringLiteral("secret text"))});
        rig.load();
        rig.open(ClipboardEditorDestination::snippetOf(snippet.id(), std::nullopt));

        QWidget window;
        window.resize(700, 600);
        auto *layout = new QVBoxLayout(&window);
        auto *column = new ClipboardEditorDetailColumn(rig.model, &rig.undoStack, &window);
        layout->addWidget(column);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The test saves nothing after this click, so the text view has to take up concealment
        // from the open form alone.
        if (secure)
            column->form()->secureCheckBox()->click();
        ClipboardPreviewTextView *view = column->form()->editors().front()->textView();
        QCOMPARE(view->concealsClipboardWrites(), secure);

        view->setFocus();
        view->selectAll();
        QVERIFY(m_clipboard->copied([&] { QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier); }));

        const QByteArrayList targets = m_clipboard->offeredTargets();
        // Each marker must be present for the secure row and absent for the plain one, so a partly
        // marked copy fails either way.
        for (const QByteArray &marker : ClipboardCopyObserver::concealmentMarkers)
            QCOMPARE(targets.contains(marker), secure);
        // The markers only accompany the text, which stays readable by a paste in both rows.
        QCOMPARE(m_clipboard->read("UTF8_STRING"), QByteArray("secret text"));
        const std::optional<ClipboardSnapshot> snapshot = m_clipboard->record();
        QCOMPARE(snapshot.has_value(), !secure);
        // Holds for both rows: a copy that yields no snapshot still leaves the baseline equal to
        // the watcher's count.
        QCOMPARE(m_clipboard->recorder().baseline(), m_clipboard->watcher().changeCount());
    }
};

QTEST_MAIN(TestEditorFormCopy)
#include "tst_editorformcopy.moc"
