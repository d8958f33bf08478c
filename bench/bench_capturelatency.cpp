// Capture latency: from the moment xclip owns the CLIPBOARD (an XFixes event seen on a probe
// connection of the benchmark's own) to the store's change token for the new entry, through the
// whole recorder: the change monitor, SystemClipboard's read, the history's preview and the queued
// write into the encrypted disk store. 200 copies each of a short text and of a 1 MiB PNG, in
// XFixes mode and in polling mode (0.5 s, as the application polls). Rows report p50 and p95 in
// milliseconds; the time column is the mean.
//
// Goal: p50 under 25 ms in XFixes mode.
//
// BM_CaptureWithList: the application's whole pipeline over a seeded disk store of 10k and 100k
// entries: the recorder as above, and the clipboard model (ClipboardModel, with the application's
// loaders) whose change loop brings the history search on display up to date after every stored
// copy, on this thread's event loop as on the GUI thread. Text copies 0.5 s apart (XFixes). p50_ms /
// p95_ms from the new owner to the store's change token; shown_p50_ms / shown_p95_ms to the first
// search rows after it that hold the copy first (`shown` copies: one made in the same second as the
// one before may list below it, dates having whole seconds). Goals at 100k: p50 <= 40 ms, p95 <= 80 ms (flat from 10k).
#include "app/access/ItemActionHandler.h"
#include "app/capture/ClipboardChangeMonitor.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/BenchmarkMain.h"
#include "support/ItemActions.h"
#include "support/Percentiles.h"
#include "support/QuietServices.h"
#include "support/SeededStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <mutex>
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

QCoro::Task<> prepareSeededHistory(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, CancellationToken token)
{
    const auto open = [history](std::stop_token stop) { history->prepare(std::chrono::seconds(0), stop); };
    co_await runBlocking(*pool, token, open);
}

QCoro::Task<> noReset(QUrl, CancellationToken)
{
    co_return;
}

constexpr int kListCopies = 60;

void BM_CaptureWithList(benchmark::State &state)
{
    const int count = int(state.range(0));
    bench::SeededStore seeded;
    std::thread([&] { bench::seedStore(seeded, count); }).join();
    auto settings = std::make_shared<UserDefaults>(seeded.folder.filePath(QStringLiteral("settings.json")));
    auto clipboard = std::make_shared<SystemClipboard>(*settings);
    const std::shared_ptr<ClipboardHistory> history =
        ClipboardHistory::create(clipboard, ClipboardStorage::disk, {seeded.configuration, settings, {}, {}});

    WorkerPools pools;
    UserDefaults telemetrySettings(seeded.folder.filePath(QStringLiteral("telemetry.json")));
    AppTelemetry telemetry(telemetrySettings, std::make_shared<bench::NoTelemetry>());
    bench::ItemActions handlerItems(history, pools, telemetry);
    ItemActionHandler &handler = handlerItems.handler;
    CancellationSource lifetime;
    auto *search = new ClipboardSearchModel(
        ClipboardDataSource::history,
        loadResultsAfterLibraryClosure(&handlerItems.library,
                                       loadResultsClosure(ClipboardDataSource::history, history, &pools.data)),
        loadDetailsClosure(history, &pools.data), telemetry, lifetime.token());
    search->setLoadChanges(loadChangesClosure(history, &pools.data));
    search->setLoadMetadata(loadMetadataClosure(history, &pools.data));
    const std::shared_ptr<ClipboardStore> store = history->store();
    ClipboardModel model({std::bind_front(&prepareSeededHistory, history, &pools.data), &noReset,
                          [store] { return store->database().isConnected(); }},
                         history, handler, handlerItems.library, handlerItems.session, new ClipboardStateCoordinator,
                         search, pools, telemetry, lifetime.token());
    if (!QCoro::waitFor(model.openStorage(std::chrono::seconds(0), lifetime.token()))) {
        state.SkipWithError("the seeded store did not open");
        return;
    }
    QCoro::Task<> changeLoop = model.observeStorageChanges(lifetime.token());
    // The panel's list: the whole history, the top rows shown (a shown panel keeps its rows).
    model.setPreviewsActive(true);
    search->reload(false);
    QCoro::waitFor(search->waitForResults());
    QSet<QUuid> shown;
    for (qsizetype row = 0; row < std::min<qsizetype>(20, search->items().size()); ++row)
        shown.insert(search->items().id(row));
    search->showRows(shown);

    X11ClipboardWatcher probe;
    std::atomic<Clock::rep> owned{0};
    QObject::connect(
        &probe, &X11ClipboardWatcher::changed, &probe,
        [&owned](quint64) { owned.store(Clock::now().time_since_epoch().count()); }, Qt::DirectConnection);
    // The first rows after each change: when they first held the text copied last.
    std::mutex shownMutex;
    QString expectedTitle;
    Clock::time_point shownAt{};
    QObject::connect(search, &ClipboardSearchModel::itemsChanged, search, [&] {
        const std::lock_guard lock(shownMutex);
        if (shownAt == Clock::time_point{} && !search->items().isEmpty() &&
            search->items().first().record().title == expectedTitle)
            shownAt = Clock::now();
    });

    std::vector<double> stored;
    std::vector<double> applied;
    std::string failure;
    QEventLoop loop;
    std::thread copies([&] {
        history->startRecording(0.5);
        const ClipboardChanges changes = history->changes();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the monitor's first read
        for (int i = 0; i < kWarmUp + kListCopies; ++i) {
            const QByteArray text = QByteArray("pipeline copy ") + QByteArray::number(i);
            {
                const std::lock_guard lock(shownMutex);
                expectedTitle = QString::fromUtf8(text);
                shownAt = {};
            }
            owned.store(0);
            while (changes.updates->takeNext()) {
            }
            if (!xclip("UTF8_STRING", text)) {
                failure = "xclip failed";
                break;
            }
            std::stop_source timeout;
            std::jthread watchdog([&timeout](std::stop_token stop) {
                const auto end = Clock::now() + std::chrono::seconds(10);
                while (!stop.stop_requested() && Clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                timeout.request_stop();
            });
            const auto revision = changes.updates->next(timeout.get_token());
            const Clock::time_point storedAt = Clock::now();
            watchdog.request_stop();
            for (int wait = 0; revision && owned.load() == 0 && wait < 100; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!revision || owned.load() == 0) {
                failure = "a copy was not recorded within 10 s";
                break;
            }
            // The next copy comes 0.5 s after this one; by then its rows are on display.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const Clock::time_point start{Clock::duration(owned.load())};
            Clock::time_point rows;
            {
                const std::lock_guard lock(shownMutex);
                rows = shownAt;
            }
            if (i >= kWarmUp) {
                stored.push_back(std::chrono::duration<double, std::milli>(storedAt - start).count());
                if (rows != Clock::time_point{})
                    applied.push_back(std::chrono::duration<double, std::milli>(rows - start).count());
            }
        }
        history->stopRecording();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    copies.join();
    lifetime.cancel();

    for (auto _ : state) {
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        double sum = 0;
        for (const double latency : stored)
            sum += latency;
        state.SetIterationTime(sum / double(std::max<std::size_t>(1, stored.size())) / 1000.0);
    }
    if (stored.empty())
        return;
    bench::reportPercentiles(state, stored);
    state.counters["shown_p50_ms"] = bench::percentile(applied, 0.5);
    state.counters["shown_p95_ms"] = bench::percentile(applied, 0.95);
    state.counters["shown"] = double(applied.size());
    state.counters["copies"] = double(stored.size());
}

} // namespace

BENCHMARK(BM_CaptureWithList)->Arg(10'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureText_XFixes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureImage1MiB_XFixes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureText_Polling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureImage1MiB_Polling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
