#pragma once
// The editor model at work over a temporary store, for the tests of its loading, opening and
// saving. The library reads the store's snippets (less those in `hiddenFromLibrary`: stored meanwhile,
// not seen yet); the history rows come through the model's own loader unless the test scripts them
// (`scriptHistory`, answered through `historyCalls`); every load is written down in order
// ("snippets", "history <query>"). Unlocks stand for the user's prompt: each one is counted in
// `prompts`, waits at `gate` when one is set and fails with `unlockFailure` when one is set. The
// store's own prompt (a secure item read or written) is counted apart and refused on demand.
// Telemetry writes down its events in `backend` once the test starts it. GUI thread only.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "support/CoroutineGate.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/ScriptedCalls.h"
#include "support/TemporaryHistory.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

struct WorkerPools;

namespace test {

class EditorModelRig {
    WorkerPools &m_pools;
    QTemporaryDir m_folder;
    std::shared_ptr<std::atomic<int>> m_ownPrompts = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> m_refusePrompt = std::make_shared<std::atomic<bool>>(false);
    TemporaryHistory m_temporary;
    UserDefaults m_defaults;

public:
    explicit EditorModelRig(WorkerPools &pools, ClipboardStorage storage = ClipboardStorage::inMemory);
    ~EditorModelRig();
    EditorModelRig(const EditorModelRig &) = delete;
    EditorModelRig &operator=(const EditorModelRig &) = delete;

    std::shared_ptr<FakeTelemetryBackend> backend = std::make_shared<FakeTelemetryBackend>();
    AppTelemetry telemetry;
    QSet<QUuid> hiddenFromLibrary;
    QStringList loads;
    bool scriptHistory = false;
    ScriptedCalls<QList<ClipboardListItem>> historyCalls;
    int prompts = 0;
    CoroutineGate *gate = nullptr;
    std::exception_ptr unlockFailure;
    ItemActions actions;
    ItemActionHandler &handler = actions.handler;
    ClipboardEditorModel model;

    const std::shared_ptr<ClipboardHistory> &history() const { return m_temporary.history(); }
    ItemUnlockSession &session() { return actions.session; }
    // How often the store asked for its own prompt; `refusePrompt(true)` makes it fail.
    int ownPrompts() const { return *m_ownPrompts; }
    void refusePrompt(bool refuse) { *m_refusePrompt = refuse; }
    std::int64_t snippetRevision() const;

    ClipboardRecord saveEntry(const QList<ClipboardItem> &items, bool secure = false);
    ClipboardRecord saveText(const QString &text, bool secure = false);
    SnippetRecord saveSnippet(const QString &name, const QList<ClipboardItem> &items, bool secure = false,
                              std::optional<SnippetShortcut> shortcut = std::nullopt);
    // A snippet whose text is its name and " text".
    SnippetRecord saveSnippet(const QString &name, bool secure = false,
                              std::optional<SnippetShortcut> shortcut = std::nullopt);
    // Stored snippets named by the letters of `names`, in order.
    QList<SnippetRecord> saveSnippets(const QString &names);
    // The stored snippets' titles in their stored order.
    QStringList storedOrder() const;
    std::optional<ClipboardEntryDetails> stored(const QUuid &id, ClipboardDataSource source) const;

    void load();
    // The first load, its scripted history rows empty.
    void loadScripted();
    // Waits until the selection task has ended.
    void settle();
    void apply(const ClipboardEditorDestination &destination);
    // The row of this identifier in the model's list; an empty row when there is none.
    ClipboardEditorListItem row(const QUuid &id) const;
    // Saves the draft; answers whether it was saved.
    bool save();
    // Types `text` at the end of the draft's first text.
    void type(const QString &text);
    // The store is gone under the history: every later read and write fails.
    void breakStore();

private:
    // The model's own loader of the history rows.
    std::function<QCoro::Task<QList<ClipboardListItem>>(QString, CancellationToken)> m_ownHistoryLoad;

    QCoro::Task<QList<ClipboardListItem>> loadSnippets(CancellationToken token);
    QCoro::Task<QList<ClipboardListItem>> loadHistory(QString query, CancellationToken token);
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid id, ClipboardDataSource source,
                                                  std::shared_ptr<ItemAuthenticationRequest> request,
                                                  CancellationToken token);
};

} // namespace test
} // namespace lumetra
