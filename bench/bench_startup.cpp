// bench-labels: desktop
// Start-up and memory of the real executable (the Release build) on the test desktop: a throwaway
// HOME whose welcome is done, with a history of 10k or 100k entries from the benchmarks' generator
// in the store the application opens (its data folder under the throwaway XDG_DATA_HOME, its key in
// the keyring of the private session). Five runs per size, each a launch at login (nothing is
// shown), then a second launch, which makes the first show its panel, then "hello" typed into the
// panel's search, then 30 copies 0.5 s apart. Per run:
//
// - tray_ms, record_ms, storage_ms: from the exec to the debug milestones "Tray icon embedded",
//   "Ready to record" (the store is open and the recorder runs) and "Storage ready" (the first
//   lists are loaded too); their times come from the log, on the monotonic clock the benchmark
//   reads too;
// - rss_tray_mb: resident memory when the tray icon is embedded (the history is still loading);
// - rss_idle_mb: resident memory 65 s after the storage was ready, before the panel was shown
//   (after the application's idle release);
// - rss_panel_mb: resident memory 10 s after the panel was shown (its window listed by the window
//   manager); the *_anon_mb and *_file_mb counters split idle and panel into anonymous and
//   file-backed pages;
// - rss_search_mb: resident memory 10 s after "hello" was typed into the shown panel;
// - rss_copies_peak_mb: the peak resident memory from the first of 30 copies (xclip, 0.5 s apart,
//   each a new text) until 5 s after the last (the kernel's high-water mark, reset before the
//   first copy); copies_stored: how many of them the store holds after the quit (30 when all).
//
// Every counter is the median of the five runs; the time column is the mean of record_ms.
// Goals at 100k: record_ms ≤ 1 s; tray_ms under 300 ms; rss_idle_mb ≤ 50 MB, rss_search_mb ≤ 80 MB,
// rss_copies_peak_mb ≤ 120 MB.
//
// Needs the desktop (window manager and tray) and a private D-Bus session with an unlocked keyring,
// as scripts/bench provides; it refuses to run without LUMETRA_BENCH_ROOT, which scripts/bench sets,
// so that it never writes a key into a real keyring.
#include "platform/x11/X11Connection.h"

#include "support/AppLaunch.h"
#include "support/BenchmarkMain.h"
#include "support/Percentiles.h"
#include "support/XTestKeys.h"

#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

using namespace lumetra;

namespace {

constexpr qint64 kSettleMs = 10'000; // from a milestone to the memory reading
// From "Storage ready" to the idle reading: past the application's idle release (10 s without a
// store operation) and the hidden panel's release of a large history's rows (a minute after they
// came).
constexpr qint64 kIdleSettleMs = 65'000;
constexpr qint64 kTimeoutMs = bench::launchTimeoutMs;
constexpr int kCopies = 30;
constexpr qint64 kCopyIntervalMs = 500;
const QByteArray kTrayMilestone = "Tray icon embedded";
const QByteArray kRecordMilestone = "Ready to record";
const QByteArray kStorageMilestone = "Storage ready";
const QByteArray kPainted = "Panel painted";

// A field of /proc/<pid>/status ("VmRSS", "VmHWM", "RssAnon", "RssFile") in MB; 0 when it cannot be read.
double statusMegabytes(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Sets the process's resident high-water mark (VmHWM) back to its current resident size.
bool resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The window of the process that the window manager lists; none when there is none.
xcb_window_t windowOf(X11Connection &x, qint64 pid)
{
    const std::optional<X11Property> list = x.readProperty(x.root(), x.atom("_NET_CLIENT_LIST"), false, 4096);
    if (!list)
        return XCB_WINDOW_NONE;
    const auto *windows = reinterpret_cast<const xcb_window_t *>(list->data.constData());
    for (qsizetype i = 0; i < list->data.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const std::optional<X11Property> owner = x.readProperty(windows[i], x.atom("_NET_WM_PID"), false, 4);
        if (owner && owner->data.size() == 4 && *reinterpret_cast<const quint32 *>(owner->data.constData()) == pid)
            return windows[i];
    }
    return XCB_WINDOW_NONE;
}

// xclip reads its input, forks into the background and owns the clipboard until the next owner.
bool xclip(const QByteArray &text)
{
    FILE *pipe = popen("xclip -selection clipboard -t UTF8_STRING -i", "w");
    if (!pipe)
        return false;
    const bool written = fwrite(text.constData(), 1, size_t(text.size()), pipe) == size_t(text.size());
    return pclose(pipe) == 0 && written;
}

// How many history entries hold `marker`, read from the store the application used (after it quit).
qsizetype storedWith(const QString &marker)
{
    qsizetype count = -1;
    std::thread reading([&] {
        try {
            ClipboardStore store(ClipboardStorage::disk, bench::homeDatabaseConfiguration());
            store.database().open(std::chrono::seconds(5));
            count = store.history().searchHistory(marker, {}).size();
        } catch (const std::exception &) {
            count = -1;
        }
    });
    reading.join();
    return count;
}

struct Run {
    double trayMs = 0, recordMs = 0, storageMs = 0, trayMb = 0;
    double idleMb = 0, idleAnonMb = 0, idleFileMb = 0;
    double panelMb = 0, panelAnonMb = 0, panelFileMb = 0;
    double searchMb = 0, copiesPeakMb = 0, copiesStored = 0;
};

// One run; an error message when something did not come.
std::optional<std::string> runOnce(X11Connection &x, int run, Run &figures)
{
    bench::Launch app({QStringLiteral("--login-item")});
    // The application before its history is loaded.
    if (!app.readUntil([&] { return bool(app.milestone(kTrayMilestone)); }))
        return "the tray icon did not come; the log: " + app.log.right(400).toStdString();
    figures.trayMb = statusMegabytes(app.pid(), "VmRSS");
    if (!app.readUntil([&] { return app.milestone(kRecordMilestone) && app.milestone(kStorageMilestone); }))
        return "the recorder or the storage did not come; the log: " + app.log.right(400).toStdString();
    figures.trayMs = *app.milestone(kTrayMilestone) - app.execMs;
    figures.recordMs = *app.milestone(kRecordMilestone) - app.execMs;
    figures.storageMs = *app.milestone(kStorageMilestone) - app.execMs;
    if (windowOf(x, app.pid()) != XCB_WINDOW_NONE)
        return "a launch at login showed a window";

    app.readUntilTime(*app.milestone(kStorageMilestone) + kIdleSettleMs);
    figures.idleMb = statusMegabytes(app.pid(), "VmRSS");
    figures.idleAnonMb = statusMegabytes(app.pid(), "RssAnon");
    figures.idleFileMb = statusMegabytes(app.pid(), "RssFile");

    // A second launch forwards "reopen" and ends; the first shows its panel.
    {
        QProcess second;
        second.setProcessEnvironment(app.process().processEnvironment());
        second.start(bench::executable(), {});
        if (!second.waitForFinished(kTimeoutMs) || second.exitStatus() != QProcess::NormalExit ||
            second.exitCode() != 0)
            return "the second launch did not end as forwarded";
    }
    if (!app.readUntil([&] { return windowOf(x, app.pid()) != XCB_WINDOW_NONE && app.count(kPainted); }))
        return "the panel did not show; the log: " + app.log.right(600).toStdString();
    // Typing needs the focus: a launch that a window manager did not activate is activated here.
    const xcb_window_t panel = windowOf(x, app.pid());
    if (bench::activeWindow(x) != panel)
        bench::activate(x, panel);
    if (!app.readUntil([&] { return bench::activeWindow(x) == panel; }))
        return "the panel did not become the active window";
    app.readUntilTime(bench::monotonicMs() + kSettleMs);
    figures.panelMb = statusMegabytes(app.pid(), "VmRSS");
    figures.panelAnonMb = statusMegabytes(app.pid(), "RssAnon");
    figures.panelFileMb = statusMegabytes(app.pid(), "RssFile");

    // "hello" into the panel's search field, which has the focus.
    for (const xcb_keysym_t letter : {0x68u, 0x65u, 0x6cu, 0x6cu, 0x6fu}) {
        const xcb_keycode_t key = bench::keycodeOf(x, letter);
        if (!key)
            return "the keymap lacks a letter of \"hello\"";
        bench::pressKeys(x, {key});
    }
    app.readUntilTime(bench::monotonicMs() + kSettleMs);
    figures.searchMb = statusMegabytes(app.pid(), "VmRSS");

    // Copies 0.5 s apart, each a text of its own; the peak from the first until 5 s after the last.
    const bool peakReset = resetPeak(app.pid());
    const QString marker = QStringLiteral("startupcopy%1r%2").arg(bench::monotonicMs(), 0, 'f', 0).arg(run);
    double sampledPeak = statusMegabytes(app.pid(), "VmRSS");
    const double started = bench::monotonicMs();
    for (int copy = 0; copy < kCopies; ++copy) {
        if (!xclip((marker + QStringLiteral(" copy %1").arg(copy)).toUtf8()))
            return "xclip failed";
        const double next = started + double((copy + 1) * kCopyIntervalMs);
        while (bench::monotonicMs() < next) {
            app.readUntilTime(std::min(next, bench::monotonicMs() + 20));
            sampledPeak = std::max(sampledPeak, statusMegabytes(app.pid(), "VmRSS"));
        }
    }
    const double settled = bench::monotonicMs() + 5000;
    while (bench::monotonicMs() < settled) {
        app.readUntilTime(bench::monotonicMs() + 20);
        sampledPeak = std::max(sampledPeak, statusMegabytes(app.pid(), "VmRSS"));
    }
    figures.copiesPeakMb = peakReset ? std::max(sampledPeak, statusMegabytes(app.pid(), "VmHWM")) : sampledPeak;

    // Not a kill of pid 0 (this process group) when the application already ended.
    app.process().terminate();
    if (!app.process().waitForFinished(kTimeoutMs) || app.process().exitCode() != 0)
        return "the quit did not end the process with status 0";
    figures.copiesStored = double(storedWith(marker));
    if (figures.copiesStored != kCopies)
        std::fprintf(stderr, "of %d copies %.0f were stored; the log: %s\n", kCopies, figures.copiesStored,
                     app.log.right(600).constData());
    return std::nullopt;
}

void BM_Startup(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("LUMETRA_BENCH_ROOT")) {
        state.SkipWithError("run through scripts/bench (private D-Bus session and keyring)");
        return;
    }
    X11Connection x;
    if (!x.isValid()) {
        state.SkipWithError("no X display");
        return;
    }
    const int entries = int(state.range(0));
    static std::map<int, std::unique_ptr<bench::Home>> homes;
    std::unique_ptr<bench::Home> &home = homes[entries];
    if (!home)
        home = std::make_unique<bench::Home>(QStringLiteral("startup%1").arg(entries));
    home->enterWithHistory(entries);
    std::map<std::string, std::vector<double>> samples;
    for (auto _ : state) {
        Run run;
        if (const std::optional<std::string> error = runOnce(x, int(samples["tray_ms"].size()) + 1, run)) {
            // The runs that completed are reported with the failure, not lost with it.
            std::string message = "run " + std::to_string(samples["tray_ms"].size() + 1) + " failed: " + *error;
            if (!samples["tray_ms"].empty()) {
                message += "; medians of the " + std::to_string(samples["tray_ms"].size()) + " completed runs:";
                for (const auto &[name, values] : samples)
                    message += " " + name + "=" + std::to_string(bench::percentile(values, 0.5));
            }
            std::fprintf(stderr, "%s\n", message.c_str());
            state.SkipWithError(message.c_str());
            return;
        }
        samples["tray_ms"].push_back(run.trayMs);
        samples["record_ms"].push_back(run.recordMs);
        samples["storage_ms"].push_back(run.storageMs);
        samples["rss_tray_mb"].push_back(run.trayMb);
        samples["rss_idle_mb"].push_back(run.idleMb);
        samples["rss_idle_anon_mb"].push_back(run.idleAnonMb);
        samples["rss_idle_file_mb"].push_back(run.idleFileMb);
        samples["rss_panel_mb"].push_back(run.panelMb);
        samples["rss_panel_anon_mb"].push_back(run.panelAnonMb);
        samples["rss_panel_file_mb"].push_back(run.panelFileMb);
        samples["rss_search_mb"].push_back(run.searchMb);
        samples["rss_copies_peak_mb"].push_back(run.copiesPeakMb);
        samples["copies_stored"].push_back(run.copiesStored);
        state.SetIterationTime(run.recordMs / 1000);
        // Each run's figures on the error output, for a look at the spread (scripts/bench keeps it).
        std::fprintf(stderr,
                     "%d entries, run: tray %.0f ms, record %.0f ms, storage %.0f ms, at tray %.1f MB, idle %.1f MB "
                     "(anon %.1f, file %.1f), panel %.1f MB (anon %.1f, file %.1f), search %.1f MB, copies peak "
                     "%.1f MB\n",
                     entries, run.trayMs, run.recordMs, run.storageMs, run.trayMb, run.idleMb, run.idleAnonMb,
                     run.idleFileMb, run.panelMb, run.panelAnonMb, run.panelFileMb, run.searchMb, run.copiesPeakMb);
    }
    for (const auto &[name, values] : samples)
        state.counters[name] = bench::percentile(values, 0.5);
    state.SetLabel("medians of 5 runs over " + std::to_string(entries / 1000) + "k entries");
}

} // namespace

BENCHMARK(BM_Startup)->Arg(10'000)->Arg(100'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
