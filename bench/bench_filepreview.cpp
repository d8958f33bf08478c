// The embedded file preview with large files: a 20 MB PNG, a 20 MB TIFF and a PDF of 500 pages with
// a photograph on every tenth page (about 120 MB).
// Each run is a fresh process that shows an 800 × 600 preview and measures, from the moment the file
// is handed over until the first picture (the decoded image, or the first rendered page) is on
// screen: the time taken (the row's time), the longest stretch the GUI thread was busy meanwhile
// ("gui_block_ms", the largest gap between two turns of a zero-interval timer, the hand-over call
// itself included), and the peak resident memory above the process's memory before the hand-over
// ("peak_mb"). Goal: no GUI-thread block over 16 ms.
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ClipboardPreparedFile.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace lumetra;

namespace {

// Noise compresses badly, so an image of this side is about 20 MB as PNG and as uncompressed TIFF.
constexpr int kNoiseSide = 2600;

QImage noise()
{
    QImage image(kNoiseSide, kNoiseSide, QImage::Format_RGB32);
    QRandomGenerator generator(32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (generator.generate() & 0xffffffu);
    }
    return image;
}

QString makeInput(const QString &folder, const QByteArray &kind)
{
    const QString path = folder + QStringLiteral("/input.") + QString::fromLatin1(kind);
    if (QFile::exists(path))
        return path;
    if (kind == "pdf") {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter painter(&writer);
        QImage photo = noise().scaled(900, 900);
        for (int page = 0; page < 500; ++page) {
            if (page > 0)
                writer.newPage();
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
            painter.drawText(QPoint(60, 80), QStringLiteral("Page %1").arg(page + 1));
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
            for (int line = 0; line < 50; ++line)
                painter.drawText(QPoint(60, 120 + line * 13),
                                 QStringLiteral("Line %1: the figures of the quarter, region by region.").arg(line));
            // Every tenth page carries a photograph, so the file is large as well as long.
            if (page % 10 == 0) {
                photo.setPixel(page % photo.width(), 0, 0xff000000u | quint32(page));
                painter.drawImage(QRectF(60, 780 - 380, 380, 380), photo);
            }
        }
    } else {
        QImageWriter writer(path, kind);
        writer.write(noise());
    }
    return path;
}

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// One measurement in this process: prints "milliseconds block_ms peak_mb".
int childMain(const QString &path)
{
    WorkerPool pool(QStringLiteral("bench-preview"), 2);
    CancellationSource lifetime;
    EmbeddedQuickLookPreview preview(pool, lifetime.token());
    preview.resize(800, 600);
    preview.show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const long before = statusKiB("VmRSS:");

    QElapsedTimer clock;
    qint64 lastTurn = 0, longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
    });
    clock.start();
    heartbeat.start();
    preview.setFile(ClipboardPreparedFile::inPlace(QUrl::fromLocalFile(path)));
    const auto shown = [&preview] {
        using Shown = EmbeddedQuickLookPreview::Shown;
        return preview.shown() != Shown::loading && preview.shown() != Shown::nothing &&
               (preview.shown() != Shown::pdf || preview.renderedPdfPages() > 0);
    };
    while (!shown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    preview.repaint(); // the picture on screen
    const qint64 elapsed = clock.nsecsElapsed();
    longest = std::max(longest, elapsed - lastTurn);
    const long peak = statusKiB("VmHWM:");
    std::printf("%.3f %.3f %.1f %d\n", elapsed / 1e6, longest / 1e6, (peak - before) / 1024.0, int(preview.shown()));
    return 0;
}

void runRow(benchmark::State &state, const QByteArray &kind)
{
    static QTemporaryDir folder;
    const QString path = makeInput(folder.path(), kind);
    double block = 0, peak = 0;
    bool shownAsExpected = true;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), path});
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 4) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        state.SetIterationTime(figures[0].toDouble() / 1000.0);
        block = std::max(block, figures[1].toDouble());
        peak = std::max(peak, figures[2].toDouble());
        const auto shownKind = EmbeddedQuickLookPreview::Shown(figures[3].toInt());
        shownAsExpected &= shownKind == (kind == "pdf" ? EmbeddedQuickLookPreview::Shown::pdf
                                                       : EmbeddedQuickLookPreview::Shown::image);
    }
    state.counters["file_mb"] = QFileInfo(path).size() / 1e6;
    state.counters["gui_block_ms"] = block;
    state.counters["peak_mb"] = peak;
    if (!shownAsExpected)
        state.SkipWithError("the file was not shown as expected");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--measure")
        return childMain(QString::fromLocal8Bit(argv[2]));
    for (const char *kind : {"png", "tiff", "pdf"}) {
        benchmark::RegisterBenchmark(QStringLiteral("FirstPicture/%1").arg(QLatin1String(kind)).toLatin1().constData(),
                                     [kind](benchmark::State &state) { runRow(state, kind); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
