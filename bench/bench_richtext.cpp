// Rich text read for display. RTF is built up to the display bound and read on as characters, at
// any size; HTML is refused when its parse is estimated to cost more than the budget. Rows:
// - Rtf/<shape>/<MiB>: one read of that much RTF ("whole_chars": characters read, "complete":
//   whether the document holds them all).
// - HtmlLargest/<shape>: the largest input of that shape the reader accepts, found by bisection,
//   and one read of it ("bytes"). This is the worst case the budget lets through for the shape.
// - HtmlRefused/<shape>: refusing 6 MiB of that shape (the estimate alone).
// - RecordedCopy/<MiB>: the preview the recorder makes once per copy of an item holding that much
//   RTF and its plain text.
// Every row also reports "peak_mb": the peak resident memory of a fresh child process doing the
// same read, above that of an idle child.
// Goal: the displayed document is built in about 100 ms and 20 MB at most, whatever the input's
// size or shape; beyond that only the linear read of the characters grows with the input.
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardPreviewProcessing.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/PayloadResolution.h"
#include "platform/richtext/RichText.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

using namespace lumetra;
using richtext::DocumentType;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Input made of `count` repetitions of a pattern.
struct Shape {
    const char *name;
    DocumentType type;
    std::function<QByteArray(qsizetype count)> make;
};

std::function<QByteArray(qsizetype)> repeated(QByteArray head, QByteArray unit, QByteArray tail)
{
    return [=](qsizetype count) {
        QByteArray data;
        data.reserve(head.size() + unit.size() * count + tail.size());
        data += head;
        for (qsizetype i = 0; i < count; ++i)
            data += unit;
        data += tail;
        return data;
    };
}

std::function<QByteArray(qsizetype)> html(QByteArray unit, QByteArray head = {}, QByteArray tail = {})
{
    return repeated("<html><body>" + head, unit, tail + "</body></html>");
}

// Random tag soup: elements that Qt nests, closes on its own or inserts around others, end tags
// that match nothing or something far below, inline display styles, style sheets and images.
QByteArray tagSoup(qsizetype count)
{
    static const QList<QByteArray> tokens{"<div>",
                                          "</div>",
                                          "<p>",
                                          "</p>",
                                          "<b>",
                                          "</b>",
                                          "<span style=\"display:inline\">",
                                          "</span>",
                                          "<li>",
                                          "<ul>",
                                          "</ul>",
                                          "<table>",
                                          "</table>",
                                          "<tr style=\"display:inline\">",
                                          "</tr>",
                                          "<td>",
                                          "</td>",
                                          "<th>",
                                          "<tbody>",
                                          "<dl>",
                                          "<dt>",
                                          "<dd>",
                                          "</q>",
                                          "<q>",
                                          "<x-y>",
                                          "<d&#105;v>",
                                          "</d&#105;v>",
                                          "<\"div\">",
                                          "<br>",
                                          "<img src=\"x.png\">",
                                          "<div/>",
                                          "text ",
                                          "<style>p b { color: red }</style>"};
    QRandomGenerator random(20240617);
    QByteArray data = "<html><body>";
    for (qsizetype i = 0; i < count; ++i)
        data += tokens[int(random.bounded(int(tokens.size())))];
    return data;
}

const std::vector<Shape> &rtfShapes()
{
    static const std::vector<Shape> shapes{
        {"paragraphs", DocumentType::rtf, repeated("{\\rtf1 ", "\\par ", "}")},
        {"runs", DocumentType::rtf, repeated("{\\rtf1 ", "\\b a\\b0 b", "}")},
        {"groups", DocumentType::rtf, repeated("{\\rtf1 ", "{\\b a}{\\i b}", "}")},
        {"cells", DocumentType::rtf, repeated("{\\rtf1 ", "\\cell ", "}")},
        {"text", DocumentType::rtf, repeated("{\\rtf1 ", "lorem ipsum dolor sit amet ", "}")},
    };
    return shapes;
}

const std::vector<Shape> &htmlShapes()
{
    static const std::vector<Shape> shapes{
        {"paragraphs", DocumentType::html, html("<p>")},
        {"breaks", DocumentType::html, html("<br>")},
        {"cells", DocumentType::html, html("<td>x</td>", "<table><tr>", "</tr></table>")},
        {"rows", DocumentType::html, html("<tr><td>x</td><td>y</td></tr>", "<table>", "</table>")},
        {"bold", DocumentType::html, html("<b>x</b>")},
        {"text", DocumentType::html, html("lorem ipsum dolor sit amet ")},
        {"textParagraphs", DocumentType::html,
         html("<p>lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor</p>")},
        {"styled", DocumentType::html,
         html("<div style=\"font-family: Arial, sans-serif; color: #333333; margin: 0 0 10px 0\"><span "
              "style=\"font-weight: bold\">Lorem ipsum</span> dolor sit amet, consectetur adipiscing elit.</div>")},
        {"attributes", DocumentType::html,
         html("<span a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11 l=12 m=13 n=14>x</span>")},
        {"styleSheet", DocumentType::html,
         html("<p class=c1><span>x</span></p>",
              "<style>" + QByteArray(".c span p { color: red; font-weight: bold }\n").repeated(10) + "</style>")},
        {"missingImages", DocumentType::html, html("<b>x</b><b>y</b><img src=\"x.png\">")},
        {"nested10", DocumentType::html,
         html(QByteArray("<div>").repeated(10) + "x" + QByteArray("</div>").repeated(10))},
        {"nested500", DocumentType::html,
         html(QByteArray("<div>").repeated(500) + "x" + QByteArray("</div>").repeated(500))},
        {"lists", DocumentType::html,
         html(QByteArray("<ul><li>").repeated(20) + "x" + QByteArray("</li></ul>").repeated(20))},
        {"unmatchedEnd", DocumentType::html, html("<div></q>")},
        {"implicitClose", DocumentType::html, html("<b><p>" + QByteArray("<div>").repeated(20) + "</b>", "<p>")},
        {"referenceNames", DocumentType::html, html("<div><d&#105;v></div>")},
        {"inlineTable", DocumentType::html,
         html("<td></td><tr></tr>",
              "<p><table style=\"display:inline\"><tr style=\"display:inline\"><td style=\"display:inline\"><p>")},
        {"tagSoup", DocumentType::html, tagSoup},
    };
    return shapes;
}

const Shape &shapeNamed(const QByteArray &name, DocumentType type)
{
    const auto &shapes = type == DocumentType::html ? htmlShapes() : rtfShapes();
    for (const Shape &shape : shapes) {
        if (name == shape.name)
            return shape;
    }
    qFatal("no shape %s", name.constData());
    std::abort();
}

// About `bytes` of a shape.
QByteArray ofSize(const Shape &shape, qsizetype bytes)
{
    const qsizetype unit = std::max<qsizetype>(1, shape.make(1).size() - shape.make(0).size());
    return shape.make(bytes / unit);
}

bool accepted(const QByteArray &data, DocumentType type)
{
    try {
        richtext::readDisplayDocument(data, type);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The largest repetition count the reader accepts (exponential search, then bisection).
qsizetype largestAccepted(const Shape &shape)
{
    static std::map<QByteArray, qsizetype> found;
    if (const auto it = found.find(shape.name); it != found.end())
        return it->second;
    qsizetype good = 0;
    qsizetype bad = 1;
    while (accepted(shape.make(bad), shape.type) && bad < (qsizetype(1) << 24)) {
        good = bad;
        bad *= 2;
    }
    while (bad - good > 1 && (bad - good) * 100 > good) {
        const qsizetype middle = good + (bad - good) / 2;
        (accepted(shape.make(middle), shape.type) ? good : bad) = middle;
    }
    return found[shape.name] = good;
}

// The input of a row, for the row and for its child process.
QByteArray input(const QByteArray &kind, const QByteArray &shape, qsizetype size)
{
    if (kind == "rtf")
        return ofSize(shapeNamed(shape, DocumentType::rtf), size * kMiB);
    if (kind == "recorded")
        return ofSize(shapeNamed("paragraphs", DocumentType::rtf), size * kMiB);
    if (kind == "htmlLargest")
        return shapeNamed(shape, DocumentType::html).make(size);
    if (kind == "htmlRefused")
        return ofSize(shapeNamed(shape, DocumentType::html), 6 * kMiB);
    return {};
}

void readOnce(const QByteArray &kind, const QByteArray &data)
{
    if (kind == "recorded") {
        const QByteArray plain(data.size() / 4, 'x');
        const ClipboardItem item({ClipboardRepresentation(QStringLiteral("public.rtf"), data),
                                  ClipboardRepresentation(kPlainTextType, plain)},
                                 false);
        benchmark::DoNotOptimize(storedPreview({item}, ClipboardDatabaseConfiguration{}));
        return;
    }
    const DocumentType type = kind == "rtf" ? DocumentType::rtf : DocumentType::html;
    try {
        benchmark::DoNotOptimize(richtext::readDisplayDocument(data, type));
    } catch (const std::exception &) {
    }
}

// The process's peak resident memory in KiB. getrusage would count the parent's peak from before
// exec as well; VmHWM belongs to this process image alone.
long maxResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// The peak memory of a fresh process reading the row's input, above that of an idle one, in MB.
double peakMegabytes(const QByteArray &kind, const QByteArray &shape, qsizetype size)
{
    const auto childPeak = [](const QStringList &arguments) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), arguments);
        child.waitForFinished(-1);
        return child.readAllStandardOutput().trimmed().toDouble();
    };
    static const double idle = childPeak({QStringLiteral("--peak"), QStringLiteral("idle"), {}, QStringLiteral("0")});
    const double peak = childPeak(
        {QStringLiteral("--peak"), QString::fromLatin1(kind), QString::fromLatin1(shape), QString::number(size)});
    return (peak - idle) / 1024.0;
}

int childMain(const QByteArray &kind, const QByteArray &shape, qsizetype size)
{
    if (kind != "idle") {
        readOnce(kind, input(kind, shape, size));
    }
    printf("%ld\n", maxResidentKiB());
    return 0;
}

void runRow(benchmark::State &state, const QByteArray &kind, const QByteArray &shape, qsizetype size)
{
    const QByteArray data = input(kind, shape, size);
    for (auto _ : state)
        readOnce(kind, data);
    state.counters["bytes"] = double(data.size());
    if (kind == "rtf") {
        try {
            const richtext::DisplayDocument read = richtext::readDisplayDocument(data, DocumentType::rtf);
            state.counters["whole_chars"] = double(read.characters.size());
            state.counters["complete"] = read.complete ? 1 : 0;
        } catch (const std::exception &) {
            state.counters["refused"] = 1; // more than limits::maxTextLength characters
        }
    }
    state.counters["peak_mb"] = peakMegabytes(kind, shape, size);
}

void registerRows()
{
    for (const Shape &shape : rtfShapes()) {
        for (const qsizetype mib : {1, 8, 32, 64}) {
            benchmark::RegisterBenchmark(
                QStringLiteral("Rtf/%1/%2").arg(QLatin1String(shape.name)).arg(mib).toLatin1().constData(),
                [&shape, mib](benchmark::State &state) { runRow(state, "rtf", shape.name, mib); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    for (const Shape &shape : htmlShapes()) {
        benchmark::RegisterBenchmark(
            QStringLiteral("HtmlLargest/%1").arg(QLatin1String(shape.name)).toLatin1().constData(),
            [&shape](benchmark::State &state) { runRow(state, "htmlLargest", shape.name, largestAccepted(shape)); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    for (const char *name : {"paragraphs", "unmatchedEnd", "nested500", "tagSoup"}) {
        benchmark::RegisterBenchmark(QStringLiteral("HtmlRefused/%1").arg(QLatin1String(name)).toLatin1().constData(),
                                     [name](benchmark::State &state) { runRow(state, "htmlRefused", name, 0); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    for (const qsizetype mib : {8, 64}) {
        benchmark::RegisterBenchmark(QStringLiteral("RecordedCopy/%1").arg(mib).toLatin1().constData(),
                                     [mib](benchmark::State &state) { runRow(state, "recorded", {}, mib); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--peak")
        return childMain(argv[2], argv[3], QByteArray(argv[4]).toLongLong());
    registerRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
