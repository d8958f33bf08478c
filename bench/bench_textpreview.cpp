// The text preview on the GUI thread: the longest time the event loop is blocked (one event
// delivered, measured in QApplication::notify at the outermost level) while a text is shown, and
// the worker's share. Rows:
// - Show/<shape>: a preview (600 x 800) shows the text: render on the worker, apply, and the first
//   500 ms of the lazy layout that follows. "longest_block_ms" is the longest event delivery in that
//   time, "shown_ms" the time from setting the content to the applied render, "end_block_ms" the
//   longest delivery while the view is then scrolled to the end (which lays out the rest).
//   Shapes: plain200k (200,000 characters in lines of 71, the default recording limit),
//   plain200kOneLine (the same without line breaks), plain50kOneLine (50,000 characters without
//   line breaks), rtf1MB (1 MB of RTF with 1,000 colour pairs,
//   recoloured); the shapes whose layout alone once took seconds: htmlTables<n> (tables nested n
//   deep; up to five levels are laid out as tables, deeper ones shown as text), and a word
//   (word1Mi*: 1,048,576 letters without a break) and a paragraph (paragraph1Mi*: as many
//   characters of words) as plain text, HTML and RTF.
// - Recolour/rtf1MB: the worker's recolouring of that RTF alone ("pairs": distinct colour pairs).
// Goal: no event delivery on the GUI thread over 100 ms ("longest_block_ms", "end_block_ms")
// whatever the shape, the goal the editor's long texts are held to as well.
#include "app/detail/ClipboardTextPreview.h"
#include "app/detail/RichTextPreviewStyle.h"
#include "app/tasks/WorkerPool.h"
#include "platform/richtext/RichText.h"

#include "support/TimedApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace lumetra;

namespace {

using bench::TimedApplication;

TimedApplication *timedApp()
{
    return TimedApplication::instance();
}

QString plainText(bool lineBreaks, qsizetype length = 200000)
{
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog while the clipboard keeps ");
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        text += words;
        if (lineBreaks)
            text += QLatin1Char('\n');
    }
    text.truncate(length);
    return text;
}

// About 1 MB of RTF: 40 foreground and 25 background colours, runs cycling through all 1,000 pairs.
QByteArray colouredRtf()
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;";
    for (int i = 0; i < 65; ++i)
        rtf += QByteArray("\\red") + QByteArray::number((i * 53) % 256) + "\\green" +
               QByteArray::number((i * 97) % 256) + "\\blue" + QByteArray::number((i * 31) % 256) + ";";
    rtf += "}\\f0\\fs20 ";
    int run = 0;
    while (rtf.size() < 1024 * 1024) {
        const int pair = run++ % 1000;
        rtf += "{\\cf" + QByteArray::number(1 + pair % 40) + "\\cb" + QByteArray::number(41 + pair / 40) +
               " Coloured words of run " + QByteArray::number(run) + " in a pasted document.}";
        if (run % 6 == 0)
            rtf += "\\par\n";
    }
    rtf += "}";
    return rtf;
}

const SharedRichTextDocument &rtfDocument()
{
    static const SharedRichTextDocument document = [] {
        richtext::DisplayDocument read = richtext::readDisplayDocument(colouredRtf(), richtext::DocumentType::rtf);
        return SharedRichTextDocument(std::move(read.document), std::move(read.characters), read.complete);
    }();
    return document;
}

// Tables nested `depth` deep, a few words in each cell.
QByteArray nestedTables(int depth)
{
    QByteArray html;
    for (int level = 1; level <= depth; ++level)
        html += "<table border=\"1\"><tr><td>Cell of level " + QByteArray::number(level) + "</td><td>";
    html += "The innermost cell";
    for (int level = 1; level <= depth; ++level)
        html += "</td></tr></table>";
    return html;
}

QString oneMiWord()
{
    return QString(1 << 20, QLatin1Char('w'));
}

QString oneMiParagraph()
{
    return plainText(false, 1 << 20);
}

// A rich content read like a copied one (HTML is read here, before the time is taken).
ClipboardTextPreviewContent richContent(const QByteArray &bytes, richtext::DocumentType type)
{
    richtext::DisplayDocument read = richtext::readDisplayDocument(bytes, type);
    return ClipboardTextPreviewContent::attributedText(
        SharedRichTextDocument(std::move(read.document), std::move(read.characters), read.complete), true);
}

// Runs the event loop for `ms` milliseconds.
void runLoop(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void showRow(benchmark::State &state, const ClipboardTextPreviewContent &content)
{
    WorkerPool pool(QStringLiteral("bench-preview"), 2);
    double longest = 0, end = 0, shown = 0;
    for (auto _ : state) {
        auto preview = std::make_unique<ClipboardTextPreview>(pool);
        preview->resize(600, 800);
        preview->setInset(QSizeF(8, 8));
        preview->show();
        runLoop(200);
        timedApp()->resetLongest();
        QElapsedTimer timer;
        timer.start();
        preview->setContent(content);
        while (preview->textView()->appliedRenderCount() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double shownMs = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(shownMs / 1000);
        runLoop(500);
        longest = std::max(longest, timedApp()->longestMs());
        shown = std::max(shown, shownMs);

        timedApp()->resetLongest();
        QScrollBar *bar = preview->textView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        runLoop(300);
        bar->setValue(bar->maximum());
        runLoop(300);
        end = std::max(end, timedApp()->longestMs());
        preview.reset();
        pool.waitForDone();
        runLoop(50);
    }
    state.counters["longest_block_ms"] = longest;
    state.counters["shown_ms"] = shown;
    state.counters["end_block_ms"] = end;
}

void recolourRow(benchmark::State &state)
{
    PreviewAppearance appearance;
    appearance.dark = true;
    appearance.text = QColor(0xe8, 0xe8, 0xea);
    appearance.textBackground = QColor(0x1e, 0x1e, 0x1e);
    appearance.link = QColor(0x8a, 0xb4, 0xf8);
    appearance.bodyFont = QApplication::font();
    appearance.bodyFont.setPixelSize(13);
    const SharedRichTextDocument &document = rtfDocument();
    for (auto _ : state) {
        std::unique_ptr<QTextDocument> copy = document.clone();
        RichTextPreviewStyle style = RichTextPreviewStyle::make(std::move(copy), appearance);
        benchmark::DoNotOptimize(style.text.get());
    }
    state.counters["chars"] = double(document.plainText().size());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    const QColor text(Qt::black);
    benchmark::RegisterBenchmark("Show/plain200k",
                                 [text](benchmark::State &state) {
                                     showRow(state, ClipboardTextPreviewContent::plainText(plainText(true), text));
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Show/plain200kOneLine",
                                 [text](benchmark::State &state) {
                                     showRow(state, ClipboardTextPreviewContent::plainText(plainText(false), text));
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Show/plain50kOneLine",
                                 [text](benchmark::State &state) {
                                     showRow(state,
                                             ClipboardTextPreviewContent::plainText(plainText(false, 50000), text));
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Show/rtf1MB",
                                 [](benchmark::State &state) {
                                     showRow(state, ClipboardTextPreviewContent::attributedText(rtfDocument(), true));
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    const auto registerShow = [](const char *name, std::function<ClipboardTextPreviewContent()> make) {
        benchmark::RegisterBenchmark(name,
                                     [make](benchmark::State &state) {
                                         const ClipboardTextPreviewContent content = make();
                                         showRow(state, content);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    };
    for (const int depth : {5, 6, 18, 30}) {
        registerShow(qstrdup(qPrintable(QStringLiteral("Show/htmlTables%1").arg(depth))),
                     [depth] { return richContent(nestedTables(depth), richtext::DocumentType::html); });
    }
    registerShow("Show/word1MiPlain", [text] { return ClipboardTextPreviewContent::plainText(oneMiWord(), text); });
    registerShow("Show/word1MiHtml",
                 [] { return richContent("<p>" + oneMiWord().toUtf8() + "</p>", richtext::DocumentType::html); });
    registerShow("Show/word1MiRtf", [] {
        return richContent("{\\rtf1\\ansi " + oneMiWord().toUtf8() + "}", richtext::DocumentType::rtf);
    });
    registerShow("Show/paragraph1MiPlain",
                 [text] { return ClipboardTextPreviewContent::plainText(oneMiParagraph(), text); });
    registerShow("Show/paragraph1MiHtml",
                 [] { return richContent("<p>" + oneMiParagraph().toUtf8() + "</p>", richtext::DocumentType::html); });
    registerShow("Show/paragraph1MiRtf", [] {
        return richContent("{\\rtf1\\ansi " + oneMiParagraph().toUtf8() + "}", richtext::DocumentType::rtf);
    });
    benchmark::RegisterBenchmark("Recolour/rtf1MB", &recolourRow)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
