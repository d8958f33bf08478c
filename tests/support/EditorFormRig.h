#pragma once
// The editor's form and detail column over the real editor model: a store in a throwaway folder, a
// snippet library whose loads can be held at a gate (a save waits there before it writes), scripted
// unlocks, a hot-key registry over a fake grabber for the shortcut row, and the window's undo stack.
#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/model/ClipboardEntry.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "support/CoroutineGate.h"
#include "support/ItemActions.h"
#include "support/TemporaryHistory.h"

#include <QTemporaryDir>
#include <QUndoStack>
#include <memory>

namespace lumetra::test {

class EditorFormRig {
public:
    explicit EditorFormRig(WorkerPools &pools, ClipboardStorage storage = ClipboardStorage::inMemory);
    ~EditorFormRig();

    WorkerPools &pools;
    QTemporaryDir folder;
    TemporaryHistory temporary;
    UserDefaults defaults;
    AppTelemetry telemetry;
    // Library loads wait here while it is set and closed (holdLibraryLoads).
    std::unique_ptr<CoroutineGate> libraryGate;
    int libraryLoads = 0;
    ItemActions actions;
    ItemActionHandler &handler = actions.handler;
    GlobalHotKeyRegistry hotKeys;
    SnippetShortcuts shortcuts;
    ClipboardEditorModel model;
    QUndoStack undoStack;

    const std::shared_ptr<ClipboardHistory> &history() const { return temporary.history(); }
    ItemUnlockSession &session() { return actions.session; }

    ClipboardRecord saveEntry(const QList<ClipboardItem> &items, bool secure = false);
    SnippetRecord saveSnippet(const QString &name, const QList<ClipboardItem> &items, bool secure = false);
    SnippetRecord saveSnippet(const QString &name, bool secure = false);
    std::optional<ClipboardEntryDetails> stored(const QUuid &id, ClipboardDataSource source) const;
    // Loads the rows and the library.
    void load();
    // Applies `destination` and waits until its content is open.
    void open(const ClipboardEditorDestination &destination);
    // Library loads wait from now on until releaseLibraryLoads.
    void holdLibraryLoads() { libraryGate = std::make_unique<CoroutineGate>(); }
    void releaseLibraryLoads() { libraryGate->open(); }
    // Unlocks a secure entry in the session, as the panel would.
    void unlock(const QUuid &id, ClipboardDataSource source);

    // An item of rich text (RTF) with `text` in bold, and its plain text beside it.
    static ClipboardItem boldItem(const QString &text);
    static ClipboardItem textItem(const QString &text);

private:
    QCoro::Task<QList<ClipboardListItem>> loadSnippets(CancellationToken token);
    QCoro::Task<std::optional<ItemAccess>> unlockEntry(QUuid id, ClipboardDataSource source,
                                                       std::shared_ptr<ItemAuthenticationRequest>,
                                                       CancellationToken token);
};

} // namespace lumetra::test
