// test-labels: x11 gui
// Ctrl+C in the editor form's text editors on a real X server: an editor of a snippet switched to
// Secure Item offers its copy with the concealed and transient markers and KDE's hint, and the
// recorder records nothing; a plain snippet's copy is ordinary and recorded.
#include "app/capture/SystemClipboard.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/editor/ClipboardEditorDetailColumn.h"
#include "app/editor/ClipboardEditorForm.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/EditorFormRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace lumetra;

namespace {

const QByteArrayList editorCopyMarkers = {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                                          "x-kde-passwordManagerHint"};

QByteArray editorXclipOut(const QByteArray &target)
{
    QProcess process;
    process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                            QStringLiteral("-o"), QStringLiteral("-t"), QString::fromLatin1(target)});
    [&] { QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)); }();
    return process.readAllStandardOutput();
}

} // namespace

class TestEditorFormCopy : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::unique_ptr<SystemClipboard> m_recorder;

    std::optional<ClipboardSnapshot> record()
    {
        QFuture<std::optional<ClipboardSnapshot>> read =
            QtConcurrent::run([this] { return m_recorder->readChange(ClipboardRules::defaultRules(), {}); });
        [&] { QVERIFY(QTest::qWaitFor([&] { return read.isFinished(); }, 20000)); }();
        return read.result();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        m_watcher = std::make_shared<X11ClipboardWatcher>();
        QVERIFY(m_watcher->isValid());
        m_recorder = std::make_unique<SystemClipboard>(*m_defaults, m_watcher);
    }
    void cleanupTestCase()
    {
        m_recorder.reset();
        m_watcher.reset();
    }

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
        if (secure)
            column->form()->secureCheckBox()->click();
        ClipboardPreviewTextView *view = column->form()->editors().front()->textView();
        QCOMPARE(view->concealsClipboardWrites(), secure);

        view->setFocus();
        view->selectAll();
        const quint64 before = m_watcher->changeCount();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return m_watcher->changeCount() != before; }, 10000));

        QByteArrayList targets = editorXclipOut("TARGETS").split('\n');
        for (const QByteArray &marker : editorCopyMarkers)
            QCOMPARE(targets.contains(marker), secure);
        QCOMPARE(editorXclipOut("UTF8_STRING"), QByteArray("secret text"));
        const std::optional<ClipboardSnapshot> snapshot = record();
        QCOMPARE(snapshot.has_value(), !secure);
        QCOMPARE(m_recorder->baseline(), m_watcher->changeCount());
    }
};

QTEST_MAIN(TestEditorFormCopy)
#include "tst_editorformcopy.moc"
