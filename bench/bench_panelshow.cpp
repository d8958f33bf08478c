// bench-labels: desktop
// The panel on the global shortcut, with the real executable (the Release build) on the test
// desktop (openbox) over a history of 100k entries: from the XTest press of Super+Shift+V to the
// panel mapped, focused and its first rows painted — the later of the application's milestones
// "Panel activated" (the window manager made the panel the active window and the application
// heard of it) and "Panel painted" (the content's first paint after the window came on screen),
// both on the monotonic clock the benchmark reads too. A window of another program is in front
// before each show; the shortcut pressed again hides the panel, which hands the focus back to it.
//
// Counters: first_show_ms, the first show after the start (storage ready, nothing shown before);
// p50_ms and p95_ms over 30 later shows; hidden_show_ms, one more show after the panel was hidden
// for 65 s, when a history this large no longer holds the panel's rows and loads them again (the
// milestone "Panel painted" then waits for them). The time column is the later shows' median.
// Goal: p95 of the later shows ≤ 100 ms.
//
// Needs the desktop and a private D-Bus session with an unlocked keyring, as scripts/bench
// provides; it refuses to run without LUMETRA_BENCH_ROOT, which scripts/bench sets, so that it never
// writes a key into a real keyring.
#include "platform/x11/X11Connection.h"

#include "support/AppLaunch.h"
#include "support/BenchmarkMain.h"
#include "support/Percentiles.h"
#include "support/XTestKeys.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace lumetra;

namespace {

constexpr int kEntries = 100'000;
constexpr int kLaterShows = 30;
const QByteArray kStorageMilestone = "Storage ready";
const QByteArray kActivated = "Panel activated";
const QByteArray kPainted = "Panel painted";

// A plain window of another program, on the benchmark's own connection.
xcb_window_t createHelper(X11Connection &x)
{
    xcb_connection_t *c = x.get();
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t id = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, x.root(), 100, 100, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c, id);
    xcb_flush(c);
    return id;
}

// One show from the helper in front: the time from the press to both milestones, or an error.
std::optional<double> showOnce(X11Connection &x, bench::Launch &app, xcb_window_t helper,
                               const std::vector<xcb_keycode_t> &keys, std::string &error)
{
    if (!app.readUntil([&] { return bench::activeWindow(x) == helper; })) {
        error = "the helper window did not become active";
        return std::nullopt;
    }
    const int activations = app.count(kActivated);
    const int paints = app.count(kPainted);
    const double pressed = bench::monotonicMs();
    bench::pressKeys(x, keys);
    if (!app.readUntil([&] { return app.count(kActivated) > activations && app.count(kPainted) > paints; })) {
        error = "the panel did not show; the log: " + app.log.right(400).toStdString();
        return std::nullopt;
    }
    const double shown = std::max(*app.milestone(kActivated), *app.milestone(kPainted));
    // Hidden again: the focus goes back to the helper.
    bench::pressKeys(x, keys);
    if (!app.readUntil([&] { return bench::activeWindow(x) == helper; })) {
        error = "the panel did not hand the focus back";
        return std::nullopt;
    }
    return shown - pressed;
}

void BM_PanelShow(benchmark::State &state)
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
    const std::vector<xcb_keycode_t> keys{bench::keycodeOf(x, 0xffeb /* Super_L */),
                                          bench::keycodeOf(x, 0xffe1 /* Shift_L */),
                                          bench::keycodeOf(x, 0x0076 /* v */)};
    if (std::find(keys.begin(), keys.end(), 0) != keys.end()) {
        state.SkipWithError("the keymap lacks Super_L, Shift_L or v");
        return;
    }
    static bench::Home home(QStringLiteral("panelshow"));
    home.enterWithHistory(kEntries);
    for (auto _ : state) {
        bench::Launch app({QStringLiteral("--login-item")});
        if (!app.readUntil([&] { return bool(app.milestone(kStorageMilestone)); })) {
            state.SkipWithError(("the storage did not come; the log: " + app.log.right(400)).constData());
            return;
        }
        const xcb_window_t helper = createHelper(x);
        bench::activate(x, helper);
        std::string error;
        const std::optional<double> first = showOnce(x, app, helper, keys, error);
        std::vector<double> later;
        for (int show = 0; first && show < kLaterShows; ++show) {
            const std::optional<double> time = showOnce(x, app, helper, keys, error);
            if (!time)
                break;
            later.push_back(*time);
        }
        // Longer than the panel's rows stay while it is hidden (a minute).
        std::optional<double> hidden;
        if (first && later.size() == std::size_t(kLaterShows)) {
            std::this_thread::sleep_for(std::chrono::seconds(65));
            hidden = showOnce(x, app, helper, keys, error);
        }
        xcb_destroy_window(x.get(), helper);
        xcb_flush(x.get());
        // Not a kill of pid 0 (this process group) when the application already ended.
        app.process().terminate();
        app.process().waitForFinished(bench::launchTimeoutMs);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["first_show_ms"] = *first;
        state.counters["hidden_show_ms"] = hidden.value_or(0);
        bench::reportPercentiles(state, later);
        state.SetIterationTime(bench::percentile(later, 0.5) / 1000);
        std::fprintf(stderr, "first show %.1f ms; later shows p50 %.1f ms, p95 %.1f ms; after 65 s hidden %.1f ms\n",
                     *first, bench::percentile(later, 0.5), bench::percentile(later, 0.95), hidden.value_or(0));
    }
    state.SetLabel("100k entries, 30 later shows");
}

} // namespace

BENCHMARK(BM_PanelShow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
