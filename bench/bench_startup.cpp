// bench-labels: desktop
// Start-up of the real executable (the Release build) on the test desktop: a throwaway HOME whose
// welcome is done, with a history of 100k entries from the benchmarks' generator in the store the
// application opens (its data folder under the throwaway XDG_DATA_HOME, its key in the keyring of
// the private session). Five runs, each a launch at login (nothing is shown) then a second launch,
// which makes the first show its panel. Per run:
//
// - tray_ms, storage_ms: from the exec to the debug milestones "Tray icon embedded" and "Storage
//   ready" (their times come from the log, on the monotonic clock the benchmark reads too);
// - rss_tray_mb: resident memory when the tray icon is embedded (the history is still loading);
// - rss_idle_mb: resident memory 10 s after the storage was ready, before the panel was shown;
// - rss_panel_mb: resident memory 10 s after the panel was shown (its window listed by the window
//   manager); the *_anon_mb and *_file_mb counters split both into anonymous and file-backed pages.
//
// Every counter is the median of the five runs; the time column is the mean of tray_ms.
// Goals: tray_ms under 300 ms; rss_idle_mb under 50 MB.
//
// Needs the desktop (window manager and tray) and a private D-Bus session with an unlocked keyring,
// as scripts/bench provides; it refuses to run without LUMETRA_BENCH_ROOT, which scripts/bench sets,
// so that it never writes a key into a real keyring.
#include "platform/x11/X11Connection.h"

#include "support/AppLaunch.h"
#include "support/BenchmarkMain.h"
#include "support/Percentiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <map>

using namespace lumetra;

namespace {

constexpr int kEntries = 100'000;
constexpr qint64 kSettleMs = 10'000; // from a milestone to the memory reading
constexpr qint64 kTimeoutMs = bench::launchTimeoutMs;
const QByteArray kTrayMilestone = "Tray icon embedded";
const QByteArray kStorageMilestone = "Storage ready";

// A field of /proc/<pid>/status ("VmRSS", "RssAnon", "RssFile") in MB; 0 when it cannot be read.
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

// Whether the window manager lists a window of the process.
bool listsWindowOf(X11Connection &x, qint64 pid)
{
    const std::optional<X11Property> list = x.readProperty(x.root(), x.atom("_NET_CLIENT_LIST"), false, 4096);
    if (!list)
        return false;
    const auto *windows = reinterpret_cast<const xcb_window_t *>(list->data.constData());
    for (qsizetype i = 0; i < list->data.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const std::optional<X11Property> owner = x.readProperty(windows[i], x.atom("_NET_WM_PID"), false, 4);
        if (owner && owner->data.size() == 4 && *reinterpret_cast<const quint32 *>(owner->data.constData()) == pid)
            return true;
    }
    return false;
}

struct Run {
    double trayMs = 0, storageMs = 0, trayMb = 0;
    double idleMb = 0, idleAnonMb = 0, idleFileMb = 0;
    double panelMb = 0, panelAnonMb = 0, panelFileMb = 0;
};

// One run; an error message when something did not come.
std::optional<std::string> runOnce(X11Connection &x, Run &run)
{
    bench::Launch app({QStringLiteral("--login-item")});
    // The application before its history is loaded: the storage opens for a few hundred ms more.
    if (!app.readUntil([&] { return bool(app.milestone(kTrayMilestone)); }))
        return "the tray icon did not come; the log: " + app.log.right(400).toStdString();
    run.trayMb = statusMegabytes(app.pid(), "VmRSS");
    if (!app.readUntil([&] { return app.milestone(kTrayMilestone) && app.milestone(kStorageMilestone); }))
        return "the tray icon or the storage did not come; the log: " + app.log.right(400).toStdString();
    run.trayMs = *app.milestone(kTrayMilestone) - app.execMs;
    run.storageMs = *app.milestone(kStorageMilestone) - app.execMs;
    if (listsWindowOf(x, app.pid()))
        return "a launch at login showed a window";

    app.readUntilTime(*app.milestone(kStorageMilestone) + kSettleMs);
    run.idleMb = statusMegabytes(app.pid(), "VmRSS");
    run.idleAnonMb = statusMegabytes(app.pid(), "RssAnon");
    run.idleFileMb = statusMegabytes(app.pid(), "RssFile");

    // A second launch forwards "reopen" and ends; the first shows its panel.
    {
        QProcess second;
        second.setProcessEnvironment(app.process().processEnvironment());
        second.start(QStringLiteral(LUMETRA_EXECUTABLE), {});
        if (!second.waitForFinished(kTimeoutMs) || second.exitCode() == 0)
            return "the second launch did not end as forwarded";
    }
    if (!app.readUntil([&] { return listsWindowOf(x, app.pid()); }))
        return "the panel did not show";
    app.readUntilTime(bench::monotonicMs() + kSettleMs);
    run.panelMb = statusMegabytes(app.pid(), "VmRSS");
    run.panelAnonMb = statusMegabytes(app.pid(), "RssAnon");
    run.panelFileMb = statusMegabytes(app.pid(), "RssFile");

    ::kill(pid_t(app.pid()), SIGTERM);
    if (!app.process().waitForFinished(kTimeoutMs) || app.process().exitCode() != 0)
        return "the quit did not end the process with status 0";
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
    static bench::Home home(QStringLiteral("startup"));
    home.enterWithHistory(kEntries);
    std::map<std::string, std::vector<double>> samples;
    for (auto _ : state) {
        Run run;
        if (const std::optional<std::string> error = runOnce(x, run)) {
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
        samples["storage_ms"].push_back(run.storageMs);
        samples["rss_tray_mb"].push_back(run.trayMb);
        samples["rss_idle_mb"].push_back(run.idleMb);
        samples["rss_idle_anon_mb"].push_back(run.idleAnonMb);
        samples["rss_idle_file_mb"].push_back(run.idleFileMb);
        samples["rss_panel_mb"].push_back(run.panelMb);
        samples["rss_panel_anon_mb"].push_back(run.panelAnonMb);
        samples["rss_panel_file_mb"].push_back(run.panelFileMb);
        state.SetIterationTime(run.trayMs / 1000);
        // Each run's figures on the error output, for a look at the spread (scripts/bench keeps it).
        std::fprintf(stderr,
                     "run: tray %.0f ms, storage %.0f ms, at tray %.1f MB, idle %.1f MB (anon %.1f, file %.1f), "
                     "panel %.1f MB (anon %.1f, file %.1f)\n",
                     run.trayMs, run.storageMs, run.trayMb, run.idleMb, run.idleAnonMb, run.idleFileMb, run.panelMb,
                     run.panelAnonMb, run.panelFileMb);
    }
    for (const auto &[name, values] : samples)
        state.counters[name] = bench::percentile(values, 0.5);
    state.SetLabel("medians of 5 runs over 100k entries");
}

} // namespace

BENCHMARK(BM_Startup)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
