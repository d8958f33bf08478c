/*
 * Brings up the typing permission window and the settings window's Typing page in one state after
 * another and saves a picture of each. The models are real, but the functions under them are
 * replaced by a small set of switches, which are set before a state is entered and released after
 * its picture. Each shot runs the event loop until the state can be seen and is skipped when it
 * does not come up in time. The settings pictures build on one another, sharing one window,
 * application list and permission model, so their order matters. Held operations and worker tasks
 * have to end before the objects they use are destroyed.
 */
#include "TypingStates.h"

#include "ScreenshotFixtures.h"
#include "app/access/SnippetLibrary.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/TypingSettingsView.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/Job.h"
#include "app/tasks/WorkerPool.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/AccessibilityPermissionWindow.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardProviding.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <thread>

namespace lumetra {

namespace {

// Runs the event loop until `ready` holds, for five seconds at most, then for five more rounds so
// that pending layout and paint events are handled. The condition is tested again at the end
// because those rounds can change the state; that last answer is the one returned.
bool settleTyping(const std::function<bool()> &ready)
{
    QDeadlineTimer deadline(5000);
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!ready())
        std::fprintf(stderr, "a typing state did not come up in time\n");
    return ready();
}

// Visible is not enough: a widget counts as visible as soon as show() was called, while exposed
// means the window system has put its window on screen. Null, or a widget without a window of its
// own, gives false.
bool typingShown(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

// The result covers writing the file. What the legibility check finds is not part of it; main
// counts that in the report at the end.
bool saveTypingShot(QWidget *widget, const QString &path)
{
    screenshots::checkLegibility(widget, path);
    const bool saved = widget && screenshots::grabSettled(widget).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The permission model's functions: access as set, operations held while `hold` is set.
struct TypingSystem {
    // Read at each check, so a change reaches a model when it asks again, as after refresh().
    bool trusted = false;
    // What opening the settings reports; false is how the error pictures are made.
    bool settingsOpen = true;
    // Stays false in the pictures here, so a restart ends in an exception once `hold` is released.
    bool restartWorks = false;
    // Keeps an operation unfinished, so that its progress can be photographed.
    bool hold = false;

    // Suspends in steps of 10 ms instead of blocking, so the event loop goes on painting the
    // window meanwhile. It reads `hold` through this object, which therefore has to outlive the
    // wait.
    QCoro::Task<> waitWhileHeld()
    {
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    AccessibilityPermissionModel::Functions functions()
    {
        // The functions capture `this`: the object must stay where it is and outlive the model
        // that gets them.
        AccessibilityPermissionModel::Functions f;
        f.checkAccess = [this] { return trusted; };
        f.needsFirstRequest = [this]() -> QCoro::Task<bool> {
            co_await waitWhileHeld();
            co_return false;
        };
        f.promptForAccess = [] {};
        f.openSettings = [this]() -> QCoro::Task<bool> {
            co_await waitWhileHeld();
            // Read after the wait, so the value at release counts, not the one at the call.
            co_return settingsOpen;
        };
        f.onRestart = [this]() -> QCoro::Task<> {
            co_await waitWhileHeld();
            if (!restartWorks)
                throw std::runtime_error("no restart");
        };
        f.helpPage = QStringLiteral("/usr/share/lumetra/help/typing.html");
        return f;
    }
};

// Names applications after their installed entries; while `held`, a lookup waits.
class TypingNamingProvider : public ClipboardProviding {
public:
    explicit TypingNamingProvider(std::shared_ptr<DesktopEntries> entries) : m_entries(std::move(entries)) {}
    TickStream changes(double) override { return makeStream<Tick>(StreamBuffering::newestOnly).stream; }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &, std::stop_token) override
    {
        return std::nullopt;
    }
    std::optional<SourceApp> appName(const QString &bundleID) override
    {
        // Blocks the calling thread, so a lookup has to run on a worker. On the thread that clears
        // `held` it would wait for itself.
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // An application without an entry, or with a nameless one, gets no name, as
        // org.example.NotInstalled does in the rows picture.
        if (const std::optional<DesktopEntry> entry = m_entries->find(bundleID); entry && !entry->name.isEmpty())
            return SourceApp{bundleID, entry->name};
        return std::nullopt;
    }
    void write(const QList<ClipboardWriteItem> &, std::stop_token) override {}
    // Atomic because the main thread sets it while workers poll it.
    std::atomic<bool> held{false};

private:
    std::shared_ptr<DesktopEntries> m_entries;
};

// Writes an icon and the desktop entry that points to it. For org.example.Vnc these are
// org.example.Vnc.png and org.example.Vnc.desktop, with Name=TigerVNC Viewer and the id as Exec.
// False when the icon cannot be saved or the entry cannot be opened.
bool writeTypingEntry(const QDir &folder, const QString &id, const QString &name, const QColor &color)
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    // Painting has to end before the image is saved.
    painter.end();
    const QString iconPath = folder.filePath(id + QStringLiteral(".png"));
    QFile file(folder.filePath(id + QStringLiteral(".desktop")));
    if (!icon.save(iconPath) || !file.open(QIODevice::WriteOnly))
        return false;
    // The file is flushed and closed as it goes out of scope, so the entry is complete on return.
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nIcon=%3\n")
                   .arg(name, id, iconPath)
                   .toUtf8());
    return true;
}

QCoro::Task<QList<ClipboardListItem>> loadNoTypingSnippets(CancellationToken)
{
    co_return QList<ClipboardListItem>();
}

// Runs as a job, so the caller can go on while `hold` keeps it waiting. The model is a bare
// pointer and has to outlive the job.
QCoro::Task<> requestHeld(AccessibilityPermissionModel *model, CancellationToken)
{
    co_await model->requestAccess();
}

QCoro::Task<> restartHeld(AccessibilityPermissionModel *model, CancellationToken)
{
    co_await model->restart();
}

} // namespace

// Takes the permission pictures first, then the settings pictures. It works on the caller's
// defaults, clearing the two typing keys before and after, and leaves XDG_SESSION_TYPE set to x11.
bool captureTypingStates(WorkerPools &pools, UserDefaults &defaults, const std::function<QString(const char *)> &file)
{
    bool saved = true;
    // The explanations of an X server without XTest.
    qputenv("XDG_SESSION_TYPE", "x11");
    {
        // Gives each picture a new model and window over the given switches. `prepare` starts the
        // state once the window is shown, and `ready` tells when it has been reached.
        const auto shoot = [&](TypingSystem &system, const char *name,
                               const std::function<void(AccessibilityPermissionModel &)> &prepare,
                               const std::function<bool(AccessibilityPermissionModel &)> &ready) {
            AccessibilityPermissionModel model(system.functions());
            AccessibilityPermissionExplanation window(&model, {});
            // Presenting clears an earlier error: the state is made once the window is up.
            model.present();
            window.show();
            prepare(model);
            bool ok = settleTyping([&] { return typingShown(&window) && ready(model); }) &&
                      saveTypingShot(&window, file(name));
            // Lets a held job finish and waits for the model to be idle, also after a failed
            // picture. The job has a pointer to the model, which is destroyed when this returns.
            system.hold = false;
            settleTyping([&] { return model.operation() == AccessibilityPermissionModel::Operation::idle; });
            return ok;
        };
        const auto nothing = [](AccessibilityPermissionModel &) {};
        const auto always = [](AccessibilityPermissionModel &) { return true; };
        TypingSystem notEnabled;
        saved &= shoot(notEnabled, "typing-permission-not-enabled", nothing, always);
        TypingSystem started;
        saved &= shoot(
            started, "typing-permission-setup-started",
            [](AccessibilityPermissionModel &model) { QCoro::waitFor(model.openAccessibilitySettings()); }, always);
        TypingSystem enabled;
        // Set before the model is built, so it finds access from the start.
        enabled.trusted = true;
        saved &= shoot(enabled, "typing-permission-enabled", nothing, always);
        TypingSystem requesting;
        requesting.hold = true;
        // Started as a job: waiting for the request here would never end, since `hold` is released
        // after the picture.
        saved &= shoot(
            requesting, "typing-permission-requesting",
            [](AccessibilityPermissionModel &model) { startJob({}, &requestHeld, &model); },
            [](AccessibilityPermissionModel &model) {
                return model.operation() == AccessibilityPermissionModel::Operation::requesting;
            });
        TypingSystem restarting;
        restarting.hold = true;
        saved &= shoot(
            restarting, "typing-permission-restarting",
            [](AccessibilityPermissionModel &model) { startJob({}, &restartHeld, &model); },
            [](AccessibilityPermissionModel &model) {
                return model.operation() == AccessibilityPermissionModel::Operation::restarting;
            });
        TypingSystem failing;
        failing.settingsOpen = false;
        saved &= shoot(
            failing, "typing-permission-error",
            [](AccessibilityPermissionModel &model) { QCoro::waitFor(model.openAccessibilitySettings()); },
            [](AccessibilityPermissionModel &model) { return model.settingsError().has_value(); });

        // A native Wayland session.
        qputenv("XDG_SESSION_TYPE", "wayland");
        TypingSystem wayland;
        saved &= shoot(wayland, "typing-permission-wayland", nothing, always);
        // Set back, as the page's pictures below explain an X server again.
        qputenv("XDG_SESSION_TYPE", "x11");
    }

    // The Typing page in the settings window.
    QTemporaryDir data;
    const QDir applications(data.filePath(QStringLiteral("applications")));
    applications.mkpath(QStringLiteral("."));
    saved &= writeTypingEntry(applications, QStringLiteral("org.remmina.Remmina"), QStringLiteral("Remmina"),
                              QColor(0xdc, 0x26, 0x26));
    saved &= writeTypingEntry(applications, QStringLiteral("org.example.RemoteViewer"), QStringLiteral("Remote Viewer"),
                              QColor(0x25, 0x63, 0xeb));
    saved &= writeTypingEntry(applications, QStringLiteral("org.example.Vnc"), QStringLiteral("TigerVNC Viewer"),
                              QColor(0x16, 0xa3, 0x4a));
    // Given just the temporary folder, so the names and icons do not depend on what is installed
    // on the machine.
    auto entries = std::make_shared<DesktopEntries>(QStringList{applications.path()});
    auto provider = std::make_shared<TypingNamingProvider>(entries);
    SourceAppIcons icons(pools, {}, SourceAppIcons::desktopLoader(entries, QIcon::themeName()));
    SnippetLibrary library(nullptr, loadNoTypingSnippets);
    SnippetShortcuts shortcuts(&library, nullptr);
    // Starts from the page's own defaults, whatever an earlier capture or the other palette's
    // round stored.
    defaults.remove(QStringLiteral("keycodeTypingApps"));
    defaults.remove(QStringLiteral("typingIntervalMilliseconds"));
    auto *keycodeApps = new KeycodeTypingAppsModel(defaults, provider, pools.data);
    SettingsModel model(nullptr, new AppRecordingRulesModel(provider, {}, defaults, pools.data, {}), keycodeApps,
                        &shortcuts, pools.data);
    TypingSystem system;
    system.trusted = true;
    AccessibilityPermissionModel permission(system.functions());
    SettingsPageServices services;
    services.pools = &pools;
    services.entries = entries;
    services.icons = &icons;
    services.accessibility = &permission;
    // Declared after the models, icons and services it uses, so it is destroyed before them.
    SettingsWindow window(&model, defaults, {}, services);
    window.resize(740, 820);
    // Null while another page is shown, so each condition asks again instead of keeping a pointer.
    const auto page = [&] { return qobject_cast<TypingSettingsView *>(window.pageView()); };
    // Rows alone are not enough: each icon lookup must have answered too, or a picture could catch
    // a row before its icon. An application that is not installed needs an answer as well.
    const auto rowsShown = [&](int count) {
        TypingSettingsView *view = page();
        if (!view || view->keycodeSection()->rows().size() != count)
            return false;
        for (const KeycodeTypingAppRow *row : view->keycodeSection()->rows()) {
            if (!icons.cached(row->app().bundleID).has_value())
                return false;
        }
        return true;
    };
    defaults.setValue(QStringLiteral("typingIntervalMilliseconds"), qint64(20));
    // Not yet named: the first page, its loading row while the lookups wait.
    provider->held = true;
    model.navigate(SettingsPage::typing);
    window.show();
    // The held lookup keeps the loading row up, so the picture does not depend on how fast names
    // are found.
    saved &= settleTyping([&] { return typingShown(&window) && page() && page()->keycodeSection()->loadingLabel(); }) &&
             saveTypingShot(&window, file("settings-typing-unresolved"));
    // Without this the rows would never get their names, and the wait for the pool at the end
    // would not return.
    provider->held = false;
    saved &= settleTyping([&] { return typingShown(&window) && rowsShown(1); }) &&
             saveTypingShot(&window, file("settings-typing-enabled"));

    // The help page could not be opened while typing works.
    system.settingsOpen = false;
    // With settingsOpen false this fails at once, which puts the error line on the page.
    QCoro::waitFor(permission.openAccessibilitySettings());
    saved &= settleTyping([&] { return page() && page()->errorLine(); }) &&
             saveTypingShot(&window, file("settings-typing-help-error"));

    // Not available here (no XTest): why and what to do.
    system.trusted = false;
    system.settingsOpen = true;
    // Opening succeeds now, which takes the earlier error away; the picture waits until its line
    // is gone.
    QCoro::waitFor(permission.openAccessibilitySettings());
    // Makes the model ask for access again, now that `trusted` is false.
    permission.refresh();
    saved &= settleTyping([&] { return page() && page()->unavailableLabel() && !page()->errorLine(); }) &&
             saveTypingShot(&window, file("settings-typing-not-available"));

    keycodeApps->setBundleIDs({});
    saved &= settleTyping([&] { return page() && page()->keycodeSection()->emptyState(); }) &&
             saveTypingShot(&window, file("settings-typing-empty"));

    // Added to the list just emptied, so four rows are expected: three with an entry in the folder
    // and one without.
    keycodeApps->add({QStringLiteral("org.remmina.Remmina"), QStringLiteral("org.example.RemoteViewer"),
                      QStringLiteral("org.example.Vnc"), QStringLiteral("org.example.NotInstalled")});
    saved &= settleTyping([&] { return rowsShown(4); }) && saveTypingShot(&window, file("settings-typing-rows"));

    window.hide();
    // Worker tasks may still use the provider, entries and icons, which are destroyed on return.
    pools.data.waitForDone();
    // The defaults are shared with the captures that follow, which should not see this page's
    // values.
    defaults.remove(QStringLiteral("keycodeTypingApps"));
    defaults.remove(QStringLiteral("typingIntervalMilliseconds"));
    return saved;
}

} // namespace lumetra
