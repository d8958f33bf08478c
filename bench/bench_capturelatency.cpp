// Capture latency: from the moment xclip owns the CLIPBOARD (an XFixes event seen on a probe
// connection of the benchmark's own) to the store's change token for the new entry, through the
// whole recorder: the change monitor, SystemClipboard's read, the history's preview and the queued
// write into the encrypted disk store. 200 copies each of a short text and of a 1 MiB PNG, in
// XFixes mode and in polling mode (0.5 s, as the application polls). Rows report p50 and p95 in
// milliseconds; the time column is the mean.
//
// Goal: p50 under 25 ms in XFixes mode.
#include "app/capture/ClipboardChangeMonitor.h"
#include "app/capture/SystemClipboard.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/BenchmarkMain.h"
#include "support/Percentiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace lumetra;

namespace {

// The benchmark's own stopwatch (inside this namespace, so that it hides lumetra::Clock).
using Clock = std::chrono::steady_clock;

constexpr int kCopies = 200;
constexpr int kWarmUp = 5;

// A PNG of noise of about 1 MiB (noise does not compress); `variant` changes one pixel, so that
// every copy is new content.
QByteArray noisePng(int variant)
{
    static const QImage base = [] {
        QImage image(592, 592, QImage::Format_RGB32);
        std::mt19937 random(11);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, random() & 0xffffff);
        }
        return image;
    }();
    QImage image = base;
    image.setPixel(variant % image.width(), variant / image.width(), 0xff000000u | uint(variant * 2654435761u));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// xclip reads its input, forks into the background and owns the clipboard until the next owner.
bool xclip(const char *target, const QByteArray &data)
{
    const std::string command = std::string("xclip -selection clipboard -t ") + target + " -i";
    FILE *pipe = popen(command.c_str(), "w");
    if (!pipe)
        return false;
    const bool written = fwrite(data.constData(), 1, size_t(data.size()), pipe) == size_t(data.size());
    return pclose(pipe) == 0 && written;
}

void measure(benchmark::State &state, bool polling, bool image)
{
    QTemporaryDir folder;
    auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
    key->setStoredKey(crypto::SecureBytes(QByteArray(32, '\x5a')));
    ClipboardDatabaseConfiguration configuration;
    configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/data/clipboard.db"));
    configuration.keyProvider = key;
    configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Lumetra Files"));
    auto settings = std::make_shared<UserDefaults>(folder.path() + QStringLiteral("/settings.json"));
    settings->setBool(ClipboardChangeMonitor::compatibilityCaptureKey, polling);
    auto clipboard = std::make_shared<SystemClipboard>(*settings);
    auto history = ClipboardHistory::create(clipboard, ClipboardStorage::disk, {configuration, settings, {}, {}});

    // The probe: when the X server announced the new owner.
    X11ClipboardWatcher probe;
    std::atomic<Clock::rep> owned{0};
    QObject::connect(
        &probe, &X11ClipboardWatcher::changed, &probe,
        [&owned](quint64) { owned.store(Clock::now().time_since_epoch().count()); }, Qt::DirectConnection);

    std::vector<double> latencies;
    std::string failure;
    // Blocking store calls refuse the GUI thread: the copies run on a worker.
    std::thread([&] {
        history->startRecording(0.5);
        const ClipboardChanges changes = history->changes();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the monitor's first read
        std::mt19937 random(3);
        for (int i = 0; i < kWarmUp + kCopies; ++i) {
            // A copy made right after the last one was recorded would always meet the poll at the
            // same phase: polling copies come at a random moment of the interval instead.
            if (polling)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 499)(random)));
            const QByteArray data = image ? noisePng(i) : QByteArray("short text ") + QByteArray::number(i);
            owned.store(0);
            while (changes.updates->takeNext()) {
            }
            if (!xclip(image ? "image/png" : "UTF8_STRING", data)) {
                failure = "xclip failed";
                return;
            }
            std::stop_source timeout;
            std::jthread watchdog([&timeout](std::stop_token stop) {
                const auto end = Clock::now() + std::chrono::seconds(10);
                while (!stop.stop_requested() && Clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                timeout.request_stop();
            });
            const auto revision = changes.updates->next(timeout.get_token());
            const Clock::time_point stored = Clock::now();
            watchdog.request_stop();
            // The probe's event is delivered at about the moment the recorder's is.
            for (int wait = 0; revision && owned.load() == 0 && wait < 100; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!revision || owned.load() == 0) {
                failure = "a copy was not recorded within 10 s";
                return;
            }
            if (i >= kWarmUp) {
                const Clock::time_point start{Clock::duration(owned.load())};
                latencies.push_back(std::chrono::duration<double, std::milli>(stored - start).count());
            }
        }
        history->stopRecording();
    }).join();

    for (auto _ : state) {
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        double sum = 0;
        for (const double latency : latencies)
            sum += latency;
        state.SetIterationTime(sum / double(latencies.size()) / 1000.0);
    }
    if (latencies.empty())
        return;
    bench::reportPercentiles(state, latencies);
    state.counters["copies"] = double(latencies.size());
}

void BM_CaptureText_XFixes(benchmark::State &state)
{
    measure(state, false, false);
}
void BM_CaptureImage1MiB_XFixes(benchmark::State &state)
{
    measure(state, false, true);
}
void BM_CaptureText_Polling(benchmark::State &state)
{
    measure(state, true, false);
}
void BM_CaptureImage1MiB_Polling(benchmark::State &state)
{
    measure(state, true, true);
}

} // namespace

BENCHMARK(BM_CaptureText_XFixes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureImage1MiB_XFixes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureText_Polling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureImage1MiB_Polling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
