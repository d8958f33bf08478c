/*
 * Drives the settings window and the application picker through a fixed series of states on the
 * calling thread and saves a picture of each. Sample desktop entries go into a temporary folder
 * first; a fixture then builds the models over a folder, a window or picker shows them, and events
 * are pumped until a condition on the widgets holds before the grab. Each scene has its own block,
 * so its window and models are gone before the next is built. The worker pools and the preferences
 * are shared between scenes, which is why some of them remove preference keys before they end.
 */
#include "SettingsStates.h"

#include "ScreenshotFixtures.h"
#include "app/access/SnippetLibrary.h"
#include "app/settings/AppPickerButton.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/AppUpdater.h"
#include "app/settings/GeneralPage.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/RecordingRulesPage.h"
#include "app/settings/RecordingRulesRows.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/Job.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardProviding.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <tuple>

namespace lumetra {

namespace {

// Names applications after their installed entries (nothing when there is none, as the
// application's clipboard answers) and records nothing.
class NamingProvider : public ClipboardProviding {
public:
    // Without entries the pointer stays null, and appName then finds no name for any identifier.
    explicit NamingProvider(std::shared_ptr<DesktopEntries> entries = {}) : m_entries(std::move(entries)) {}
    // Just the stream half of what makeStream returns is kept, so nothing in this class can send a
    // tick through it.
    TickStream changes(double) override { return makeStream<Tick>(StreamBuffering::newestOnly).stream; }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &, std::stop_token) override
    {
        return std::nullopt;
    }
    // An entry found with an empty name is treated like a missing one, so a returned SourceApp has
    // a name to show.
    std::optional<SourceApp> appName(const QString &bundleID) override
    {
        if (m_entries) {
            if (const std::optional<DesktopEntry> entry = m_entries->find(bundleID); entry && !entry->name.isEmpty())
                return SourceApp{bundleID, entry->name};
        }
        return std::nullopt;
    }
    void write(const QList<ClipboardWriteItem> &, std::stop_token) override {}

private:
    std::shared_ptr<DesktopEntries> m_entries;
};

// Awaits nothing and needs no history, which is why the fixture can give its library a null one.
QCoro::Task<QList<ClipboardListItem>> loadNoSnippets(CancellationToken)
{
    co_return QList<ClipboardListItem>();
}

// Runs the event loop while it waits, so worker results, timers and paints that the condition
// depends on can arrive. The condition is called many times, so it must be cheap and change
// nothing.
bool waitUntil(const std::function<bool()> &ready)
{
    // A bound for a state that never comes; a machine under load may take a while.
    QDeadlineTimer deadline(20000);
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Work queued by the last change, such as a layout or a repaint, gets a few more rounds before
    // a picture is taken.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Asked again instead of remembered: a state that went away during the extra rounds counts as
    // not reached.
    if (!ready())
        std::fprintf(stderr, "a settings state did not come up in time\n");
    return ready();
}

// isVisible() tells that the widget was shown, isExposed() that the window system has its window
// on screen. A null widget, or a child without a native window of its own, gives false.
bool isOnScreen(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

// Callers put this after `waitUntil(...) &&`, so a state that did not come up is not grabbed and
// gets no FAILED line here, just the timeout line on stderr.
bool save(QWidget *widget, const QString &path)
{
    screenshots::checkLegibility(widget, path);
    const bool saved = widget && screenshots::grabSettled(widget).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// An application with an icon of one colour beside its entry.
bool writeEntry(const QDir &folder, const QString &id, const QString &name, const QColor &color)
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill the corners outside the rounded square
    // would show them.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    // "Text Editor" gets a T. "Visual Editor 2" and "Visual Editor 10" both get a V and differ by
    // colour alone.
    painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, name.left(1));
    // Ended by hand, because the image is saved while the painter is still in scope.
    painter.end();
    // The entry's Icon key takes an absolute path, so the picture is found without belonging to an
    // icon theme.
    const QString iconPath = folder.filePath(id + QStringLiteral(".png"));
    if (!icon.save(iconPath))
        return false;
    QFile file(folder.filePath(id + QStringLiteral(".desktop")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The arg() call with three values replaces them in one pass, so a percent sign in a name is
    // not taken for a placeholder.
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nIcon=%3\n")
                   .arg(name, id, iconPath)
                   .toUtf8());
    return true;
}

// The settings model the window is drawn from, with what its pages are built with: applications
// named after the entries of `applicationDirs`, launch at login for a program whose path is unknown,
// and `updater`.
struct SettingsFixture {
    // Both rule models get a provider of their own over the same entries, so a name is looked up
    // in the same folders wherever it is shown. `pools`, `defaults`, `telemetry` and `updater`
    // belong to the caller and must outlive the fixture.
    SettingsFixture(WorkerPools &pools, UserDefaults &defaults, AppTelemetry &telemetry, AppUpdater &updater,
                    const QStringList &applicationDirs = {})
        : entries(std::make_shared<DesktopEntries>(applicationDirs)),
          icons(pools, {}, SourceAppIcons::desktopLoader(entries, QIcon::themeName())),
          loginItem(std::make_shared<LoginItemService>(QString()), pools.data, {}), library(nullptr, loadNoSnippets),
          shortcuts(&library, nullptr),
          model(nullptr,
                new AppRecordingRulesModel(std::make_shared<NamingProvider>(entries),
                                           ClipboardPreferences::loadAppRecordingRules(defaults), defaults, pools.data,
                                           {}),
                new KeycodeTypingAppsModel(defaults, std::make_shared<NamingProvider>(entries), pools.data), &shortcuts,
                pools.data),
          services(pageServices(pools, telemetry, updater))
    {}
    // Runs in the initialiser list, before `services` itself exists, so it may use just the
    // members declared above that one. The result points into this object, so a fixture must not
    // be copied or moved.
    SettingsPageServices pageServices(WorkerPools &pools, AppTelemetry &telemetry, AppUpdater &updater)
    {
        SettingsPageServices made;
        made.pools = &pools;
        made.entries = entries;
        made.icons = &icons;
        made.loginItem = &loginItem;
        made.updater = &updater;
        made.telemetry = &telemetry;
        return made;
    }
    // The order of the members matters: the icons and the providers take the entries, the
    // shortcuts take the library, the model takes the shortcuts, and the services point at the
    // icons and the login item. Destruction runs the other way round, so each goes before what it
    // was built over.
    std::shared_ptr<DesktopEntries> entries;
    SourceAppIcons icons;
    LoginItemModel loginItem;
    SnippetLibrary library;
    SnippetShortcuts shortcuts;
    SettingsModel model;
    SettingsPageServices services;
};

// The picker over a few installed entries (or over no folder at all), on a small window.
struct PickerFixture {
    PickerFixture(WorkerPools &pools, const QStringList &folders)
        : entries(std::make_shared<DesktopEntries>(folders)),
          icons(pools, {}, SourceAppIcons::desktopLoader(entries, QIcon::themeName())),
          button(new AppPickerButton({pools.data, entries, &icons, {}}, &host))
    {
        host.resize(480, 360);
    }
    // The host is declared before the button, so it is already constructed when the button takes
    // it as its parent. It also goes before the icons, to which the button was given a pointer.
    std::shared_ptr<DesktopEntries> entries;
    SourceAppIcons icons;
    QWidget host;
    AppPickerButton *button;
};

} // namespace

bool captureSettingsStates(WorkerPools &pools, UserDefaults &defaults, AppTelemetry &telemetry,
                           const std::function<QString(const char *)> &file)
{
    // `&=` still evaluates its right side after a failure, so later pictures are tried. Within one
    // statement `&&` skips the save when the wait failed.
    bool saved = true;
    // The pointer away from the windows: a row under it would show as hovered.
    QCursor::setPos(0, 0);
    // Declared before the fixtures, so the folder and its files outlive them; its destructor
    // removes both.
    QTemporaryDir data;
    const QDir applications(data.filePath(QStringLiteral("applications")));
    // QDir just names the folder. This creates it, and the files written below need it to exist.
    applications.mkpath(QStringLiteral("."));
    // In plain text order "Visual Editor 10" comes before "Visual Editor 2", in number-aware order
    // after it, so the pair shows which one the picker uses.
    const QList<std::tuple<QString, QString, QColor>> apps = {
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QColor(0x3b, 0x82, 0xf6)},
        {QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC"), QColor(0x22, 0xa0, 0x4b)},
        {QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), QColor(0xf9, 0x73, 0x16)},
        {QStringLiteral("org.remmina.Remmina"), QStringLiteral("Remmina"), QColor(0xdc, 0x26, 0x26)},
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QColor(0x37, 0x41, 0x51)},
        {QStringLiteral("code"), QStringLiteral("Visual Editor 2"), QColor(0x0e, 0x74, 0x90)},
        {QStringLiteral("editor10"), QStringLiteral("Visual Editor 10"), QColor(0x7c, 0x3a, 0xed)},
    };
    // Beside them, the second default application and one with a name too long for its row.
    const QList<std::tuple<QString, QString, QColor>> others = {
        {QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("Passwords and Keys"),
         QColor(0xca, 0x8a, 0x04)},
        {QStringLiteral("org.example.LongName"),
         QStringLiteral("A Remarkably Long Application Name That Does Not Fit On One Line Of The Row"),
         QColor(0x64, 0x74, 0x8b)},
    };
    for (const auto &[id, name, color] : apps + others)
        saved &= writeEntry(applications, id, name, color);
    // An entry menus leave out: the picker does not list it.
    {
        // The inner block closes the file, which flushes it before any fixture reads the folder.
        QFile hidden(applications.filePath(QStringLiteral("gcr-prompter.desktop")));
        saved &= hidden.open(QIODevice::WriteOnly) &&
                 hidden.write("[Desktop Entry]\nType=Application\nName=Access Prompt\nExec=gcr-prompter\n"
                              "NoDisplay=true\n") > 0;
    }

    SoftwareUpdater::Configuration withoutFeed;
    withoutFeed.currentVersion = QStringLiteral("1.0.0");
    // Used by the next two scenes and declared outside their blocks, so it outlives the fixtures
    // that hold its address.
    AppUpdater plainUpdater(withoutFeed, defaults, [](const UpdateCheckResult &) {});
    {
        // The temporary folder is the one folder passed, so the names and icons come from the
        // entries written above. The window below is declared after the fixture and goes first,
        // while its model still exists.
        SettingsFixture fixture(pools, defaults, telemetry, plainUpdater, {applications.path()});
        SettingsWindow window(&fixture.model, defaults, {}, fixture.services);
        window.show();
        saved &= waitUntil([&] { return isOnScreen(&window); }) && save(&window, file("settings-window-first"));
        // The sidebar's current row with the keyboard focus in the sidebar, then in the page.
        window.activateWindow();
        // A widget has the focus only while its window is active, so the window is activated first
        // and the focus is waited for. The Tab reason marks it as keyboard focus, which a style
        // may draw differently from a click.
        window.sidebar()->setFocus(Qt::TabFocusReason);
        saved &= waitUntil([&] { return window.sidebar()->hasFocus(); }) &&
                 save(&window, file("settings-window-sidebar-focused"));
        // Any button on the page will do to take the focus from the sidebar. A page without one
        // skips this picture and leaves the result as it is.
        if (auto *control = window.pageView()->findChild<QAbstractButton *>()) {
            control->setFocus(Qt::TabFocusReason);
            saved &= waitUntil([&] { return control->hasFocus(); }) &&
                     save(&window, file("settings-window-sidebar-unfocused"));
        }
        // A new window is expected to open on General. With another page in front the cast gives
        // null and the whole run counts as failed.
        auto *general = qobject_cast<GeneralPage *>(window.pageView());
        if (general) {
            general->confirmClearHistory();
            saved &= waitUntil([&] { return isOnScreen(general->clearConfirmation()); }) &&
                     save(general->clearConfirmation(), file("settings-general-clear-confirmation"));
            // Rejected, so the clearing is not confirmed and the dialog is out of the way before
            // the alert opens.
            general->clearConfirmation()->reject();
            QMessageBox *failure = GeneralPage::showClearFailure(&window);
            saved &=
                waitUntil([&] { return isOnScreen(failure); }) && save(failure, file("settings-general-clear-failure"));
            failure->close();
        } else {
            saved = false;
        }
        // General, Typing, Advanced, then one step back: Typing is shown with a page on either
        // side of it in the history.
        fixture.model.navigate(SettingsPage::typing);
        fixture.model.navigate(SettingsPage::advanced);
        fixture.model.goBack();
        // The Typing page's keycode application shows its icon once it is looked up.
        saved &=
            waitUntil([&] {
                return isOnScreen(&window) && fixture.icons.cached(QStringLiteral("org.remmina.Remmina")).has_value();
            }) &&
            save(&window, file("settings-window-back"));

        // Recording Rules: the default applications named from their entries, one row hovered, then
        // many rules with a long name, then none.
        fixture.model.navigate(SettingsPage::recordingRules);
        AppRecordingRulesModel *rules = fixture.model.appRecordingRulesModel();
        // For a count of 2, two rows must exist and each built one must have its icon looked up.
        // For 0 it is enough that no rows are left, since all_of over nothing is true, or that the
        // page has its empty state. With another page in front the answer is false.
        const auto rulesShown = [&](int count) {
            auto *page = qobject_cast<RecordingRulesPage *>(window.pageView());
            if (!page || page->appRows().size() != count)
                return count == 0 && page && page->emptyState();
            // The icon of each row made (those in view) looked up (found or not).
            return std::all_of(page->appRows().cbegin(), page->appRows().cend(), [&](AppRecordingSettingsRow *row) {
                // A row that is not built passes. Rows out of view may have asked for no icon, and
                // waiting for them would run into the deadline.
                return !row->isBuilt() || fixture.icons.cached(row->app().bundleID).has_value();
            });
        };
        // Started and not awaited here; the wait below runs the events it needs to finish.
        startJob({}, &AppRecordingRulesModel::refresh, rules);
        saved &= waitUntil([&] { return isOnScreen(&window) && rulesShown(2); }) &&
                 save(&window, file("settings-recording-rules-defaults"));
        if (auto *page = qobject_cast<RecordingRulesPage *>(window.pageView()); page && !page->appRows().isEmpty()) {
            AppRecordingSettingsRow *row = page->appRows().first();
            // The pointer stays parked in the corner, so the hover is sent as an event. It carries
            // the same point three times: in the row, in the window and on the screen.
            QEnterEvent enter(QPointF(10, 10), row->mapTo(&window, QPointF(10, 10)), row->mapToGlobal(QPointF(10, 10)));
            QCoreApplication::sendEvent(row, &enter);
            saved &= waitUntil([&] { return row->isRemoveShown(); }) &&
                     save(&window, file("settings-recording-rules-hovered"));
        }
        // Inserting an identifier that is already there replaces its mode and adds no row, so the
        // wait below takes its count from the finished map instead of adding up the lists.
        AppRecordingRules many = ClipboardPreferences::Defaults::appRecordingRules();
        for (const auto &[id, name, color] : apps)
            many.insert(id, id == QLatin1String("firefox-esr") ? RecordingMode::ignore : RecordingMode::secure);
        many.insert(QStringLiteral("org.example.LongName"), RecordingMode::secure);
        // This identifier has no entry in the folder, so one row without an installed application
        // stands among the installed ones.
        many.insert(QStringLiteral("org.example.NotInstalled"), RecordingMode::ignore);
        rules->setRules(many);
        // Resized before the wait, so rows that come into view at the new size are built and have
        // their icons before the grab.
        window.resize(740, 700);
        saved &= waitUntil([&] { return rulesShown(int(many.size())); }) &&
                 save(&window, file("settings-recording-rules-many"));
        rules->setRules({});
        saved &= waitUntil([&] { return rulesShown(0); }) && save(&window, file("settings-recording-rules-empty"));
        // The next fixture loads its rules from the same preferences and waits for two rows, so
        // the empty set must not stay behind. The key is removed after the last setRules call, so
        // that call cannot leave a stored value either.
        rules->setRules(ClipboardPreferences::Defaults::appRecordingRules());
        defaults.remove(ClipboardPreferences::Key::appRecordingRules);
    }
    {
        // The default rules on a computer without either password manager: their known names,
        // "Not installed" and the neutral application glyph.
        SettingsFixture fixture(pools, defaults, telemetry, plainUpdater, {data.filePath(QStringLiteral("none"))});
        SettingsWindow window(&fixture.model, defaults, {}, fixture.services);
        fixture.model.navigate(SettingsPage::recordingRules);
        window.show();
        startJob({}, &AppRecordingRulesModel::refresh, fixture.model.appRecordingRulesModel());
        // Stricter than the check in the scene above: both rows must be built, since a row that is
        // not built yet would pass without its glyph.
        const auto shown = [&] {
            auto *page = qobject_cast<RecordingRulesPage *>(window.pageView());
            return page && page->appRows().size() == 2 &&
                   std::all_of(page->appRows().cbegin(), page->appRows().cend(), [&](AppRecordingSettingsRow *row) {
                       return row->isBuilt() && fixture.icons.cached(row->app().bundleID).has_value();
                   });
        };
        saved &= waitUntil([&] { return isOnScreen(&window) && shown(); }) &&
                 save(&window, file("settings-recording-rules-not-installed"));
    }
    {
        // With a feed that answers nothing (a closed loopback port): the toggles can be used.
        SoftwareUpdater::Configuration loopback;
        loopback.feed = QUrl(QStringLiteral("https://127.0.0.1:9/feed.json"));
        loopback.currentVersion = QStringLiteral("1.0.0");
        AppUpdater feedUpdater(loopback, defaults, [](const UpdateCheckResult &) {});
        // Started before the page is built over it; the updater of the scenes above has no feed
        // and is not started.
        feedUpdater.start();
        SettingsFixture fixture(pools, defaults, telemetry, feedUpdater, {applications.path()});
        SettingsWindow window(&fixture.model, defaults, {}, fixture.services);
        window.show();
        // Being on screen is not enough: until the updater says that it can check, the page may
        // still show its controls in another state.
        saved &= waitUntil([&] { return isOnScreen(&window) && feedUpdater.canCheckForUpdates(); }) &&
                 save(&window, file("settings-general-loopback-feed"));
        // Removed from the shared preferences, so a check time or a choice stored during this
        // scene does not stay in them.
        defaults.remove(SoftwareUpdater::kAutomaticChecksKey);
        defaults.remove(SoftwareUpdater::kLastCheckKey);
    }
    {
        PickerFixture picker(pools, {applications.path()});
        picker.host.show();
        picker.button->present();
        // No picture yet. If the dialog did not open, the result is already false and the block
        // below is skipped.
        saved &= waitUntil([&] { return isOnScreen(picker.button->dialog()); });
        if (AppPickerDialog *dialog = picker.button->dialog()) {
            QListView *list = dialog->list();
            // The Select flag adds to the selection instead of replacing it, so all three rows
            // stay chosen. Row 2 between them stays unchosen, which puts both looks side by side.
            for (const int row : {1, 3, 4})
                list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
            // The icons of the rows shown are loaded once the list has painted them, and shown once
            // the list's model has them.
            AppPickerListModel *model = dialog->model();
            // The list must have exactly 7 + 2 = 9 rows, so listing the hidden entry would make
            // ten and time out. The lookups and the model are asked separately, because an icon
            // can be cached before the model has taken it.
            saved &= waitUntil([&] {
                         return isOnScreen(dialog) &&
                                std::all_of(apps.cbegin(), apps.cend(),
                                            [&](const auto &app) {
                                                return picker.icons.cached(std::get<0>(app)).has_value();
                                            }) &&
                                model->rowCount() == apps.size() + others.size() && model->iconsLoading() == 0;
                     }) &&
                     save(dialog, file("app-picker-chosen"));
            // Rejected, so the choice is dropped and the dialog is closed before its host goes.
            dialog->reject();
        }
    }
    {
        // This folder does not exist, so there is nothing to list and the button presents its
        // alert in place of the dialog.
        PickerFixture picker(pools, {data.filePath(QStringLiteral("missing"))});
        picker.host.show();
        picker.button->present();
        saved &= waitUntil([&] { return isOnScreen(picker.button->alert()); }) &&
                 save(picker.button->alert(), file("app-picker-alert"));
    }
    return saved;
}

} // namespace lumetra
