#include "EditorWindowStates.h"

#include "EditorModelProbe.h"
#include "ScreenshotFixtures.h"
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/editor/ClipboardEditorListColumn.h"
#include "app/editor/ClipboardEditorListModel.h"
#include "app/editor/ClipboardEditorListView.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/editor/ClipboardEditorWindow.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardHistory.h"
#include "platform/settings/UserDefaults.h"
#include "support/ItemActions.h"

#include <QMenu>
#include <QTemporaryDir>
#include <thread>

namespace lumetra {

namespace {

using screenshots::drawnIcon;
using screenshots::historyOptions;
using screenshots::sampleID;
using screenshots::saved;
using screenshots::shownUntil;
using screenshots::SteppingClock;

QCoro::Task<std::optional<ItemAccess>> unlockEditorAtOnce(std::shared_ptr<ClipboardHistory> history, QUuid id,
                                                          ClipboardDataSource source,
                                                          std::shared_ptr<ItemAuthenticationRequest>, CancellationToken)
{
    co_return ItemAccess(history->store(), id, source);
}

// A store with a few history items and snippets, and the editor model over it.
struct EditorStore {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    std::shared_ptr<ClipboardHistory> history;
    CancellationSource lifetime;
    SourceAppIcons icons;
    std::unique_ptr<test::ItemActions> actions;
    std::unique_ptr<ClipboardEditorModel> model;

    EditorStore(WorkerPools &pools, AppTelemetry &telemetry) : icons(pools, lifetime.token(), &drawnIcon)
    {
        ClipboardHistory::Options options = historyOptions(folder);
        options.authenticateItem = [](std::stop_token) {};
        options.clock = std::make_shared<SteppingClock>();
        history =
            ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory, options);
        // The store refuses the GUI thread.
        std::thread filler([history = history] {
            history->prepare(std::chrono::nanoseconds::zero());
            int added = 0;
            const auto add = [&](const QString &text, std::optional<QString> app, bool secure = false) {
                history->addHistoryEntry(sampleID(++added), {ClipboardItem::fromText(text)}, app, secure);
            };
            add(QStringLiteral("Meeting moved to Thursday, 10:30 in room B"), QStringLiteral("org.gnome.TextEditor"));
            add(QStringLiteral("https://www.debian.org/releases/bookworm/"), QStringLiteral("firefox-esr"));
            add(QStringLiteral("correct horse battery staple"), std::nullopt, true);
            add(QStringLiteral("Thanks for the quick reply! I'll send the draft tomorrow."),
                QStringLiteral("org.gnome.TextEditor"));
            const auto snippet = [&](const QString &name, const QString &text, bool secure,
                                     std::optional<SnippetShortcut> shortcut) {
                history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(text)}, std::nullopt, secure,
                                     SnippetShortcutUpdate::set(shortcut));
            };
            snippet(QStringLiteral("Reply: thanks"), QStringLiteral("Thanks, received with gratitude!\nAlex"), false,
                    SnippetShortcut{17, SnippetShortcut::commandModifier | SnippetShortcut::shiftModifier,
                                    SnippetShortcut::Action::copy});
            snippet(QStringLiteral("Release checklist"), QStringLiteral("1. Tag\n2. Build\n3. Publish"), false,
                    SnippetShortcut{15, SnippetShortcut::controlModifier | SnippetShortcut::optionModifier,
                                    SnippetShortcut::Action::typeText});
            snippet(QStringLiteral("Server password"), QStringLiteral("hunter2"), true, std::nullopt);
            snippet(QStringLiteral("Signature"), QStringLiteral("Alex Doe · Lumetra"), false, std::nullopt);
        });
        filler.join();
        actions =
            std::make_unique<test::ItemActions>(history, SnippetLibrary::loadSnippetItems(history, pools.data),
                                                std::bind_front(&unlockEditorAtOnce, history),
                                                ItemUnlockSession::loadAccessDetails(pools.data), pools, telemetry);
        model = std::make_unique<ClipboardEditorModel>(actions->handler, history, actions->library, actions->session,
                                                       pools, telemetry);
    }
};

bool editorIdle(const ClipboardEditorModel &model)
{
    return model.selectionPhase() == ClipboardEditorModel::SelectionPhase::idle &&
           model.commitPhase() == ClipboardEditorModel::CommitPhase::idle;
}

} // namespace

bool captureEditorWindowStates(WorkerPools &pools, AppTelemetry &telemetry,
                               const std::function<QString(const char *)> &file)
{
    bool allSaved = true;
    // One state: a fresh store and window, brought to the state by `arrange` once the rows loaded.
    const auto state = [&](const char *name, const std::function<void(ClipboardEditorModel &)> &arrange,
                           const std::function<bool(ClipboardEditorWindow &)> &ready) {
        EditorStore store(pools, telemetry);
        ClipboardEditorWindow window(*store.model, {&store.icons, store.lifetime.token()});
        // Loaded once the first row is open, so that the arrangement is not undone by that opening.
        const bool loaded = shownUntil(&window, [&] {
            return window.listColumn()->listModel()->rowCount() > 0 && editorIdle(*store.model) && store.model->draft();
        });
        arrange(*store.model);
        const bool shown = shownUntil(&window, [&] { return editorIdle(*store.model) && ready(window); });
        if (!loaded || !shown)
            std::fprintf(stderr, "the editor state %s did not come up in time\n", name);
        allSaved &= loaded && shown && saved(&window, file(name));
        window.close();
    };
    const auto rowsShown = [](int count) {
        return [count](ClipboardEditorWindow &window) {
            window.listColumn()->sync();
            return window.listColumn()->listModel()->rowCount() == count;
        };
    };
    const auto overlayShown = [](ClipboardEditorListColumn::Overlay overlay) {
        return [overlay](ClipboardEditorWindow &window) {
            window.listColumn()->sync();
            return window.listColumn()->overlay() == overlay;
        };
    };
    using Overlay = ClipboardEditorListColumn::Overlay;

    state(
        "editor-history", [](ClipboardEditorModel &model) { model.selectCollection(ClipboardDataSource::history); },
        rowsShown(4));
    state(
        "editor-snippets", [](ClipboardEditorModel &model) { model.perform(ClipboardEditorAction::newSnippet()); },
        rowsShown(5));
    state(
        "editor-no-results",
        [](ClipboardEditorModel &model) {
            model.selectCollection(ClipboardDataSource::history);
            model.setQuery(QStringLiteral("quarterly figures"));
        },
        overlayShown(Overlay::noResults));
    state(
        "editor-no-matching-snippets",
        [](ClipboardEditorModel &model) {
            model.setQuery(QStringLiteral("Reply"));
            model.setShowsOnlyProtectedSnippets(true);
        },
        overlayShown(Overlay::noMatchingSnippets));
    // Loading: captured in the same turn, before the window's own reload ends the loading state.
    {
        EditorStore store(pools, telemetry);
        ClipboardEditorWindow window(*store.model, {&store.icons, store.lifetime.token()});
        store.model->selectCollection(ClipboardDataSource::history);
        store.model->setQuery(QStringLiteral("nothing like this"));
        const bool loaded = shownUntil(&window, [&] {
            window.listColumn()->sync();
            return window.listColumn()->overlay() == Overlay::noResults && editorIdle(*store.model);
        });
        // The search field's clear button has faded in before the state is set: the picture is
        // taken without turning the event loop again.
        screenshots::waitForAnimations(&window);
        ClipboardEditorModelProbe::setLoading(*store.model, true);
        window.listColumn()->sync();
        allSaved &=
            loaded && window.listColumn()->overlay() == Overlay::loading && saved(&window, file("editor-loading"));
        window.close();
    }

    // The menu of a right click inside a selection of three rows.
    {
        EditorStore store(pools, telemetry);
        ClipboardEditorWindow window(*store.model, {&store.icons, store.lifetime.token()});
        const bool loaded = shownUntil(&window, [&] {
            return window.listColumn()->listModel()->rowCount() == 4 && editorIdle(*store.model) &&
                   store.model->draft();
        });
        if (!loaded)
            std::fprintf(stderr, "the editor's rows did not come up in time (%d shown)\n",
                         window.listColumn()->listModel()->rowCount());
        QSet<QUuid> three;
        for (int row = 0; row < 3; ++row)
            three.insert(window.listColumn()->listModel()->item(row).id);
        QMenu *menu = window.listColumn()->makeContextMenu(three, nullptr);
        allSaved &= loaded && menu && shownUntil(menu, {}) && saved(menu, file("editor-several-rows-menu"));
        delete menu;
        window.close();
    }
    return allSaved;
}

} // namespace lumetra
