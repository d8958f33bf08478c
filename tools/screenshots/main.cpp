// Renders the shell's windows and dialogs, the clipboard panel's states, menus and previews into
// PNG files, in a light and a dark palette, so that their look can be checked by eye (the list is
// the captures below). Usage: lumetra_screenshots <output folder>. Nothing here touches the network:
// the updater is never started.
#include "AdvancedSupportStates.h"
#include "ClipboardViews.h"
#include "DetailPane.h"
#include "DetailPreviews.h"
#include "DetailStates.h"
#include "EditorDetailStates.h"
#include "EditorMenuStates.h"
#include "EditorToolbarStates.h"
#include "EditorWindowStates.h"
#include "ListStates.h"
#include "LockedItemViews.h"
#include "PanelStates.h"
#include "Presentations.h"
#include "ScreenshotFixtures.h"
#include "SettingsStates.h"
#include "ShareMenus.h"
#include "ShellStates.h"
#include "ShortcutLabels.h"
#include "ShortcutsPageStates.h"
#include "SnippetShortcutRows.h"
#include "TypingStates.h"
#include "app/access/FingerprintCueDialog.h"
#include "app/access/SnippetLibrary.h"
#include "app/clipboard/ClipboardActionListView.h"
#include "app/panel/ClipboardPanelLayout.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/panel/ClipboardRevealPanelController.h"
#include "app/panel/ClipboardWindowMenu.h"
#include "app/panel/RevealPanel.h"
#include "app/settings/AppUpdater.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/LoginItemToggle.h"
#include "app/settings/UpdateDialog.h"
#include "app/settings/UpdateViews.h"
#include "app/shell/AboutDialog.h"
#include "app/shell/WelcomeView.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AnalyticsToggle.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/BuildSettings.h"
#include "app/telemetry/TelemetryBackend.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/ShortcutRecorder.h"
#include "core/model/ClipboardPreferences.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11HotKeyGrabber.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <stdexcept>

using namespace lumetra;

namespace {

// Drops what it is given, so the views can work with a real AppTelemetry while no event leaves the
// program.
class SilentBackend : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

// Sets each colour for the active, inactive and disabled groups alike, then overrides a few for
// disabled widgets. The overrides have to come last, because setting a role without a group writes
// the disabled colour too.
QPalette darkPalette()
{
    QPalette palette;
    // Fields and check boxes are lighter than the window, as in the usual dark desktop themes, so
    // that their edges stay visible.
    const QColor window(0x24, 0x24, 0x27), base(0x36, 0x36, 0x3b), text(0xe8, 0xe8, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x40));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x5b, 0x8d, 0xef));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    palette.setColor(QPalette::LinkVisited, QColor(0xc5, 0x8a, 0xf9));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x33, 0x33, 0x37));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Disabled text goes from #e8e8ea to the dimmer #808086 in these three roles; the other text
    // roles keep one colour in each state.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x86));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x2e, 0x2e, 0x32));
    return palette;
}

// A settings page around a view, as the settings window will hold it.
QWidget *settingsPage(const QString &section, QWidget *view)
{
    // Takes over the view: through the layouts it becomes a descendant of the page, so deleting
    // the page deletes it.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *group = new QGroupBox(section, page);
    auto *inner = new QVBoxLayout(group);
    inner->addWidget(view);
    layout->addWidget(group);
    // The width is fixed, so sizing the page to its content later changes just the height.
    page->setFixedWidth(460);
    return page;
}

// The two application shortcuts as a settings page shows them, the first one recording.
QWidget *recordingShortcuts(GlobalHotKeyRegistry &registry)
{
    auto *form = new QWidget;
    auto *layout = new QFormLayout(form);
    auto *recording = new ShortcutRecorder(registry, GlobalShortcutNames::toggleClipboard(), form);
    layout->addRow(QStringLiteral("Show or hide clipboard:"), recording);
    layout->addRow(QStringLiteral("Type current clipboard:"),
                   new ShortcutRecorder(registry, GlobalShortcutNames::typeClipboard(), form));
    QWidget *page = settingsPage(QStringLiteral("App Shortcuts"), form);
    // Focus and recording are set while the page is still hidden; Qt gives the focus once its
    // window becomes active. The recorder goes with the page, so recording lasts no longer than
    // the picture.
    recording->setFocus();
    recording->startRecording();
    return page;
}

// Snippet loads for the welcome window: an empty list, or a failure.
QCoro::Task<QList<ClipboardListItem>> loadNoSnippets(CancellationToken)
{
    co_return QList<ClipboardListItem>();
}
QCoro::Task<QList<ClipboardListItem>> loadFailing(CancellationToken)
{
    throw std::runtime_error("the store is closed");
    // Never reached, but it makes this a coroutine. Without it the exception would leave the call
    // itself instead of being delivered to whoever awaits the load.
    co_return QList<ClipboardListItem>();
}

// Shows the widget and runs the event loop until it is on screen and `ready` holds.
bool showUntil(QWidget *widget, const std::function<bool()> &ready)
{
    widget->show();
    // Asked for after show(), which creates the window; before that it can be null.
    QWindow *window = widget->windowHandle();
    QDeadlineTimer deadline(5000);
    // Waits for both conditions, five seconds at most. With no `ready`, being exposed is enough.
    while (((window && !window->isExposed()) || (ready && !ready())) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Let layouts and the first paint settle; the grab paints the widget itself.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Only `ready` decides the result. A window still not exposed at the deadline is photographed
    // all the same, since the grab does not need the screen.
    return !ready || ready();
}

// Needs a widget that exists, so callers test that theirs came up first. The result is about the
// file; poor legibility is counted in the report at the end of main.
bool save(QWidget *widget, const QString &path)
{
    screenshots::checkLegibility(widget, path);
    const bool saved = screenshots::grabSettled(widget).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Sizes, shows, saves and deletes the widget, which must therefore be on the heap and have no
// other owner. `ready` may refer to the widget, as it is not called after the delete.
bool capture(QWidget *widget, const QString &path, const std::function<bool()> &ready = {})
{
    widget->adjustSize();
    bool saved = showUntil(widget, ready);
    if (!saved)
        std::printf("FAILED %s: the view did not get ready\n", qPrintable(path));
    // A view that did not get ready is not saved, so no picture of a half-loaded state passes for
    // the real one.
    saved = saved && save(widget, path);
    widget->close();
    delete widget;
    return saved;
}

// The action menu of an item as the detail pane and the list's context menus show it.
QMenu *actionMenu(ClipboardMenuFacts facts, qint64 itemCount, std::optional<bool> isSecure, bool canChangeProtection)
{
    // The view is a local that fills the menu and is gone on return; the caller gets the menu and
    // owns it. The handler does nothing, because the menu is only photographed.
    ClipboardActionListView view;
    view.facts = std::move(facts);
    view.itemCount = itemCount;
    view.isSecure = isSecure;
    view.canChangeProtection = canChangeProtection;
    view.actionHandler = [](ClipboardItemAction) {};
    auto *menu = new QMenu;
    view.addTo(menu);
    return menu;
}

// What the welcome window is built over; one per window, as the application has one of each.
struct WelcomeServices {
    // Members are built in the order they are declared, not in the order of this list: the pool
    // and the lifetime come before the login item that uses them, and the library before the
    // shortcuts that point to it. Keep that order when adding one. Destruction runs backwards, so
    // users go before what they use.
    WelcomeServices(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, AppTelemetry &telemetry,
                    SnippetLibrary::LoadItems loadItems)
        : defaults(defaults), hotKeys(hotKeys), telemetry(telemetry), library(nullptr, std::move(loadItems)),
          shortcuts(&library, nullptr, &hotKeys),
          loginItem(std::make_shared<LoginItemService>(LoginItemService::mainApp()), pool, lifetime.token())
    {}

    // The caller owns the view. It is built on references into this object, so it has to be
    // deleted first.
    WelcomeView *makeView()
    {
        auto *view = new WelcomeView(defaults, hotKeys, shortcuts, loginItem, telemetry, lifetime.token(), {});
        view->setTermsAddress(QStringLiteral("https://lumetra.example/terms"));
        return view;
    }

    UserDefaults &defaults;
    GlobalHotKeyRegistry &hotKeys;
    AppTelemetry &telemetry;
    WorkerPool pool{QStringLiteral("lumetra-shots"), 2};
    // Its token goes to the login item and to the views.
    CancellationSource lifetime;
    SnippetLibrary library;
    SnippetShortcuts shortcuts;
    LoginItemModel loginItem;
};

// The welcome window once its snippet list is in, or its load failed.
bool captureWelcome(WelcomeServices &services, const QString &path)
{
    WelcomeView *view = services.makeView();
    const SnippetLibrary &library = services.library;
    // An error counts as ready too, otherwise the picture with the failing load would wait until
    // the deadline and not be saved.
    return capture(view, path, [&library] { return library.snapshot() || library.error(); });
}

// The alert of a launch at login that could not be switched on (the configuration folder is
// unusable), over the welcome window.
bool captureLoginItemAlert(WelcomeServices &services, const QString &path)
{
    WelcomeView *view = services.makeView();
    // The window is shown first, so the alert comes up over it as it does for a user.
    bool saved = showUntil(view, {});
    // Clicked like a user would, so the failure takes the real path: main made the configuration
    // folder a plain file, and the switch cannot be stored there.
    view->loginItemToggle()->checkBox()->click();
    LoginItemToggle *toggle = view->loginItemToggle();
    // The alert appears some time after the click, so it is looked up again in each round and must
    // be exposed as a window of its own.
    saved = saved && showUntil(view, [toggle] {
                const QMessageBox *alert = toggle->alert();
                return alert && alert->isVisible() && alert->windowHandle() && alert->windowHandle()->isExposed();
            });
    if (!saved)
        std::printf("FAILED %s: no alert\n", qPrintable(path));
    // The alert may be null when it did not come; `&&` keeps it from being used then.
    saved = saved && save(toggle->alert(), path);
    // Dismissed, as its OK would.
    services.loginItem.setErrorMessage(std::nullopt);
    // Done while the services still exist, since the view works on them.
    view->close();
    delete view;
    return saved;
}

// The window menu open, over a layout whose panel is Large and was dragged away.
bool captureWindowMenu(UserDefaults &defaults, const QString &path)
{
    // Works on the shared defaults, so what the layout stores there can be seen by later captures.
    ClipboardPanelLayout layout(defaults);
    layout.setPlacement({panelSize(ClipboardPanelSize::large), QPointF(0.2, 0.6)});
    ClipboardWindowMenu menu(&layout, [](const ClipboardPanelAction &) {});
    // popup() returns at once, where exec() would block until the menu closes and no picture could
    // be taken.
    menu.popup(QPoint(120, 120));
    const bool shown = showUntil(&menu, [&menu] { return menu.isVisible(); });
    // Saved directly and not through `capture`, which would delete a menu that lives on the stack.
    const bool saved = shown && save(&menu, path);
    menu.close();
    return saved;
}

// Reveal of `text` on the primary screen.
bool captureReveal(const QString &text, const QString &path)
{
    // Without a screen there is nothing to reveal on, and the capture counts as failed.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    ClipboardRevealPanelController reveal(
        text, ClipboardRevealDisplay::of(screen), false, false, [] {}, [](bool) {},
        [](QWidget *window) { window->show(); });
    reveal.present();
    const bool saved = showUntil(reveal.window(), {}) && save(reveal.window(), path);
    // Hidden but not deleted, as the window was obtained from the controller.
    reveal.window()->hide();
    return saved;
}

// Forty numbered paragraphs, from "1. Meeting notes" to "40. Meeting notes", joined by 39 line
// breaks with none at the end.
QString longText()
{
    QStringList paragraphs;
    for (int i = 1; i <= 40; ++i)
        paragraphs.append(QStringLiteral("%1. Meeting notes: the release moves to Thursday; the draft goes out "
                                         "tomorrow morning, with the final numbers from the quarterly report.")
                              .arg(i));
    return paragraphs.join(QLatin1Char('\n'));
}

} // namespace

// Sets up a surrounding of its own first (style, temporary settings, unusable configuration
// folder), then takes each picture once per palette. It returns 2 without an output folder, 1 when
// the set-up or a picture fails or a text is illegible, and 0 otherwise.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    // Fusion, as a plain X11 session gives it, with the edges the application draws.
    QApplication::setStyle(new appearance::LegibleStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // Text carets that do not blink are drawn the same in every run.
    QApplication::setCursorFlashTime(0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumetra_screenshots <output folder>\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    // Creates the missing parent folders too, and does nothing when the folder exists.
    QDir().mkpath(output.path());
    QTemporaryDir settingsFolder;
    // Launch at login cannot be switched on: the configuration folder is a file.
    QFile unusableConfig(settingsFolder.filePath(QStringLiteral("config")));
    if (!unusableConfig.open(QIODevice::WriteOnly))
        return 1;
    // Opening it for writing created it, which is all that is needed: an empty file where a folder
    // is expected.
    unusableConfig.close();
    // Set before the services that look for the configuration folder are built.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(unusableConfig.fileName()));
    // The settings live in the temporary folder, so the user's own are neither read nor changed,
    // and they are removed at exit.
    UserDefaults defaults(settingsFolder.filePath(QStringLiteral("settings.json")));
    AppTelemetry telemetry(defaults, std::make_shared<SilentBackend>());
    GlobalHotKeyRegistry hotKeys(defaults, std::make_unique<X11HotKeyGrabber>());
    WorkerPools pools;
    // Made once and used for both palettes, like the defaults and pools. A capture that changes
    // something shared has to put it back, or the dark pictures would differ from the light ones
    // in more than colour.
    const PanelStates panel(pools, telemetry, settingsFolder.filePath(QStringLiteral("panel.json")));
    DetailStates detail;
    ListStates list(pools, telemetry);

    // Two updaters that differ just in having a feed, one for each look of the preferences. Their
    // callbacks do nothing, and neither is started here.
    SoftwareUpdater::Configuration withFeed;
    withFeed.feed = QUrl(QStringLiteral("https://updates.lumetra.example/feed.json"));
    withFeed.currentVersion = build::appVersion();
    SoftwareUpdater::Configuration withoutFeed;
    withoutFeed.currentVersion = build::appVersion();
    AppUpdater feedUpdater(withFeed, defaults, [](const UpdateCheckResult &) {});
    AppUpdater plainUpdater(withoutFeed, defaults, [](const UpdateCheckResult &) {});

    const QString terms = QStringLiteral("https://lumetra.example/terms");
    const QString privacy = QStringLiteral("https://lumetra.example/privacy");
    const QString notices = build::thirdPartyNoticesPath();

    const std::pair<QString, QPalette> palettes[] = {
        {QStringLiteral("light"), QApplication::style()->standardPalette()}, {QStringLiteral("dark"), darkPalette()}};
    // Missing notices make the run fail in the end, but the pictures are still taken.
    bool allSaved = !notices.isEmpty();
    if (notices.isEmpty())
        std::fprintf(stderr, "the notices file was not found in the build tree\n");
    for (const auto &[paletteName, palette] : palettes) {
        // Polished by the style, as the application's palette is.
        QPalette shown = palette;
        QApplication::style()->polish(shown);
        // Comes before this round's widgets are made, so they are built with the right colours.
        QApplication::setPalette(shown);
        // Clang 14 does not let a lambda capture a structured binding.
        const QString &name = paletteName;
        // Turns a view name into its path: "welcome" in the dark round becomes welcome-dark.png in
        // the output folder. It refers to this round's name, so it must not be kept beyond the
        // round.
        const auto file = [&](const char *view) {
            return output.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(view), name));
        };
        // `&=` does not skip its right side, so one failed picture does not stop the rest. Each
        // `capture` deletes the widget made for it.
        allSaved &= capture(new AboutDialog(aboutLinks(terms, privacy, notices), build::appVersion()),
                            file("about-with-notices"));
        allSaved &= capture(new AboutDialog(aboutLinks(terms, privacy, QString()), build::appVersion()),
                            file("about-without-notices"));
        allSaved &= capture(new UpdateDialog({QVersionNumber(0, 2, 0), QStringLiteral("0.2.0"),
                                              QUrl(QStringLiteral("https://lumetra.example/releases/0.2.0"))},
                                             build::appVersion()),
                            file("update-dialog"));
        allSaved &= capture(settingsPage(QStringLiteral("Updates"), new UpdatePreferences(feedUpdater)),
                            file("update-preferences-with-feed"));
        allSaved &= capture(settingsPage(QStringLiteral("Updates"), new UpdatePreferences(plainUpdater)),
                            file("update-preferences-without-feed"));
        allSaved &=
            capture(settingsPage(QStringLiteral("Privacy"), new AnalyticsToggle(telemetry)), file("analytics-toggle"));
        allSaved &= capture(recordingShortcuts(hotKeys), file("shortcut-recorder-recording"));

        // New services in each round, so the second palette does not start with a list the first
        // one loaded.
        WelcomeServices welcome(defaults, hotKeys, telemetry, &loadNoSnippets);
        allSaved &= captureWelcome(welcome, file("welcome"));
        WelcomeServices failing(defaults, hotKeys, telemetry, &loadFailing);
        allSaved &= captureWelcome(failing, file("welcome-errors"));
        // Stored just for the next picture and removed after it, because the pages captured later
        // read the same defaults.
        defaults.setString(ClipboardPreferences::Key::historyPeriod, toRaw(HistoryPeriod::unlimited));
        allSaved &= captureWelcome(welcome, file("welcome-unlimited"));
        defaults.remove(ClipboardPreferences::Key::historyPeriod);
        allSaved &= captureLoginItemAlert(welcome, file("login-item-alert"));
        allSaved &= capture(panel.preparing(), file("clipboard-panel-preparing"));
        allSaved &= capture(panel.unavailable(), file("clipboard-panel-unavailable"));
        // Needs a name because the wait looks at the same panel that is captured.
        QWidget *readyPanel = panel.ready();
        allSaved &= capture(readyPanel, file("clipboard-panel-ready"),
                            [readyPanel] { return screenshots::previewsSettled(readyPanel); });
        // A history text item, a secure snippet of two files, and rich text that was converted
        // (its protection cannot be changed here).
        allSaved &=
            capture(actionMenu({ClipboardPreviewKind::plainText, false, true, std::nullopt, std::nullopt, false, {}}, 1,
                               false, true),
                    file("action-menu-history-text"));
        // The 2 is the item count, for the two files; the first `true` after it marks them as
        // secure.
        allSaved &=
            capture(actionMenu({ClipboardPreviewKind::file, true, false, true, std::nullopt, false, {}}, 2, true, true),
                    file("action-menu-snippet-files"));
        allSaved &= capture(
            actionMenu({ClipboardPreviewKind::rtf, false, true, std::nullopt, std::nullopt, true, {}}, 1, false, false),
            file("action-menu-rich-text"));
        allSaved &= capture(new FingerprintCueDialog(itemAuthenticationReason()), file("fingerprint-cue"));
        allSaved &= captureShareMenu(pools, ShareMenuContent::text, file("share-menu-text"));
        allSaved &= captureShareMenu(pools, ShareMenuContent::file, file("share-menu-file"));
        allSaved &= capturePresentations(pools, telemetry, file);
        for (const ClipboardPanelSize size : allClipboardPanelSizes()) {
            auto *empty = new ClipboardPanelWindow;
            // The fixed size holds against the adjustSize() in `capture`, which would otherwise
            // shrink an empty window.
            empty->setFixedSize(panelSize(size).toSize());
            allSaved &= capture(
                empty, file(qPrintable(QStringLiteral("clipboard-panel-chrome-%1").arg(toRaw(size).toLower()))));
        }
        allSaved &= captureWindowMenu(defaults, file("clipboard-window-menu"));
        allSaved &= captureReveal(QStringLiteral("Thursday"), file("reveal-word"));
        allSaved &= captureReveal(QStringLiteral("ssh deploy@build-01\ncd /srv/releases\n./publish --final"),
                                  file("reveal-lines"));
        // Forty paragraphs, against the single word and the three lines above, show how the reveal
        // deals with much text.
        allSaved &= captureReveal(longText(), file("reveal-long"));
        allSaved &= captureTrayStates(plainUpdater, telemetry, hotKeys, defaults, file);
        allSaved &= captureSettingsStates(pools, defaults, telemetry, file);
        allSaved &= captureAdvancedSupportStates(pools, telemetry, defaults, file);
        allSaved &= captureShortcutsPageStates(file);
        // Sets XDG_SESSION_TYPE for the process and leaves it at x11, so the captures after it run
        // with that value.
        allSaved &= captureTypingStates(pools, defaults, file);
        allSaved &= captureEditorMenuStates(pools, telemetry, file);
        allSaved &= captureEditorWindowStates(pools, telemetry, file);
        allSaved &= captureEditorDetailStates(pools, telemetry, hotKeys, file);
        allSaved &= captureEditorToolbarStates(pools, telemetry, file);
        // Passes the view on to `capture`, which deletes it, and adds the palette to the name. The
        // name goes through a narrow string that is read as Latin-1, so it should be plain ASCII.
        allSaved &= captureDetailPreviews(pools, [&](QWidget *view, const QString &state, std::function<bool()> ready) {
            return capture(view, file(qPrintable(state)), ready);
        });
        // Gets the folder and the palette name instead of `file`, and makes its own paths from
        // them.
        allSaved &= detail.captureAll(output, name);
        allSaved &= captureLockedItemViews([&](QWidget *view, const QString &state, std::function<bool()> ready) {
            return capture(view, file(qPrintable(state)), ready);
        });
        allSaved &= capture(makeShortcutLabelView(true), file("shortcut-label-with-shortcut"));
        allSaved &= capture(makeShortcutLabelView(false), file("shortcut-label-without-shortcut"));
        allSaved &= captureSnippetShortcutRows(hotKeys, file);
        allSaved &= list.captureAll(output, name);
        allSaved &= captureClipboardViews(pools, telemetry, output, name);
        allSaved &= captureDetailPane(pools, [&](QWidget *view, const QString &state, std::function<bool()> ready) {
            return capture(view, file(qPrintable(state)), ready);
        });
    }
    // Every text in the pictures is measured; one below 4.5:1 against its background is a fault, and
    // so is one naming another system's interface.
    const int illegible = screenshots::writeLegibilityReport(output.path());
    // Both have to hold: with every picture written but three illegible texts the result is still
    // 1.
    return allSaved && illegible == 0 ? 0 : 1;
}
