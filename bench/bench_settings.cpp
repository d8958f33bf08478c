// The settings window and the naming of applications for its lists. Rows:
// - FirstShow: a new settings window over the application's settings model, from construction to
//   on screen with its first page laid out and painted. "first_ms" is the process's first window
//   (styles, symbols and string tables not yet loaded; only the font database is, as the application
//   has drawn text before; "first_made_ms" is its construction alone), the time column the mean
//   over every new window.
// - PageChange: the window shown, one step to the next page in the sidebar (a new page view) until
//   it is laid out and painted again.
// - Resolve/200of2000Cold, Resolve/200of2000Warm: resolveSourceApps of 200 desktop-file ids through
//   the application's SystemClipboard over 2,000 installed desktop entries, on the data pool while
//   the GUI thread waits; cold reads the entries first (a new clipboard each time), warm reuses the
//   index. "gui_block_ms" is the longest event delivery on the GUI thread meanwhile.
// - SupportFirstBuild: the Support page (both contact rows) made, laid out and painted in a window of
//   its own; "first_ms" is the process's first Support page (after the first settings window, as
//   in the application), whose system details are read then and kept for the process; the time
//   column the mean over every page.
// - CopyDetails: from the press of "Copy Details" until another X client (a second clipboard
//   connection of the benchmark, reading on a thread of its own) reads the details as text.
// - RecordingRules/200Rules: the Recording Rules page over 200 application rules whose names were
//   resolved (off the GUI thread) from 2,000 installed entries: from construction to on screen, laid
//   out and painted; "resolve_gui_block_ms" is the longest event delivery while the names resolved.
// - Typing/200KeycodeApps: the Typing page with 200 keycode applications named from 2,000 installed
//   entries: from construction to on screen, laid out and painted; "resolve_ms" is the naming of the
//   200 identifiers through the keycode model (off the GUI thread) and "resolve_gui_block_ms" the
//   longest event delivery meanwhile.
// - ClearHistory/100k: "Clear History" confirmed on the General page over a disk store of 100,000
//   entries, until the clear has ended and the page takes input again; "gui_block_ms" is the longest
//   event delivery on the GUI thread meanwhile.
// - Shortcuts/1000Shortcuts: the Shortcuts page over 1,000 snippets with shortcuts (already loaded, as
//   when the window's own load ran first): from construction to on screen, laid out and painted.
// - Shortcuts/Removal: on that page, from a row's removal (its confirmation answered) until the list
//   no longer shows the row, laid out and painted again; the store write is immediate, the reload of
//   the library is real.
// Goals: first show ≤ 150 ms, a page change ≤ 50 ms, a resolution ≤ 300 ms off the GUI thread; the
// Recording Rules page ≤ 100 ms on the GUI thread; the Typing page ≤ 50 ms; clearing never blocks the GUI
// thread over 16 ms; the Support page's first build ≤ 50 ms, a copy until it can be read ≤ 100 ms; the
// Shortcuts page ≤ 100 ms, a removal until the list shows it ≤ 100 ms.
#include "app/access/SnippetLibrary.h"
#include "app/capture/SystemClipboard.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/AppUpdater.h"
#include "app/settings/GeneralPage.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/RecordingRulesPage.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/SourceAppResolution.h"
#include "app/settings/SupportPage.h"
#include "app/settings/TypingSettingsView.h"
#include "app/snippets/ShortcutsSettingsView.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryBackend.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/SourceAppIcons.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "platform/x11/X11HotKeyGrabber.h"

#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "support/BenchmarkMain.h"
#include "support/SeededStore.h"
#include "support/TimedApplication.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace lumetra;

namespace {

constexpr int kEntries = 2000;
constexpr int kResolved = 200;

using bench::TimedApplication;

TimedApplication *timedApp()
{
    return TimedApplication::instance();
}

QCoro::Task<QList<ClipboardListItem>> loadNoSnippets(CancellationToken)
{
    co_return QList<ClipboardListItem>();
}

// Telemetry that goes nowhere.
class SilentTelemetryBackend : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

// The settings model as the application makes it, over an empty settings file, with what its pages
// are built with (launch at login for a program whose path is unknown, no update feed).
struct Settings {
    Settings()
        : clipboard(std::make_shared<SystemClipboard>(defaults)), library(nullptr, loadNoSnippets),
          shortcuts(&library, nullptr),
          model(nullptr,
                new AppRecordingRulesModel(clipboard, ClipboardPreferences::loadAppRecordingRules(defaults), defaults,
                                           pools.data, {}),
                new KeycodeTypingAppsModel(defaults, clipboard, pools.data), &shortcuts, pools.data)
    {}
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    WorkerPools pools;
    std::shared_ptr<SystemClipboard> clipboard;
    SnippetLibrary library;
    SnippetShortcuts shortcuts;
    SettingsModel model;
    SourceAppIcons icons{pools, {}, SourceAppIcons::desktopLoader(clipboard->desktopEntries(), QString())};
    LoginItemModel loginItem{std::make_shared<LoginItemService>(QString()), pools.data, {}};
    AppUpdater updater{SoftwareUpdater::Configuration{}, defaults, [](const UpdateCheckResult &) {}};
    AppTelemetry telemetry{defaults, std::make_shared<SilentTelemetryBackend>()};
    SettingsPageServices services()
    {
        SettingsPageServices services;
        services.pools = &pools;
        services.entries = clipboard->desktopEntries();
        services.icons = &icons;
        services.loginItem = &loginItem;
        services.updater = &updater;
        services.telemetry = &telemetry;
        return services;
    }
};

// Serves events until `window` is on screen, then lays it out and paints it at once.
void showAndPaint(QWidget *window)
{
    window->show();
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->repaint();
}

void firstShowRow(benchmark::State &state)
{
    // The application has drawn text (the tray menu, the panel) before its first settings window, so
    // the font database is loaded by then: a label is shown first here too.
    {
        QLabel label(QStringLiteral("Lumetra"));
        showAndPaint(&label);
    }
    Settings settings;
    std::vector<double> times;
    double firstMade = -1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *window = new SettingsWindow(&settings.model, settings.defaults, {}, settings.services());
        if (firstMade < 0)
            firstMade = double(timer.nsecsElapsed()) / 1e6;
        showAndPaint(window);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        delete window;
        settings.pools.data.waitForDone();
        QCoreApplication::processEvents();
    }
    state.counters["first_ms"] = times.front();
    state.counters["first_made_ms"] = firstMade;
}

void pageChangeRow(benchmark::State &state)
{
    Settings settings;
    SettingsWindow window(&settings.model, settings.defaults, {}, settings.services());
    showAndPaint(&window);
    int next = 0;
    for (auto _ : state) {
        next = (next + 1) % int(allSettingsPages().size());
        QElapsedTimer timer;
        timer.start();
        settings.model.navigate(allSettingsPages().at(next));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void supportFirstBuildRow(benchmark::State &state)
{
    {
        QLabel label(QStringLiteral("Lumetra"));
        showAndPaint(&label);
    }
    WorkerPools pools;
    const SupportPage::Services services{std::make_shared<XdgDesktopHandoff>(), nullptr, &pools, {}};
    const SupportPage::Contact contact{QStringLiteral("support@lumetra.example"),
                                       QUrl(QStringLiteral("https://lumetra.example/support"))};
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *page = new SupportPage(services, contact);
        page->resize(550, 460);
        showAndPaint(page);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        delete page;
        QCoreApplication::processEvents();
    }
    state.counters["first_ms"] = times.front();
}

void copyDetailsRow(benchmark::State &state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    WorkerPools pools;
    auto clipboard = std::make_shared<SystemClipboard>(defaults, std::make_shared<X11ClipboardWatcher>());
    // Another client: a connection of its own, which knows nothing of the page's writes.
    SystemClipboard reader(defaults, std::make_shared<X11ClipboardWatcher>());
    SystemFacts facts = SystemFacts::current();
    int run = 0;
    for (auto _ : state) {
        // Each run copies other details, so that the text of the run before cannot pass for this one.
        state.PauseTiming();
        facts.appBuild = QStringLiteral("run-%1").arg(++run);
        auto *page = new SupportPage({std::make_shared<XdgDesktopHandoff>(), clipboard, &pools, {}}, {},
                                     SupportDetails::from(facts));
        showAndPaint(page);
        const QString expected = page->details().text();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        page->copyButton()->click();
        std::atomic<qint64> readAt = -1;
        std::atomic<bool> done = false;
        std::thread another([&] {
            while (timer.elapsed() < 10000) {
                if (reader.currentText() == expected) {
                    readAt = timer.nsecsElapsed();
                    break;
                }
            }
            done = true;
        });
        // The page's write is started from the GUI thread's event loop.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        another.join();
        if (readAt < 0) {
            state.SkipWithError("another client never read the details");
            delete page;
            break;
        }
        state.SetIterationTime(double(readAt) / 1e9);
        state.PauseTiming();
        delete page;
        pools.data.waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// 2,000 installed applications in a data folder of the benchmark, found through XDG_DATA_DIRS.
struct InstalledApps {
    InstalledApps()
    {
        QDir applications(folder.filePath(QStringLiteral("applications")));
        applications.mkpath(QStringLiteral("."));
        for (int i = 0; i < kEntries; ++i) {
            const QString id = QStringLiteral("org.bench.App%1").arg(i);
            QFile file(applications.filePath(id + QStringLiteral(".desktop")));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write the desktop entries");
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Bench App %1\nName[de]=Programm %1\n"
                                      "Exec=bench-app-%1 %U\nIcon=bench-app-%1\nStartupWMClass=BenchApp%1\n")
                           .arg(kEntries - i)
                           .toUtf8());
            if (i % 10 == 0)
                ids.insert(id);
        }
        qputenv("XDG_DATA_DIRS", QFile::encodeName(folder.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("home"))));
    }
    QTemporaryDir folder;
    QSet<QString> ids;
};

QCoro::Task<> resolveInto(QSet<QString> ids, std::shared_ptr<ClipboardProviding> provider, WorkerPool *pool,
                          qsizetype *count, bool *done)
{
    const QList<SourceApp> apps = co_await resolveSourceApps(ids, provider, *pool, {});
    *count = apps.size();
    *done = true;
}

void resolveRow(benchmark::State &state, bool cold)
{
    InstalledApps installed;
    Settings settings;
    qsizetype count = 0;
    double block = 0;
    std::shared_ptr<SystemClipboard> clipboard = settings.clipboard;
    if (!cold) {
        // The index of desktop entries is read once before the timed runs.
        bool done = false;
        QCoro::Task<> warming = resolveInto(installed.ids, clipboard, &settings.pools.data, &count, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            clipboard = std::make_shared<SystemClipboard>(settings.defaults);
            state.ResumeTiming();
        }
        timedApp()->resetLongest();
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<> resolving = resolveInto(installed.ids, clipboard, &settings.pools.data, &count, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        block = std::max(block, timedApp()->longestMs());
    }
    if (count != kResolved)
        state.SkipWithError("not every id was resolved");
    state.counters["gui_block_ms"] = block;
}

QCoro::Task<> refreshInto(AppRecordingRulesModel *model, bool *done)
{
    co_await model->refresh();
    *done = true;
}

void recordingRulesRow(benchmark::State &state)
{
    InstalledApps installed;
    Settings settings;
    AppRecordingRulesModel *rules = settings.model.appRecordingRulesModel();
    AppRecordingRules map;
    for (const QString &id : std::as_const(installed.ids))
        map.insert(id, RecordingMode::secure);
    rules->setRules(map);
    timedApp()->resetLongest();
    bool done = false;
    QCoro::Task<> refreshing = refreshInto(rules, &done);
    while (!done || rules->recordingApps().size() != kResolved)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const double resolveBlock = timedApp()->longestMs();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *page = new RecordingRulesPage(QByteArray(), rules, settings.defaults, settings.services(), {});
        page->resize(560, 700);
        showAndPaint(page);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page->appRows().size() != kResolved)
            state.SkipWithError("not every rule has a row");
        delete page;
        settings.pools.data.waitForDone();
        QCoreApplication::processEvents();
    }
    state.counters["resolve_gui_block_ms"] = resolveBlock;
}

QCoro::Task<> refreshKeycodeInto(KeycodeTypingAppsModel *model, bool *done)
{
    co_await model->refreshApps();
    *done = true;
}

void typingPageRow(benchmark::State &state)
{
    InstalledApps installed;
    Settings settings;
    KeycodeTypingAppsModel *keycodeApps = settings.model.keycodeTypingApps();
    keycodeApps->setBundleIDs(QStringList(installed.ids.cbegin(), installed.ids.cend()));
    timedApp()->resetLongest();
    bool done = false;
    QElapsedTimer resolving;
    resolving.start();
    QCoro::Task<> refreshing = refreshKeycodeInto(keycodeApps, &done);
    while (!done || keycodeApps->apps().size() != kResolved)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    const double resolveMs = double(resolving.nsecsElapsed()) / 1e6;
    const double resolveBlock = timedApp()->longestMs();
    AccessibilityPermissionModel::Functions functions;
    functions.checkAccess = [] { return true; };
    AccessibilityPermissionModel permission(functions);
    SettingsPageServices services = settings.services();
    services.accessibility = &permission;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *page = new TypingSettingsView(&permission, keycodeApps, 0, settings.defaults, services, {});
        page->resize(560, 700);
        showAndPaint(page);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page->keycodeSection()->rows().size() != kResolved)
            state.SkipWithError("not every keycode application has a row");
        delete page;
        settings.pools.data.waitForDone();
        QCoreApplication::processEvents();
    }
    state.counters["resolve_ms"] = resolveMs;
    state.counters["resolve_gui_block_ms"] = resolveBlock;
}

// The settings model over a disk store seeded with 100,000 entries.
struct SeededSettings : Settings {
    SeededSettings()
    {
        // The store refuses the GUI thread.
        std::thread seeding([this] {
            bench::seedStore(seeded, 100000);
            ClipboardHistory::Options options;
            options.configuration = seeded.configuration;
            options.settings = std::make_shared<UserDefaults>(seeded.folder.filePath(QStringLiteral("history.json")));
            history =
                ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::disk, options);
            history->prepare(std::chrono::seconds(0));
        });
        seeding.join();
        seededModel = std::make_unique<SettingsModel>(
            history, new AppRecordingRulesModel(clipboard, AppRecordingRules(), defaults, pools.data, {}),
            new KeycodeTypingAppsModel(defaults, clipboard, pools.data), &shortcuts, pools.data);
    }
    bench::SeededStore seeded;
    std::shared_ptr<ClipboardHistory> history;
    std::unique_ptr<SettingsModel> seededModel;
};

void clearHistoryRow(benchmark::State &state)
{
    SeededSettings settings;
    for (auto _ : state) {
        auto *page = new GeneralPage(HistoryPeriod::oneYear, settings.seededModel.get(), settings.defaults,
                                     settings.services(), {});
        showAndPaint(page);
        page->confirmClearHistory();
        QMessageBox *alert = page->clearConfirmation();
        QAbstractButton *clear = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            if (alert->buttonRole(button) == QMessageBox::DestructiveRole)
                clear = button;
        }
        bool finished = false;
        QObject::connect(page, &GeneralPage::clearFinished, page, [&finished] { finished = true; });
        timedApp()->resetLongest();
        QElapsedTimer timer;
        timer.start();
        clear->click();
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["gui_block_ms"] = timedApp()->longestMs();
        qsizetype left = -1;
        std::thread counting([&] { left = settings.history->store()->history().historyRecords().size(); });
        counting.join();
        if (left != 0)
            state.SkipWithError("the history was not cleared");
        delete page;
    }
}

constexpr int kSnippetShortcuts = 1000;

QCoro::Task<QList<ClipboardListItem>> loadStoredSnippets(std::shared_ptr<QList<SnippetRecord>> stored,
                                                         CancellationToken)
{
    QList<ClipboardListItem> rows;
    rows.reserve(stored->size());
    for (const SnippetRecord &snippet : std::as_const(*stored))
        rows.append({ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt});
    co_return rows;
}

QCoro::Task<> removeStoredShortcut(std::shared_ptr<QList<SnippetRecord>> stored, QUuid snippet)
{
    for (SnippetRecord &record : *stored) {
        if (record.id() == snippet)
            record.shortcut.reset();
    }
    co_return;
}

QCoro::Task<> reloadSnippetLibrary(SnippetLibrary *library, bool *done)
{
    co_await library->reload({});
    *done = true;
}

// The Shortcuts page's registry over 1,000 snippets with shortcuts, loaded once; the application
// shortcuts' registry over the X server.
struct ShortcutSettings {
    ShortcutSettings()
    {
        for (int index = 0; index < kSnippetShortcuts; ++index) {
            SnippetRecord snippet;
            snippet.record.id = QUuid::createUuid();
            snippet.record.title = QStringLiteral("Reply template %1 for the weekly report").arg(index);
            snippet.record.isSecure = index % 10 == 0;
            snippet.shortcut =
                SnippetShortcut{index % 50, index % 2 ? 4096 | 2048 : 256 | 2048,
                                index % 3 ? SnippetShortcut::Action::copy : SnippetShortcut::Action::typeText};
            stored->append(snippet);
        }
        shortcuts.setRemoveStoredShortcut(std::bind_front(&removeStoredShortcut, stored));
        bool done = false;
        QCoro::Task<> loading = reloadSnippetLibrary(&library, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    ShortcutsSettingsView::Services services()
    {
        ShortcutsSettingsView::Services services;
        services.shortcuts = &shortcuts;
        services.canRemoveShortcut = [this](const QUuid &id) {
            const QList<SnippetRecord> listed = shortcuts.snippetsWithShortcuts();
            return !shortcuts.removing().contains(id) &&
                   std::any_of(listed.cbegin(), listed.cend(), [&id](const SnippetRecord &s) { return s.id() == id; });
        };
        services.hotKeys = &hotKeys;
        services.clipboardTyping = &typing;
        return services;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    std::shared_ptr<QList<SnippetRecord>> stored = std::make_shared<QList<SnippetRecord>>();
    GlobalHotKeyRegistry hotKeys{defaults, std::make_unique<X11HotKeyGrabber>()};
    ClipboardTypingShortcut typing{defaults, hotKeys};
    SnippetLibrary library{nullptr, std::bind_front(&loadStoredSnippets, stored)};
    SnippetShortcuts shortcuts{&library, nullptr, &hotKeys};
};

void shortcutsPageRow(benchmark::State &state)
{
    ShortcutSettings settings;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *page = new ShortcutsSettingsView(settings.services());
        page->resize(560, 700);
        showAndPaint(page);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page->rows().size() != kSnippetShortcuts)
            state.SkipWithError("not every snippet shortcut has a row");
        delete page;
        QCoreApplication::processEvents();
    }
}

void shortcutRemovalRow(benchmark::State &state)
{
    ShortcutSettings settings;
    auto *page = new ShortcutsSettingsView(settings.services());
    page->resize(560, 700);
    showAndPaint(page);
    int next = 0;
    for (auto _ : state) {
        const QUuid id = settings.stored->at(next++).id();
        const qsizetype before = page->rows().size();
        QElapsedTimer timer;
        timer.start();
        page->removeShortcut(id);
        while (page->row(id))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page->rows().size() != before - 1)
            state.SkipWithError("the list did not lose the row");
        // The removal's end (the registry's removing set) before the next one.
        while (!settings.shortcuts.removing().isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    delete page;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qFatal("bench_settings needs an X server (scripts/bench runs it under Xvfb)");
    TimedApplication application(argc, argv);
    benchmark::RegisterBenchmark("FirstShow", &firstShowRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    // Before PageChange, which shows the Support page too: no page before it has read the system
    // details. After FirstShow, which builds only the General page, as the application does.
    benchmark::RegisterBenchmark("SupportFirstBuild", &supportFirstBuildRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("CopyDetails", &copyDetailsRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("PageChange", &pageChangeRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(60);
    benchmark::RegisterBenchmark("Resolve/200of2000Cold", [](benchmark::State &state) { resolveRow(state, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("Resolve/200of2000Warm", [](benchmark::State &state) { resolveRow(state, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("RecordingRules/200Rules", &recordingRulesRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("Shortcuts/1000Shortcuts", &shortcutsPageRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("Shortcuts/Removal", &shortcutRemovalRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark("Typing/200KeycodeApps", &typingPageRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("ClearHistory/100k", &clearHistoryRow)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return bench::runBenchmarks(argc, argv);
}
