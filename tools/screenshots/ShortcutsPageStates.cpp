/*
 * Shows the Shortcuts page in its loading, empty, failed and filled states and saves a picture of
 * each. Every scene builds a fixture with its own preferences, key registry and snippet library,
 * then steers it through the flags in PageLoads and the taken combinations of the grabber. The
 * flags are set before the page opens, and events are pumped until the page shows the wanted
 * state. Coroutines that wait on a flag are released when the fixture goes.
 */
#include "ShortcutsPageStates.h"

#include "ScreenshotFixtures.h"
#include "app/access/SnippetLibrary.h"
#include "app/snippets/ShortcutsSettingsView.h"
#include "app/snippets/SnippetShortcutSettingsRow.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>
#include <exception>

namespace lumetra {

namespace {

// Holds what it is asked to at once, except the combinations another program is pretended to hold.
class PretendGrabber : public HotKeyGrabber {
public:
    // Answers within the call, once for each combination, so no key is grabbed from the system.
    void setGrabs(const QSet<HotKeyCombination> &combinations) override
    {
        for (const HotKeyCombination &combination : combinations)
            Q_EMIT grabStateChanged(combination, taken.contains(combination) ? GrabState::taken : GrabState::held);
    }
    void testGrab(HotKeyCombination combination) override { Q_EMIT grabTested(combination, GrabState::held); }
    std::optional<HotKeyCombination> combinationOfKey(quint32, quint32) const override { return std::nullopt; }
    // Read when grabs are set, so it has to be filled before that; a later change is not reported
    // by itself.
    QSet<HotKeyCombination> taken;
};

struct PageLoadFailed : std::exception {
    const char *what() const noexcept override { return "load failed"; }
};

// The library's loads: held while `hold` is set, failing while `fail` is, else the snippets; and the
// removals, held until `releaseRemovals`.
struct PageLoads {
    QList<SnippetRecord> snippets;
    bool hold = false;
    bool fail = false;
    bool releaseRemovals = false;
};

// Takes `loads` by value, so a load that is still waiting keeps the flags alive. `fail` is read
// after the hold ends: with both set, the load first waits and then throws. A cancelled token ends
// the wait, not the load, which still returns its rows.
QCoro::Task<QList<ClipboardListItem>> loadPageSnippets(std::shared_ptr<PageLoads> loads, CancellationToken token)
{
    while (loads->hold && !token.isCancelled())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (loads->fail)
        throw PageLoadFailed();
    QList<ClipboardListItem> rows;
    for (const SnippetRecord &snippet : std::as_const(loads->snippets))
        rows.append({ClipboardItemRecord::snippet(snippet), std::nullopt, std::nullopt});
    co_return rows;
}

// Takes no token, so `releaseRemovals` is the one way out. Until it is set the row stays in its
// removing state for the picture.
QCoro::Task<> holdPageRemoval(std::shared_ptr<PageLoads> loads, QUuid)
{
    while (!loads->releaseRemovals)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// Each call makes a new id, so a scene that looks for a row later has to keep the record or take
// its id from the list.
SnippetRecord pageSnippet(const QString &title, qint64 keyCode, qint64 modifiers, SnippetShortcut::Action action,
                          bool secure = false)
{
    SnippetRecord snippet;
    snippet.record.id = QUuid::createUuid();
    snippet.record.title = title;
    snippet.record.isSecure = secure;
    snippet.shortcut = SnippetShortcut{keyCode, modifiers, action};
    return snippet;
}

bool waitForPage(const std::function<bool()> &ready)
{
    QDeadlineTimer deadline(5000);
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Gives layouts and repaints queued by the last change a chance to run; the state is then
    // asked again.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!ready())
        std::fprintf(stderr, "a Shortcuts page state did not come up in time\n");
    return ready();
}

bool savePage(QWidget *widget, const QString &path)
{
    screenshots::checkLegibility(widget, path);
    const bool saved = widget && screenshots::grabSettled(widget).save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The page over a registry of its own, in a window of the settings page's size.
struct ShortcutsPageFixture {
    ShortcutsPageFixture()
    {
        shortcuts.setRemoveStoredShortcut(std::bind_front(&holdPageRemoval, loads));
        shortcuts.setClipboardTyping(&typing);
    }
    // The order matters. Both flags let waiting coroutines end, and the page goes while the
    // objects it points to still exist. The event rounds then give the coroutines, which look
    // every 20 ms, a chance to finish before the members are destroyed.
    ~ShortcutsPageFixture()
    {
        loads->hold = false;
        loads->releaseRemovals = true;
        delete page;
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        lifetime.cancel();
    }
    // Call it once for each fixture: the page has no parent, and the destructor deletes just the
    // one in `page`. The services hold pointers to members and a lambda over `this`, so the
    // fixture must stay where it is.
    ShortcutsSettingsView *open()
    {
        ShortcutsSettingsView::Services services;
        services.shortcuts = &shortcuts;
        services.canRemoveShortcut = [this](const QUuid &id) { return !shortcuts.removing().contains(id); };
        services.hotKeys = &hotKeys;
        services.clipboardTyping = &typing;
        services.lifetime = lifetime.token();
        page = new ShortcutsSettingsView(services);
        page->resize(560, 640);
        page->show();
        return page;
    }
    bool onScreen() const { return page && page->windowHandle() && page->windowHandle()->isExposed(); }

    // Each member uses those above it: the preferences file lies in the folder, the registry takes
    // the preferences, and the library copies `loads` when it is built, so `loads` must exist by
    // then.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    PretendGrabber *grabber = new PretendGrabber;
    // The registry takes ownership of the grabber. The plain pointer stays behind so that a scene
    // can fill `taken`.
    GlobalHotKeyRegistry hotKeys{defaults, std::unique_ptr<HotKeyGrabber>(grabber)};
    ClipboardTypingShortcut typing{defaults, hotKeys};
    std::shared_ptr<PageLoads> loads = std::make_shared<PageLoads>();
    SnippetLibrary library{nullptr, std::bind_front(&loadPageSnippets, loads)};
    SnippetShortcuts shortcuts{&library, nullptr, &hotKeys};
    CancellationSource lifetime;
    ShortcutsSettingsView *page = nullptr;
};

} // namespace

bool captureShortcutsPageStates(const std::function<QString(const char *)> &file)
{
    using Action = SnippetShortcut::Action;
    // Each is a single bit, so they combine with `|`: control | option is 4096 + 2048 = 6144.
    constexpr qint64 command = 256, shift = 512, option = 2048, control = 4096;
    bool saved = true;

    {
        // Loading, then nothing with a shortcut.
        ShortcutsPageFixture fixture;
        // Set before open(), so a load cannot finish before the first picture is taken.
        fixture.loads->hold = true;
        ShortcutsSettingsView *page = fixture.open();
        saved &= waitForPage([&] { return fixture.onScreen(); }) && savePage(page, file("settings-shortcuts-loading"));
        // The load now ends with no snippets, which turns the list from loading to empty.
        fixture.loads->hold = false;
        saved &= waitForPage([&] { return page->listState() == ShortcutsSettingsView::ListState::empty; }) &&
                 savePage(page, file("settings-shortcuts-empty"));
    }
    {
        // The load fails.
        ShortcutsPageFixture fixture;
        fixture.loads->fail = true;
        ShortcutsSettingsView *page = fixture.open();
        saved &= waitForPage([&] { return fixture.onScreen() && !page->errorLine()->isHidden(); }) &&
                 savePage(page, file("settings-shortcuts-load-error"));
    }
    {
        // Rows: a secure snippet, a long title, one whose combination another program holds, one
        // hovered, one being removed; then the confirmation, and a restore refused.
        ShortcutsPageFixture fixture;
        // One snippet below gets this same combination. That conflict is what makes the restore at
        // the end fail.
        const HotKeyCombination toggle = *GlobalShortcutNames::toggleClipboard().defaultCombination;
        const SnippetRecord taken = pageSnippet(QStringLiteral("Meeting link"), 46, control | option, Action::copy);
        fixture.loads->snippets = {
            pageSnippet(QStringLiteral("Email signature"), 1, control | option, Action::copy),
            pageSnippet(QStringLiteral("Server password"), 35, control | option | shift, Action::typeText, true),
            pageSnippet(QStringLiteral("A remarkably long snippet title that goes on about the weekly status "
                                       "report\nand keeps going on a second line that never shows"),
                        15, command | option, Action::copy),
            taken,
            pageSnippet(QStringLiteral("Holds the clipboard default"), toggle.keyCode, toggle.modifiers, Action::copy),
            pageSnippet(QStringLiteral("Being removed"), 11, control | option, Action::copy),
        };
        // The same key and modifiers as the "Meeting link" snippet. It must be in place before
        // sync(), since the grabber answers as soon as it is asked.
        fixture.grabber->taken.insert(HotKeyCombination::make(46, control | option));
        ShortcutsSettingsView *page = fixture.open();
        saved &= waitForPage([&] { return fixture.onScreen() && page->rows().size() == 6; });
        fixture.shortcuts.setStarted(true);
        fixture.shortcuts.sync();
        // The last snippet of the list is the one titled "Being removed".
        const QUuid removing = fixture.loads->snippets.last().id();
        page->removeShortcut(removing);
        SnippetShortcutSettingsRow *hovered = page->rows().first();
        // The hover is sent as an event, so the picture does not depend on where the pointer is.
        QEnterEvent enter(QPointF(10, 10), hovered->mapTo(page, QPointF(10, 10)),
                          hovered->mapToGlobal(QPointF(10, 10)));
        QCoreApplication::sendEvent(hovered, &enter);
        saved &= waitForPage([&] {
                     return page->row(taken.id()) && page->row(taken.id())->isTaken() && page->row(removing) &&
                            page->row(removing)->isRemoving() && hovered->areButtonsShown();
                 }) &&
                 savePage(page, file("settings-shortcuts-rows"));
        // Ends the hover, so the row's buttons do not stay shown in the later picture of the page.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(hovered, &leave);

        SnippetShortcutSettingsRow *row = page->rows().first();
        row->confirmRemove();
        saved &= waitForPage([&] { return row->removeConfirmation() && row->removeConfirmation()->isVisible(); }) &&
                 savePage(row->removeConfirmation(), file("settings-shortcuts-confirmation"));
        // Rejected, so the snippet keeps its shortcut and the dialog is closed before the page is
        // used again.
        if (row->removeConfirmation())
            row->removeConfirmation()->reject();

        // Refused while "Holds the clipboard default" has the combination that the restore needs.
        page->restoreDefaults();
        saved &= waitForPage([&] { return page->resetError().has_value() && !page->resetErrorLabel()->isHidden(); }) &&
                 savePage(page, file("settings-shortcuts-restore-refused"));
        fixture.shortcuts.stop();
    }
    return saved;
}

} // namespace lumetra
