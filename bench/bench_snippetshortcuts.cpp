// Snippet shortcuts.
//
// BM_SyncAfterOneChange: 1,000 snippets with shortcuts are registered; one of them gets other keys
// and `SnippetShortcuts::sync` brings the held combinations in step. Time: the sync on the GUI thread.
// Counter grab_requests: what the sync asked of the grabber (a grabber that holds at once and
// counts). Goals: under 16 ms, one grab request.
//
// BM_CopyOnRelease: a 2 KB snippet whose shortcut copies it. From the key-up that the grabber
// reports (the X server's release, as the registry receives it) until the run signalled that the
// snippet is on CLIPBOARD: the registry's key-event slot, the runner's loads and authorization in an
// in-memory store, and the write of the X CLIPBOARD selection. The last copy is read back with xclip. Goal: under
// 100 ms.
#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/capture/SystemClipboard.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryBackend.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"

#include "support/BenchmarkMain.h"
#include "support/ItemActions.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using namespace lumetra;

// Holds every combination at once and counts the requests; key events come from the benchmark.
class CountingGrabber : public HotKeyGrabber {
public:
    void setGrabs(const QSet<HotKeyCombination> &combinations) override
    {
        ++requests;
        const QSet<HotKeyCombination> before = std::exchange(held, combinations);
        for (const HotKeyCombination &combination : combinations) {
            if (!before.contains(combination))
                Q_EMIT grabStateChanged(combination, GrabState::held);
        }
    }
    void testGrab(HotKeyCombination combination) override { Q_EMIT grabTested(combination, GrabState::held); }
    std::optional<HotKeyCombination> combinationOfKey(quint32, quint32) const override { return std::nullopt; }
    void click(HotKeyCombination combination)
    {
        Q_EMIT keyEvent(HotKeyEvent{HotKeyEvent::Kind::keyDown, combination, 1}, false);
        Q_EMIT keyEvent(HotKeyEvent{HotKeyEvent::Kind::keyUp, combination, 2}, false);
    }

    QSet<HotKeyCombination> held;
    int requests = 0;
};

class SilentTelemetry : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

// The n-th of 1,000 distinct shortcuts: 100 keys times 10 modifier sets.
SnippetShortcut shortcutNumber(int n)
{
    static const qint64 masks[] = {256,        4096,       2048,       256 | 512,   4096 | 512,
                                   2048 | 512, 256 | 4096, 256 | 2048, 4096 | 2048, 256 | 4096 | 2048};
    return SnippetShortcut{n % 100, masks[n / 100], SnippetShortcut::Action::copy};
}

QCoro::Task<> reload(SnippetLibrary *library, bool *done)
{
    try {
        co_await library->reload({});
    } catch (...) {
    }
    *done = true;
}

void reloadAndWait(SnippetLibrary &library)
{
    bool done = false;
    reload(&library, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void syncAfterOneChange(benchmark::State &state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    auto *grabber = new CountingGrabber;
    GlobalHotKeyRegistry hotKeys(defaults, std::unique_ptr<HotKeyGrabber>(grabber));
    QList<ClipboardListItem> rows;
    for (int n = 0; n < 1000; ++n) {
        SnippetRecord snippet;
        snippet.record.id = QUuid::createUuid();
        snippet.record.title = QStringLiteral("Snippet %1").arg(n);
        snippet.shortcut = shortcutNumber(n);
        rows.append({ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt});
    }
    const auto load = [&rows](CancellationToken) -> QCoro::Task<QList<ClipboardListItem>> {
        return [](QList<ClipboardListItem> rows) -> QCoro::Task<QList<ClipboardListItem>> { co_return rows; }(rows);
    };
    SnippetLibrary library(nullptr, load);
    SnippetShortcuts shortcuts(&library, nullptr, &hotKeys);
    reloadAndWait(library);
    shortcuts.setStarted(true);
    shortcuts.sync();
    QCoreApplication::processEvents();

    double requests = 0;
    qint64 round = 0;
    for (auto _ : state) {
        // Snippet 500 moves between a key of its own and back.
        SnippetRecord changed = *rows[500].itemRecord.snippetRecord();
        changed.shortcut =
            (++round % 2) ? SnippetShortcut{120, 256 | 512 | 4096, SnippetShortcut::Action::copy} : shortcutNumber(500);
        rows[500] = {ClipboardItemRecord::snippet(changed), std::nullopt, std::nullopt};
        reloadAndWait(library);
        const int before = grabber->requests;
        QElapsedTimer timer;
        timer.start();
        shortcuts.sync();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        requests += grabber->requests - before;
        QCoreApplication::processEvents();
    }
    if (shortcuts.registrations().size() != 1000)
        state.SkipWithError("not every snippet is registered");
    state.counters["grab_requests"] = requests / double(state.iterations());
}

void copyOnRelease(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/lumetra-bench-XXXXXX"));
    auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
    key->setStoredKey(crypto::SecureBytes(QByteArray(32, '\x5a')));
    ClipboardDatabaseConfiguration configuration;
    configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/data/clipboard.db"));
    configuration.keyProvider = key;
    configuration.temporaryFiles = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Lumetra Files"));
    auto settings = std::make_shared<UserDefaults>(folder.path() + QStringLiteral("/settings.json"));
    auto clipboard = std::make_shared<SystemClipboard>(*settings);
    auto history = ClipboardHistory::create(clipboard, ClipboardStorage::inMemory, {configuration, settings, {}, {}});
    const QString text = QString(2048, QLatin1Char('s'));
    const SnippetShortcut shortcut{40, 4096 | 2048, SnippetShortcut::Action::copy};
    // Blocking store calls refuse the GUI thread.
    std::thread([&] {
        history->prepare(std::chrono::nanoseconds(0));
        history->saveSnippet(std::nullopt, QStringLiteral("Two kilobytes"), {ClipboardItem::fromText(text)},
                             std::nullopt, std::nullopt, SnippetShortcutUpdate::set(shortcut));
    }).join();

    WorkerPools pools;
    AppTelemetry telemetry(*settings, std::make_shared<SilentTelemetry>());
    bench::ItemActions handlerItems(history, pools, telemetry);
    ItemActionHandler &handler = handlerItems.handler;
    auto *grabber = new CountingGrabber;
    GlobalHotKeyRegistry hotKeys(*settings, std::unique_ptr<HotKeyGrabber>(grabber));
    SnippetShortcuts shortcuts(&handlerItems.library, history, &hotKeys, &pools.data);
    SnippetShortcutRunner runner(&handler, history, &handlerItems.session, &pools, &telemetry, nullptr);
    bool copied = false;
    std::optional<QString> failure;
    shortcuts.setRunner(&runner, {});
    QObject::connect(&runner, &SnippetShortcutRunner::copied, [&copied] { copied = true; });
    QObject::connect(&runner, &SnippetShortcutRunner::failed,
                     [&failure](const QString &message, const CancellationToken &) { failure = message; });
    reloadAndWait(handlerItems.library);
    shortcuts.setStarted(true);
    shortcuts.sync();
    QCoreApplication::processEvents();

    const HotKeyCombination combination = HotKeyCombination::make(shortcut.keyCode, shortcut.modifiers);
    for (auto _ : state) {
        copied = false;
        QElapsedTimer timer;
        timer.start();
        grabber->click(combination);
        while (!copied && !failure)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The run ends on the turn after its signal.
        while (runner.task())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (failure) {
            state.SkipWithError(failure->toStdString().c_str());
            break;
        }
    }
    // What another program reads now.
    QByteArray read;
    if (FILE *pipe = popen("xclip -selection clipboard -o -t UTF8_STRING", "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            read.append(buffer, qsizetype(count));
        pclose(pipe);
    }
    if (!failure && read != text.toUtf8())
        state.SkipWithError("CLIPBOARD does not hold the snippet");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("SyncAfterOneChange/1000", syncAfterOneChange)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(50);
    benchmark::RegisterBenchmark("CopyOnRelease/2KB", copyOnRelease)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30);
    return lumetra::bench::runBenchmarks(argc, argv);
}
