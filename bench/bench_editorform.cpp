// The editor form with large texts: switching the detail column between two drafts of a
// 200,000-character rich text each (the form rebinds its one editor to the other buffer and lays
// it out), and one keystroke in such a text with 500 undo steps on the window's stack (the edit,
// its undo step and the repaint). Each switch reports the longest stretch the GUI thread spent in
// it ("switch_ms"); each keystroke its wall time ("keystroke_ms", with the 95th percentile as
// "keystroke_p95_ms"). Medians over the runs.
//
// Long texts of the shapes a history records (a 180,000-character word, the default text limit; a
// 1 Mi word; 1 MB of short lines), each plain, opened into the form as a draft and then: one
// keystroke in its middle, its undo, the save's serialisation of the draft (the model's makeItems,
// until it answers) and the whole text pasted into an empty draft. Each step reports its wall time
// with the GUI thread laid out and painted ("open_ms", "keystroke_ms", "undo_ms", "save_ms",
// "paste_ms"; the save's longest stretch without an event-loop turn as "save_block_ms"). The draft
// is made before the clock starts (the model reads and copies the text on a worker, measured by
// bench_editoropen). Layout that a view defers to later turns of the event loop is measured too:
// the longest turn in the second after the open and after the paste ("after_open_block_ms",
// "after_paste_block_ms"). Goal: no step blocks the GUI thread over 100 ms, whatever the text's
// shape; the saved text is the opened one byte for byte (a row whose save differs fails).
#include "app/access/ClipboardTextEditorModel.h"
#include "app/access/ItemActionHandler.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/editor/ClipboardEditorDetailColumn.h"
#include "app/editor/ClipboardEditorForm.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "platform/richtext/RichText.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/BenchmarkMain.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"
#include "support/SeededStore.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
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
          telemetry(defaults, std::make_shared<NoTelemetry>()), actions(f.history, pools, telemetry),
          model(actions.handler, f.history, actions.library, actions.session, pools, telemetry),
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
    bench::ItemActions actions;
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

std::unique_ptr<ClipboardEditorDraft> plainDraft(const EditorFormFixture &f, const QString &text)
{
    std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers;
    buffers.push_back(std::make_unique<ClipboardTextBuffer>(
        ClipboardTextDocument::read(ClipboardItem::fromText(text), f.seeded.configuration)));
    return std::make_unique<ClipboardEditorDraft>(QStringLiteral("Long"), ClipboardEditorDraft::Origin::newSnippet(),
                                                  std::make_unique<ClipboardTextEditorModel>(std::move(buffers)), false,
                                                  std::nullopt);
}

enum class LongShape { word180k, word1Mi, lines1MB };

QString longText(LongShape shape)
{
    switch (shape) {
    case LongShape::word180k:
        return QString(180000, QLatin1Char('x'));
    case LongShape::word1Mi:
        return QString(1 << 20, QLatin1Char('x'));
    case LongShape::lines1MB: {
        const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, line of a long text.\n");
        QString text;
        text.reserve(1000000 + line.size());
        while (text.size() < 1000000)
            text += line;
        return text;
    }
    }
    return {};
}

// The longest stretch without an event-loop turn during the next `milliseconds`.
double longestBlockDuring(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    double longest = 0;
    QElapsedTimer sinceTurn;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    sinceTurn.start();
    turns.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return longest;
}

// The longest stretch without an event-loop turn while `done` is false.
template <typename Done> double longestBlockUntil(Done done)
{
    double longest = 0;
    QElapsedTimer sinceTurn;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    sinceTurn.start();
    turns.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
}

QCoro::Task<> makeItemsInto(const ClipboardTextEditorModel *model, WorkerPool *pool, QList<ClipboardItem> *items,
                            bool *done)
{
    CancellationSource source;
    *items = co_await model->makeItems(*pool, source.token());
    *done = true;
}

void longText(benchmark::State &state, LongShape shape)
{
    EditorFormFixture &f = editorFormFixture();
    EditorFormBench bench(f);
    const QString text = longText(shape);
    const QByteArray bytes = text.toUtf8();
    std::vector<double> opens, keystrokes, undos, saves, saveBlocks, pastes, afterOpens, afterPastes;
    const auto measure = [&bench](std::vector<double> &into, auto step) {
        QElapsedTimer clock;
        clock.start();
        step();
        bench.settle();
        into.push_back(double(clock.nsecsElapsed()) / 1e6);
        return into.back();
    };
    for (auto _ : state) {
        std::unique_ptr<ClipboardEditorDraft> draft = plainDraft(f, text);
        double total = measure(opens, [&] { ClipboardEditorModelProbe::setDraft(bench.model, std::move(draft)); });
        afterOpens.push_back(longestBlockDuring(1000));
        ClipboardPreviewTextView *view = bench.view();
        view->setFocus();
        view->placeCaret(int(text.size() / 2));
        total += measure(keystrokes, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(view, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(view, &release);
        });
        total += measure(undos, [&] { bench.undoStack.undo(); });

        QList<ClipboardItem> items;
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<> save = makeItemsInto(bench.model.draft()->textModel(), &bench.pools.data, &items, &done);
        saveBlocks.push_back(longestBlockUntil([&done] { return done; }));
        saves.push_back(double(clock.nsecsElapsed()) / 1e6);
        total += saves.back();
        const QByteArray *saved = items.size() == 1 && !items.front().representations().isEmpty()
                                      ? items.front().representations().front().data()
                                      : nullptr;
        if (!saved || *saved != bytes) {
            state.SkipWithError("the saved text is not the opened one");
            break;
        }

        ClipboardEditorModelProbe::setDraft(bench.model, plainDraft(f, QString()));
        bench.settle();
        longestBlockDuring(200);
        auto *data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        view = bench.view();
        view->setFocus();
        total += measure(pastes, [&] { view->paste(); });
        afterPastes.push_back(longestBlockDuring(1000));
        if (bench.model.draft()->textModel()->buffers().front()->document()->characterCount() != text.size() + 1) {
            state.SkipWithError("the paste did not arrive whole");
            break;
        }
        state.SetIterationTime(total / 1e3);
    }
    state.counters["open_ms"] = bench::percentile(opens, 0.5);
    state.counters["keystroke_ms"] = bench::percentile(keystrokes, 0.5);
    state.counters["undo_ms"] = bench::percentile(undos, 0.5);
    state.counters["save_ms"] = bench::percentile(saves, 0.5);
    state.counters["save_block_ms"] = bench::percentile(saveBlocks, 0.5);
    state.counters["paste_ms"] = bench::percentile(pastes, 0.5);
    state.counters["after_open_block_ms"] = bench::percentile(afterOpens, 0.5);
    state.counters["after_paste_block_ms"] = bench::percentile(afterPastes, 0.5);
}

void BM_LongWord180k(benchmark::State &state)
{
    longText(state, LongShape::word180k);
}
void BM_LongWord1Mi(benchmark::State &state)
{
    longText(state, LongShape::word1Mi);
}
void BM_LongLines1MB(benchmark::State &state)
{
    longText(state, LongShape::lines1MB);
}

} // namespace

BENCHMARK(BM_LongWord180k)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongWord1Mi)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLines1MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchDrafts)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeWithUndoSteps)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
