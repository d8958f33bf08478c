/*
 * Builds the tray icon with its menu and keeps both in line with the application's state. The
 * constructor fills the menu from top to bottom, binding its entries to the supplied actions or
 * directly to the models, and shows the icon last. After that, signals drive the updates: a new
 * hotkey combination rewrites the toggle entry's title, and a new pause state rebuilds the pause
 * submenu and redraws the icon. The disk-full flag is pushed in from outside and affects only the
 * label, which serves as the tooltip.
 */
#include "app/shell/StatusBarScene.h"

#include "app/clipboard/ClipboardModel.h"
#include "app/panel/ClipboardWindowMenu.h"
#include "app/settings/AppUpdater.h"
#include "app/shell/RecordingPauseModel.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/AppCommand.h"
#include "app/ui/ClipboardDateText.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/KeyboardShortcut.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/support/LogCategories.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace lumetra {

namespace {

// Renders the drawing afresh at each size instead of scaling one bitmap, so the tray can pick a
// sharp match.
QIcon drawnIcon(const QString &resource)
{
    // Drawn through QtSvg itself rather than the image plugin, which may be missing at run time.
    QSvgRenderer renderer(strings::resourcePath(resource));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // The painter must let go of the pixmap before the icon takes it; a pixmap should not be
        // copied while it is being painted on.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Calling an empty std::function throws std::bad_function_call, so menu entries without an action
// go through this check.
void run(const std::function<void()> &action)
{
    if (action)
        action();
}

// How often, and how long, a debug run looks for the tray host having embedded the icon.
constexpr int embeddingPollMilliseconds = 5;
// Counted in polls: 2000 polls at 5 ms each make the search last about 10 seconds at least.
constexpr int embeddingPollLimit = 2000;

} // namespace

// The submenu lists these in the order given here. rebuildPauseMenu gives 60 a title of its own,
// "1 Hour"; other values are shown as a number of minutes.
const QList<int> &StatusBarScene::pauseIntervalsInMinutes()
{
    static const QList<int> intervals{5, 15, 30, 60};
    return intervals;
}

QIcon StatusBarScene::runningIcon()
{
    return drawnIcon(QStringLiteral("icons/status-bar-icon.svg"));
}

QIcon StatusBarScene::pausedIcon()
{
    // The theme is asked at every call, so a refresh after a theme change can give another icon.
    const QIcon themed = QIcon::fromTheme(QStringLiteral("media-playback-pause"));
    if (!themed.isNull())
        return themed;
    return drawnIcon(QStringLiteral("icons/status-bar-paused.svg"));
}

StatusBarScene::StatusBarScene(AppUpdater &updater, AppTelemetry &telemetry, GlobalHotKeyRegistry &hotKeys,
                               RecordingPauseModel &recordingPause, ClipboardPanelLayout *clipboardLayout,
                               Actions actions, QObject *parent)
    : QObject(parent), m_hotKeys(hotKeys), m_recordingPause(recordingPause), m_actions(std::move(actions)),
      m_menu(std::make_unique<QMenu>())
{
    QMenu *menu = m_menu.get();
    // 1: the panel; the global combination is shown as text only, it is no in-app shortcut.
    m_toggle = menu->addAction(QString());
    connect(m_toggle, &QAction::triggered, this, [this] { run(m_actions.onToggleClipboard); });
    // Needs m_toggle, so it comes after the entry is made. The signal below reports later changes
    // only; this call sets the first title.
    refreshToggleTitle();
    connect(&m_hotKeys, &GlobalHotKeyRegistry::combinationChanged, this, [this](const QString &name) {
        if (name == GlobalShortcutNames::toggleClipboard().name)
            refreshToggleTitle();
    });
    // 2: the editor. The commands' in-app shortcuts act in the application's windows, not while
    // this menu is open, so its entries show none.
    menu->addAction(makeAppCommandAction(
        AppCommand::openClipboardEditor, [this] { run(m_actions.onOpenEditor); }, menu, false));
    // 3: the pause submenu, titled and filled from the pause state.
    m_pauseMenu = menu->addMenu(QString());
    // Fills the submenu for the state found at start; the connection that follows handles the
    // changes. Its handler also calls refreshIcon, which uses m_icon, so the state must not change
    // before the icon is made further down.
    rebuildPauseMenu();
    connect(&m_recordingPause, &RecordingPauseModel::stateChanged, this, [this] {
        rebuildPauseMenu();
        refreshIcon();
    });
    // 4-5: the panel's size and place.
    menu->addSeparator();
    auto *windowMenu = new ClipboardWindowMenu(
        clipboardLayout,
        [this](const ClipboardPanelAction &action) {
            if (m_actions.onConfigureClipboard)
                m_actions.onConfigureClipboard(action);
        },
        menu);
    menu->addMenu(windowMenu);
    // 6: the settings.
    menu->addAction(makeAppCommandAction(
        AppCommand::settings, [this] { run(m_actions.onOpenSettings); }, menu, false));
    // 7: Help.
    QMenu *help = menu->addMenu(strings::text("Help"));
    QAction *welcome = help->addAction(strings::text("Welcome to Lumetra"));
    connect(welcome, &QAction::triggered, this, [this] { run(m_actions.onOpenWelcome); });
    help->addSeparator();
    m_checkForUpdates = help->addAction(strings::text("Check for Updates…"));
    // The starting value is read here because the signal connected below tells only of changes.
    m_checkForUpdates->setEnabled(updater.canCheckForUpdates());
    // Without a feed built in, updates come from the package manager: the entry is not offered.
    m_checkForUpdates->setVisible(updater.hasFeed());
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, m_checkForUpdates, &QAction::setEnabled);
    // Guarded pointers become null when their object is destroyed, so the click handler tests each
    // one before using it.
    const QPointer<AppUpdater> checker(&updater);
    const QPointer<AppTelemetry> events(&telemetry);
    connect(m_checkForUpdates, &QAction::triggered, this, [checker, events] {
        // Without consent the event is dropped; the check runs all the same.
        if (events)
            events->record(TelemetryEvent::updateCheck());
        if (checker)
            checker->checkForUpdates();
    });
    QAction *about = makeAppCommandAction(
        AppCommand::about, [this] { run(m_actions.onAbout); }, help, false);
    // Replaces the text the command gave the entry; inside Help the short form is shown.
    about->setText(strings::text("About"));
    help->addAction(about);
    // 8-9: Quit.
    menu->addSeparator();
    menu->addAction(makeAppCommandAction(
        AppCommand::quit, [this] { run(m_actions.onQuit); }, menu, false));

    m_icon = new QSystemTrayIcon(this);
    // The picture and tooltip are set before show(), since Qt warns when a tray icon is shown
    // without an icon.
    refreshIcon();
    m_icon->show();
    // The polling serves only a log line, so no timer is made when debug logging is off.
    if (appLog().isDebugEnabled())
        reportEmbedding();
}

// Defined here, where QMenu is a complete type, as the unique_ptr needs for deleting it. The tray
// icon and the timer are children of this object and go with it.
StatusBarScene::~StatusBarScene() = default;

QString StatusBarScene::label() const
{
    const bool paused = m_recordingPause.state().isPaused();
    // A full disk takes the place of the plain name but not of the pause: when both hold, the
    // label has two lines, the pause first.
    if (m_diskFull)
        return paused ? strings::text("Lumetra, recording paused") + u'\n' + ClipboardModel::diskFullSentence()
                      : ClipboardModel::diskFullSentence();
    return paused ? strings::text("Lumetra, recording paused") : QStringLiteral("Lumetra");
}

void StatusBarScene::setDiskFull(bool full)
{
    // exchange returns the earlier value, so a repeated report of the same state redraws nothing.
    if (std::exchange(m_diskFull, full) != full)
        refreshIcon();
}

void StatusBarScene::popUpMenu()
{
    // popup() returns at once, unlike exec(), so the log line is written while the menu is still
    // open.
    m_menu->popup(QCursor::pos());
    qCDebug(appLog(), "Tray menu shown");
}

void StatusBarScene::refreshIcon()
{
    m_icon->setIcon(m_recordingPause.state().isPaused() ? pausedIcon() : runningIcon());
    m_icon->setToolTip(label());
}

void StatusBarScene::refreshToggleTitle()
{
    QString title = strings::text("Toggle Clipboard");
    // The title stays bare when no combination is set or when its key code has no shortcut to
    // display. Otherwise the text after the tab lands in the menu's shortcut column.
    if (const std::optional<HotKeyCombination> combination =
            m_hotKeys.combination(GlobalShortcutNames::toggleClipboard()))
        if (const std::optional<KeyboardShortcut> shortcut =
                KeyboardShortcut::fromKeyCode(combination->keyCode, combination->modifiers))
            title += QLatin1Char('\t') + shortcut->displayText();
    m_toggle->setText(title);
}

void StatusBarScene::rebuildPauseMenu()
{
    const RecordingPauseState state = m_recordingPause.state();
    // Clearing also deletes the actions the submenu owns, and their connections with them, so
    // rebuilding does not pile up handlers. Pointers to these entries must not be kept across a
    // rebuild.
    m_pauseMenu->clear();
    m_pauseMenu->setTitle(state.isPaused() ? strings::text("Recording Paused") : strings::text("Pause Recording"));
    if (state.isPaused()) {
        // A pause without an end time lasts until the restart. An end time is converted to local
        // time before it is shown.
        const QString line = state.until
                                 ? strings::text("Resumes at %1").arg(shortTimeText(state.until->toLocalTime().time()))
                                 : strings::text("Paused until Lumetra restarts");
        m_pauseMenu->addAction(line)->setEnabled(false);
        QAction *resume = m_pauseMenu->addAction(strings::text("Resume Recording"));
        connect(resume, &QAction::triggered, &m_recordingPause, &RecordingPauseModel::resume);
        m_pauseMenu->addSeparator();
    }
    for (const int minutes : pauseIntervalsInMinutes()) {
        const QString title = minutes == 60 ? strings::text("1 Hour") : strings::text("%1 Minutes").arg(minutes);
        QAction *interval = m_pauseMenu->addAction(title);
        // The interval is handed over in seconds: 15 minutes becomes 900.0. The handler captures
        // minutes by value because the loop variable is gone by the time of the click.
        connect(interval, &QAction::triggered, this, [this, minutes] { m_recordingPause.pause(minutes * 60.0); });
    }
    m_pauseMenu->addSeparator();
    QAction *untilRestart = m_pauseMenu->addAction(strings::text("Until Restart"));
    // Called without a duration, unlike the intervals above, for a pause with no end time.
    connect(untilRestart, &QAction::triggered, this, [this] { m_recordingPause.pause(); });
}

void StatusBarScene::reportEmbedding()
{
    // A milestone for start-up measurements: Qt tells nothing when the tray host has taken the icon
    // in, but the icon has a place on screen from then on.
    m_embeddingTimer = new QTimer(this);
    m_embeddingTimer->setInterval(embeddingPollMilliseconds);
    // The count lives inside the mutable lambda and so lasts from one timeout to the next. The
    // timer stops at the first valid, non-empty geometry, or after the 2000th look without one, in
    // which case nothing is logged.
    connect(m_embeddingTimer, &QTimer::timeout, this, [this, polls = 0]() mutable {
        if (m_icon->geometry().isValid() && !m_icon->geometry().isEmpty()) {
            qCDebug(appLog(), "Tray icon embedded");
            m_embeddingTimer->stop();
        } else if (++polls >= embeddingPollLimit) {
            m_embeddingTimer->stop();
        }
    });
    m_embeddingTimer->start();
}

} // namespace lumetra
