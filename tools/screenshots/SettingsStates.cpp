#include "SettingsStates.h"

#include "app/access/SnippetLibrary.h"
#include "app/settings/AppPickerButton.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardProviding.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <tuple>

namespace lumetra {

namespace {

// Names a few applications and records nothing.
class NamingProvider : public ClipboardProviding {
public:
    TickStream changes(double) override { return makeStream<Tick>(StreamBuffering::newestOnly).stream; }
    std::optional<ClipboardSnapshot> readChange(const ClipboardRules &, std::stop_token) override
    {
        return std::nullopt;
    }
    std::optional<SourceApp> appName(const QString &bundleID) override { return SourceApp{bundleID, bundleID}; }
    void write(const QList<ClipboardWriteItem> &, std::stop_token) override {}
};

QCoro::Task<QList<ClipboardListItem>> loadNoSnippets(CancellationToken)
{
    co_return QList<ClipboardListItem>();
}

bool waitUntil(const std::function<bool()> &ready)
{
    QDeadlineTimer deadline(5000);
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return ready();
}

bool isOnScreen(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

bool save(QWidget *widget, const QString &path)
{
    const bool saved = widget && widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// An application with an icon of one colour beside its entry.
bool writeEntry(const QDir &folder, const QString &id, const QString &name, const QColor &color)
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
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
    painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, name.left(1));
    painter.end();
    const QString iconPath = folder.filePath(id + QStringLiteral(".png"));
    if (!icon.save(iconPath))
        return false;
    QFile file(folder.filePath(id + QStringLiteral(".desktop")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nIcon=%3\n")
                   .arg(name, id, iconPath)
                   .toUtf8());
    return true;
}

// The settings model the window is drawn from, over nothing stored.
struct SettingsFixture {
    SettingsFixture(WorkerPools &pools, UserDefaults &defaults)
        : library(nullptr, loadNoSnippets), shortcuts(&library, nullptr),
          model(nullptr,
                new AppRecordingRulesModel(std::make_shared<NamingProvider>(), AppRecordingRules(), defaults,
                                           pools.data, {}),
                &shortcuts, pools.data)
    {}
    SnippetLibrary library;
    SnippetShortcuts shortcuts;
    SettingsModel model;
};

// The picker over a few installed entries (or over no folder at all), on a small window.
struct PickerFixture {
    PickerFixture(WorkerPools &pools, const QStringList &folders)
        : entries(std::make_shared<DesktopEntries>(folders)),
          icons(pools, {}, SourceAppIcons::desktopLoader(entries, QIcon::themeName())),
          button(new AppPickerButton([](const QList<QString> &) {}, {pools.data, entries, &icons, {}}, &host))
    {
        host.resize(480, 360);
    }
    std::shared_ptr<DesktopEntries> entries;
    SourceAppIcons icons;
    QWidget host;
    AppPickerButton *button;
};

} // namespace

bool captureSettingsStates(WorkerPools &pools, UserDefaults &defaults, const std::function<QString(const char *)> &file)
{
    bool saved = true;
    {
        SettingsFixture fixture(pools, defaults);
        SettingsWindow window(&fixture.model, defaults, {});
        window.show();
        saved &= waitUntil([&] { return isOnScreen(&window); }) && save(&window, file("settings-window-first"));
        fixture.model.navigate(SettingsPage::typing);
        fixture.model.navigate(SettingsPage::advanced);
        fixture.model.goBack();
        saved &= waitUntil([&] { return isOnScreen(&window); }) && save(&window, file("settings-window-back"));
    }
    QTemporaryDir data;
    const QDir applications(data.filePath(QStringLiteral("applications")));
    applications.mkpath(QStringLiteral("."));
    const QList<std::tuple<QString, QString, QColor>> apps = {
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QColor(0x3b, 0x82, 0xf6)},
        {QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC"), QColor(0x22, 0xa0, 0x4b)},
        {QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), QColor(0xf9, 0x73, 0x16)},
        {QStringLiteral("org.remmina.Remmina"), QStringLiteral("Remmina"), QColor(0xdc, 0x26, 0x26)},
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QColor(0x37, 0x41, 0x51)},
        {QStringLiteral("code"), QStringLiteral("Visual Editor 2"), QColor(0x0e, 0x74, 0x90)},
        {QStringLiteral("editor10"), QStringLiteral("Visual Editor 10"), QColor(0x7c, 0x3a, 0xed)},
    };
    for (const auto &[id, name, color] : apps)
        saved &= writeEntry(applications, id, name, color);
    {
        PickerFixture picker(pools, {applications.path()});
        picker.host.show();
        picker.button->present();
        saved &= waitUntil([&] { return isOnScreen(picker.button->dialog()); });
        if (AppPickerDialog *dialog = picker.button->dialog()) {
            QListView *list = dialog->list();
            for (const int row : {1, 3, 4})
                list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
            // The icons of the rows shown are loaded once the list has painted them.
            AppPickerListModel *model = dialog->model();
            saved &= waitUntil([&] {
                         return isOnScreen(dialog) &&
                                std::all_of(apps.cbegin(), apps.cend(),
                                            [&](const auto &app) {
                                                return picker.icons.cached(std::get<0>(app)).has_value();
                                            }) &&
                                model->rowCount() == apps.size();
                     }) &&
                     save(dialog, file("app-picker-chosen"));
            dialog->reject();
        }
    }
    {
        PickerFixture picker(pools, {data.filePath(QStringLiteral("missing"))});
        picker.host.show();
        picker.button->present();
        saved &= waitUntil([&] { return isOnScreen(picker.button->alert()); }) &&
                 save(picker.button->alert(), file("app-picker-alert"));
    }
    return saved;
}

} // namespace lumetra
