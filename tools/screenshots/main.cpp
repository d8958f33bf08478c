// Renders the About window (with and without the notices), the update dialog, the update settings
// (with and without a feed), the analytics switch, the shortcut recorders (one recording) and the
// clipboard panel's plain window (storage opening, unavailable, ready) into PNG files, in a light and
// a dark palette, so that their look can be checked by eye.
// Usage: lumetra_screenshots <output folder>.
// Nothing here touches the network: the updater is never started.
#include "PanelStates.h"
#include "app/shell/AboutDialog.h"
#include "app/shell/AnalyticsToggle.h"
#include "app/shell/AppTelemetry.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/BuildSettings.h"
#include "app/shell/GlobalShortcutNames.h"
#include "app/shell/ShortcutRecorder.h"
#include "app/shell/TelemetryBackend.h"
#include "app/shell/UpdateDialog.h"
#include "app/shell/UpdateViews.h"
#include "app/tasks/WorkerPool.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11HotKeyGrabber.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <functional>

using namespace lumetra;

namespace {

class SilentBackend : public TelemetryBackend {
public:
    void configure(bool, bool) override {}
    void setEnabled(bool) override {}
    void send(const TelemetryEvent &) override {}
};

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
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x86));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x2e, 0x2e, 0x32));
    return palette;
}

// A settings page around a view, as the settings window will hold it.
QWidget *settingsPage(const QString &section, QWidget *view)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *group = new QGroupBox(section, page);
    auto *inner = new QVBoxLayout(group);
    inner->addWidget(view);
    layout->addWidget(group);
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
    recording->setFocus();
    recording->startRecording();
    return page;
}

bool capture(QWidget *widget, const QString &path)
{
    widget->show();
    widget->adjustSize();
    QWindow *window = widget->windowHandle();
    QDeadlineTimer deadline(5000);
    while (window && !window->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Let layouts and the first paint settle; the grab paints the widget itself.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    widget->close();
    delete widget;
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumetra_screenshots <output folder>\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(output.path());
    QTemporaryDir settingsFolder;
    UserDefaults defaults(settingsFolder.filePath(QStringLiteral("settings.json")));
    AppTelemetry telemetry(defaults, std::make_shared<SilentBackend>());
    GlobalHotKeyRegistry hotKeys(defaults, std::make_unique<X11HotKeyGrabber>());
    WorkerPools pools;
    const PanelStates panel(pools, telemetry, settingsFolder.filePath(QStringLiteral("panel.json")));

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
    bool allSaved = !notices.isEmpty();
    if (notices.isEmpty())
        std::fprintf(stderr, "the notices file was not found in the build tree\n");
    for (const auto &[name, palette] : palettes) {
        QApplication::setPalette(palette);
        const auto file = [&](const char *view) {
            return output.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(view), name));
        };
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
        allSaved &= capture(panel.preparing(), file("clipboard-panel-preparing"));
        allSaved &= capture(panel.unavailable(), file("clipboard-panel-unavailable"));
        allSaved &= capture(panel.ready(), file("clipboard-panel-ready"));
    }
    return allSaved ? 0 : 1;
}
