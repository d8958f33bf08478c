#pragma once
// An application model over a store in a throwaway folder (in memory, or on disk with a key that
// stays in memory and is shared with any second history the test opens on the same folder),
// settings files of its own, a fake hot-key grabber, telemetry that writes down its events, and
// the session's announcements from the test's private bus, a fake panel window layer. The active application is
// whatever the test sets. GUI thread only.
#include "app/capture/SystemClipboard.h"
#include "app/shell/AppModel.h"
#include "app/shell/WelcomeState.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakePanelWindowSystem.h"
#include "support/FakeSessionServices.h"
#include "support/FakeTelemetry.h"
#include "support/FakeTypingBackend.h"

#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

namespace lumetra::test {

struct AppModelHarness {
    QTemporaryDir folder;
    WorkerPools pools;
    UserDefaults standard{folder.filePath(QStringLiteral("standard.json"))};
    UserDefaults welcomeDefaults{folder.filePath(QStringLiteral("welcome.json"))};
    std::shared_ptr<FakeTelemetryBackend> backend = std::make_shared<FakeTelemetryBackend>();
    AppTelemetry telemetry{standard, backend};
    // Null on the test desktop, where the X server's grabber holds the combinations.
    FakeHotKeyGrabber *grabber = nullptr;
    // The X server's grabber on the test desktop; null with the fake.
    HotKeyGrabber *desktopGrabber = nullptr;
    GlobalHotKeyRegistry hotKeys;
    std::shared_ptr<InMemoryDatabaseKeyProvider> key = std::make_shared<InMemoryDatabaseKeyProvider>();
    CancellationSource root;
    std::optional<RunningApp> active;
    // The panel's window layer, made with the model and owned by it; null on the test desktop.
    FakePanelWindowSystem *panelWindows = nullptr;
    // Typing's window-system side, owned by the model; null on the test desktop.
    FakeTypingBackend *typing = nullptr;

    // Where the global shortcuts and the panel's window layer come from: fakes, or the X server of
    // the test desktop (its window manager and key grabs).
    enum class Desktop { fake, x11 };
    std::unique_ptr<AppModel> model;

    explicit AppModelHarness(bool welcomeSeen = true, ClipboardStorage storage = ClipboardStorage::inMemory,
                             Desktop desktop = Desktop::fake)
        : hotKeys(standard, makeGrabber(desktop))
    {
        if (welcomeSeen)
            welcomeDefaults.setBool(WelcomeState::hasSeenWelcomeKey(), true);
        telemetry.start();
        backend->events.clear();
        AppServices services{pools, root.token(), standard, hotKeys, telemetry};
        services.makeHistory = [this, storage](std::shared_ptr<SystemClipboard> clipboard) {
            return makeHistory(std::move(clipboard), storage);
        };
        services.activeApplication = [this] { return active; };
        services.workspaceEvents = WorkspaceEventsOptions{sessionBusAddress()};
        if (desktop == Desktop::fake) {
            services.makePanelWindows = [this] {
                auto layer = std::make_unique<FakePanelWindowSystem>();
                panelWindows = layer.get();
                return std::unique_ptr<PanelWindowSystem>(std::move(layer));
            };
            services.makeTypingBackend = [this] {
                auto backend = std::make_unique<FakeTypingBackend>();
                typing = backend.get();
                return std::unique_ptr<TypingBackend>(std::move(backend));
            };
        }
        model = std::make_unique<AppModel>(welcomeDefaults, std::move(services));
    }

    ~AppModelHarness()
    {
        root.cancel();
        model.reset();
    }

    std::unique_ptr<HotKeyGrabber> makeGrabber(Desktop desktop)
    {
        if (desktop == Desktop::x11) {
            auto x11 = std::make_unique<X11HotKeyGrabber>();
            desktopGrabber = x11.get();
            return x11;
        }
        grabber = new FakeHotKeyGrabber;
        return std::unique_ptr<HotKeyGrabber>(grabber);
    }

    // A history over this harness's folder and key (a second one holds the disk store's lease).
    std::shared_ptr<ClipboardHistory> makeHistory(std::shared_ptr<ClipboardProviding> provider,
                                                  ClipboardStorage storage)
    {
        ClipboardDatabaseConfiguration configuration;
        configuration.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("data/clipboard.db")));
        configuration.keyProvider = key;
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Lumetra Files")));
        ClipboardHistory::Options options;
        options.configuration = configuration;
        options.settings = std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("history.json")));
        return ClipboardHistory::create(std::move(provider), storage, options);
    }

    // A typing run under way: into a running application, held before its first key (as while
    // keys are still down). Fake typing only.
    void startTyping(const QString &text)
    {
        const RunningApp target{0x400007, 7, QStringLiteral("org.example.Editor")};
        typing->active = target;
        typing->holdBegin = true;
        SynthesizedTyping::Request request;
        request.text = text;
        request.target = target;
        model->synthesizedTyping().type(std::move(request));
    }

    // Whether the telemetry backend was handed an event of this name.
    bool recorded(const QString &name) const
    {
        for (const QString &event : backend->events)
            if (event == name || event.startsWith(name + QLatin1Char(' ')))
                return true;
        return false;
    }
};

} // namespace lumetra::test
