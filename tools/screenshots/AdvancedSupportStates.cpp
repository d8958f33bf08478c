/*
 * Renders settings pages in chosen states and saves a picture of each.
 * `captureAdvancedSupportStates` builds a `PagesWindow`, a real settings window over stub
 * services, and takes it through the states. `shoot` goes to one of the window's own pages, while
 * `showView` puts a separately built page in its place; both wait until the window is exposed
 * before anything is grabbed. The Advanced states come from values written to the shared
 * `defaults`, so each value has to be removed before the next state.
 */
#include "AdvancedSupportStates.h"

#include "ScreenshotFixtures.h"
#include "app/access/SnippetLibrary.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/SupportPage.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardProviding.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/settings/UserDefaults.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>
#include <cstdio>

namespace lumetra {

namespace {

// Names nothing and records nothing; the pages shown here never write.
class QuietProvider : public ClipboardProviding {
public:
    // Only the reading end of the new stream is returned; nothing here puts a tick into it.
    TickStream changes(double) override { return makeStream<Tick>(StreamBuffering::newestOnly).stream; }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &, std::stop_token) override
    {
        return std::nullopt;
    }
    std::optional<SourceApp> appName(const QString &) override { return std::nullopt; }
    void write(const QList<ClipboardWriteItem> &, std::stop_token) override {}
};

// A desktop without a mail program, that opens nothing.
class NoMailDesktop : public DesktopHandoff {
public:
    void open(const QUrl &, std::stop_token) override {}
    void composeMail(const QString &, const QList<QUrl> &, std::stop_token) override {}
    void showInFileManager(const QList<QUrl> &, std::stop_token) override {}
    // This answer is what leads the contact button to the message about a missing mail program.
    bool hasMailHandler(std::stop_token) override { return false; }
};

QCoro::Task<QList<ClipboardListItem>> loadNoPageSnippets(CancellationToken)
{
    // Finishes at once with an empty list, so the snippet library needs no store behind it.
    co_return QList<ClipboardListItem>();
}

// Runs the event loop until `ready` holds, for at most five seconds. The result is the condition's
// value at the end, not whether it held at some point.
bool settleUntil(const std::function<bool()> &ready)
{
    QDeadlineTimer deadline(5000);
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Meeting the condition can itself queue layout and paint events. These rounds let them run,
    // and `ready` is then asked again in case they undid it.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return ready();
}

bool exposed(const QWidget *widget)
{
    // Accepts null, because the message box asked about may not exist yet. A widget has no window
    // handle until its native window is made.
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

bool saveShot(QWidget *widget, const QString &path)
{
    screenshots::checkLegibility(widget, path);
    const bool saved = widget && screenshots::grabSettled(widget).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The window the pages are shown in, over nothing stored but what a state sets.
struct PagesWindow {
    // `services` is static because it is called from this initializer list, before the object is
    // complete.
    PagesWindow(WorkerPools &pools, AppTelemetry &telemetry, UserDefaults &defaults)
        : library(nullptr, loadNoPageSnippets), shortcuts(&library, nullptr),
          model(nullptr,
                new AppRecordingRulesModel(std::make_shared<QuietProvider>(), AppRecordingRules(), defaults, pools.data,
                                           {}),
                new KeycodeTypingAppsModel(defaults, std::make_shared<QuietProvider>(), pools.data), &shortcuts,
                pools.data),
          window(&model, defaults, {}, services(pools, telemetry))
    {}
    static SettingsPageServices services(WorkerPools &pools, AppTelemetry &telemetry)
    {
        SettingsPageServices services;
        // Pools and telemetry are passed as plain pointers, so both must outlive the window.
        services.pools = &pools;
        services.telemetry = &telemetry;
        services.offersAnalytics = true;
        services.desktop = std::make_shared<NoMailDesktop>();
        services.clipboard = std::make_shared<QuietProvider>();
        return services;
    }
    // Shows `page` of the window (made anew with the settings stored now) and saves it.
    bool shoot(SettingsPage page, const QString &path)
    {
        // Going through General makes the second call a real change of page even when `page` is
        // already shown, as with the Advanced pictures taken in a row. Without it the page could
        // keep showing the earlier settings.
        model.navigate(SettingsPage::general);
        model.navigate(page);
        window.show();
        return settleUntil([&] { return exposed(&window); }) && saveShot(&window, path);
    }
    // Shows `view` in the window's page area in place of the page.
    bool showView(QWidget *view)
    {
        // Selects Support first, so that the rest of the window fits the view put into it.
        model.navigate(SettingsPage::support);
        // `takeWidget` gives up ownership of the old page, so it is deleted here. `setWidget` then
        // makes the scroll area the owner of `view`, which lives until the page is next replaced.
        delete window.pageHost()->takeWidget();
        window.pageHost()->setWidget(view);
        window.show();
        return settleUntil([&] { return exposed(&window); });
    }
    bool shootView(QWidget *view, const QString &path) { return showView(view) && saveShot(&window, path); }

    // The order of these members counts: each one after the first is built with a pointer to the
    // one before it, and destruction runs backwards, so the window goes before its model.
    SnippetLibrary library;
    SnippetShortcuts shortcuts;
    SettingsModel model;
    SettingsWindow window;
};

} // namespace

bool captureAdvancedSupportStates(WorkerPools &pools, AppTelemetry &telemetry, UserDefaults &defaults,
                                  const std::function<QString(const char *)> &file)
{
    // Combined with `&=`, which always evaluates its right side: a failed picture makes the result
    // false but does not stop the later ones.
    bool saved = true;
    const QString swapKey = QStringLiteral("swapMenuBarClicks");
    {
        PagesWindow pages(pools, telemetry, defaults);
        saved &= pages.shoot(SettingsPage::advanced, file("settings-advanced-defaults"));
        defaults.setBool(swapKey, true);
        saved &= pages.shoot(SettingsPage::advanced, file("settings-advanced-swapped"));
        // Removed before the next value is set, so that each picture differs from the defaults in
        // one setting only.
        defaults.remove(swapKey);
        defaults.setInteger(ClipboardPreferences::Key::maximumTextLength, 300000);
        saved &= pages.shoot(SettingsPage::advanced, file("settings-advanced-other-limit"));
        defaults.remove(ClipboardPreferences::Key::maximumTextLength);
    }

    const QString email = QStringLiteral("support@lumetra.example");
    const QUrl website(QStringLiteral("https://lumetra.example/support"));
    const SupportPage::Services services{
        std::make_shared<NoMailDesktop>(), std::make_shared<QuietProvider>(), &pools, {}};
    {
        // A second window, made after the first is gone, so nothing carries over from the Advanced
        // pictures.
        PagesWindow pages(pools, telemetry, defaults);
        saved &= pages.shootView(new SupportPage(services, {email, website}), file("settings-support-both"));
        saved &= pages.shootView(new SupportPage(services, {email, {}}), file("settings-support-email"));
        // The build's own contact: none is built in here.
        saved &= pages.shoot(SettingsPage::support, file("settings-support-none"));

        // Starts from this machine's facts; those not overwritten below keep their real values and
        // can differ between machines.
        SystemFacts facts = SystemFacts::current();
        facts.productName =
            QStringLiteral("Ubuntu 24.04.1 LTS (Noble Numbat) Workstation Edition with Extended Support");
        facts.kernelVersion = QStringLiteral("6.8.0-1014-lowlatency-hwe-24.04-custom+build.20240917");
        facts.session = QStringLiteral("Wayland (XWayland)");
        facts.appBuild = QStringLiteral("v0.1.0-312-g1a2b3c4d-dirty");
        facts.buildArchitecture = QStringLiteral("i386");
        facts.currentArchitecture = QStringLiteral("x86_64");
        saved &= pages.shootView(new SupportPage(services, {email, website}, SupportDetails::from(facts)),
                                 file("settings-support-long"));

        // "Copy Details" confirming its copy.
        auto *copied = new SupportPage(services, {email, website});
        // The page has to be in the window before the click. The clipboard behind the button is
        // the stub whose `write` does nothing, so the system clipboard stays as it was.
        saved &= pages.showView(copied);
        copied->copyButton()->click();
        // The changed button text is the only sign of the confirmation, so the picture waits for
        // it.
        saved &= settleUntil([&] { return copied->copyButton()->text() == QLatin1String("Copied"); }) &&
                 saveShot(&pages.window, file("settings-support-copied"));

        // With an e-mail address and no website, the contact button has only mail to turn to.
        auto *noMail = new SupportPage(services, {email, {}});
        saved &= pages.showView(noMail);
        noMail->contactButton()->click();
        // The message is a window of its own, null until the click has been handled; it is saved
        // instead of the settings window.
        saved &= settleUntil([&] { return exposed(noMail->message()); }) &&
                 saveShot(noMail->message(), file("settings-support-no-mail"));
        // Closed while its page still exists, before the window is destroyed at the end of the
        // block.
        if (noMail->message())
            noMail->message()->accept();
    }
    return saved;
}

} // namespace lumetra
