// The editor form with large texts: switching the detail column between two drafts of a
// 200,000-character rich text each (the form rebinds its one editor to the other buffer and lays
// it out), and one keystroke in such a text with 500 undo steps on the window's stack (the edit,
// its undo step and the repaint). Each switch reports the longest stretch the GUI thread spent in
// it ("switch_ms"); each keystroke its wall time ("keystroke_ms", with the 95th percentile as
// "keystroke_p95_ms"). Medians over the runs.
#include "app/access/ClipboardTextEditorModel.h"
#include "app/access/ItemActionHandler.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/editor/ClipboardEditorDetailColumn.h"
#include "app/editor/ClipboardEditorForm.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "platform/richtext/RichText.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/BenchmarkMain.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"
#include "support/SeededStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>
#include <benchmark/benchmark.h>
#include <thread>

namespace lumetra {

// Puts a draft in place as the model's opening would.
class ClipboardEditorModelProbe {
public:
    static void setDraft(ClipboardEditorModel &model, std::unique_ptr<ClipboardEditorDraft> draft)
    {
        model.setDraft(std::move(draft));
    }
};

} // namespace lumetra

using namespace lumetra;

namespace {

using bench::NoTelemetry;
using bench::QuietClipboard;

constexpr int kCharacters = 200000;
constexpr int kUndoSteps = 500;

struct EditorFormFixture {
    bench::SeededStore seeded;
    std::shared_ptr<ClipboardHistory> history;
    // The RTF of a 200,000-character text: sentences, every third one bold.
    ClipboardItem item;
};

EditorFormFixture &editorFormFixture()
{
    static std::unique_ptr<EditorFormFixture> made;
    if (made)
        return *made;
    made = std::make_unique<EditorFormFixture>();
    EditorFormFixture *f = made.get();
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog in the editor. ");
    for (int index = 0; document.characterCount() < kCharacters; ++index) {
        cursor.insertText(sentence, index % 3 == 0 ? bold : plain);
        if (index % 8 == 7)
            cursor.insertBlock();
    }
    const QString text = document.toPlainText();
    f->item = ClipboardItem(
        {ClipboardRepresentation(kRtfType, richtext::writeDocument(document, richtext::DocumentType::rtf)),
         ClipboardRepresentation(kPlainTextType, text.toUtf8())},
        false);
    // The store refuses the GUI thread.
    std::thread seeding([f] {
        bench::seedStore(f->seeded, 10);
        ClipboardHistory::Options options;
        options.configuration = f->seeded.configuration;
        options.settings = std::make_shared<UserDefaults>(f->seeded.folder.filePath(QStringLiteral("settings.json")));
        f->history = ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::disk, options);
        f->history->prepare(std::chrono::seconds(0));
    });
    seeding.join();
    return *made;
}

std::unique_ptr<ClipboardEditorDraft> richDraft(const EditorFormFixture &f, const QString &name)
{
    std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers;
    buffers.push_back(
        std::make_unique<ClipboardTextBuffer>(ClipboardTextDocument::read(f.item, f.seeded.configuration)));
    return std::make_unique<ClipboardEditorDraft>(name, ClipboardEditorDraft::Origin::newSnippet(),
                                                  std::make_unique<ClipboardTextEditorModel>(std::move(buffers)), false,
                                                  std::nullopt);
}

// The form's window: the detail column of the editor's size, shown.
struct EditorFormBench {
    explicit EditorFormBench(EditorFormFixture &f)
        : defaults(f.seeded.folder.filePath(QStringLiteral("telemetry.json"))),
          telemetry(defaults, std::make_shared<NoTelemetry>()), handler(f.history, pools, telemetry), model(&handler),
          column(model, &undoStack)
    {
        column.resize(600, 700);
        column.show();
        QCoreApplication::processEvents();
    }
    ClipboardPreviewTextView *view() const { return column.form()->editors().front()->textView(); }
    // Lays out and paints what changed, as the next turn of the event loop would.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        column.repaint();
    }

    WorkerPools pools;
    UserDefaults defaults;
    AppTelemetry telemetry;
    ItemActionHandler handler;
    ClipboardEditorModel model;
    QUndoStack undoStack;
    ClipboardEditorDetailColumn column;
};

void BM_SwitchDrafts(benchmark::State &state)
{
    EditorFormFixture &f = editorFormFixture();
    EditorFormBench bench(f);
    ClipboardEditorModelProbe::setDraft(bench.model, richDraft(f, QStringLiteral("First")));
    bench.settle();
    std::vector<double> switches;
    int run = 0;
    for (auto _ : state) {
        // Not measured: the next draft's text read from its RTF.
        std::unique_ptr<ClipboardEditorDraft> next = richDraft(f, QStringLiteral("Draft %1").arg(++run));
        QElapsedTimer clock;
        clock.start();
        ClipboardEditorModelProbe::setDraft(bench.model, std::move(next));
        bench.settle();
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        switches.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
        if (bench.column.form()->editors().size() != 1 || bench.view()->document()->characterCount() < kCharacters) {
            state.SkipWithError("the form does not show the draft's text");
            break;
        }
    }
    state.counters["switch_ms"] = bench::percentile(switches, 0.5);
    state.counters["switch_max_ms"] = bench::percentile(switches, 1.0);
}

void BM_KeystrokeWithUndoSteps(benchmark::State &state)
{
    EditorFormFixture &f = editorFormFixture();
    EditorFormBench bench(f);
    ClipboardEditorModelProbe::setDraft(bench.model, richDraft(f, QStringLiteral("Typed")));
    bench.settle();
    ClipboardPreviewTextView *view = bench.view();
    view->setFocus();
    view->moveCursor(QTextCursor::End);
    const auto typeKey = [view](Qt::Key key, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(view, &release);
    };
    // Not measured: 500 typing steps, each one undo step.
    while (bench.undoStack.count() < kUndoSteps) {
        view->breakUndoCoalescing();
        typeKey(Qt::Key_B, QStringLiteral("b"));
    }
    bench.settle();
    std::vector<double> keystrokes;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        typeKey(Qt::Key_A, QStringLiteral("a"));
        bench.settle();
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        keystrokes.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
    }
    if (bench.undoStack.count() < kUndoSteps)
        state.SkipWithError("the undo steps did not reach the window's stack");
    state.counters["keystroke_ms"] = bench::percentile(keystrokes, 0.5);
    state.counters["keystroke_p95_ms"] = bench::percentile(keystrokes, 0.95);
}

} // namespace

BENCHMARK(BM_SwitchDrafts)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeWithUndoSteps)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
