/*
 * Stands a real editor model on a temporary history and puts steps under the test's control where
 * the model loads snippets, loads history rows or unlocks an entry. The loads and prompts members
 * record these calls as they start. Snippet loads and unlocks are bound while the actions are
 * built; the history loader is swapped through the probe once the model exists. The helpers write
 * to the store off the GUI thread, then drive the model and wait until it is idle.
 */
#include "support/EditorModelRig.h"

#include "app/access/SnippetLibrary.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/ClipboardEditorModelProbe.h"
#include "support/EntryFixtures.h"
#include "support/OffGuiThread.h"

#include <QTest>
#include <QTextCursor>

namespace lumetra::test {

// The last initializer reads the loader out of the finished model, so m_ownHistoryLoad has to be
// declared after model. The bound functions hold this pointer, so the rig must not move.
EditorModelRig::EditorModelRig(WorkerPools &pools, ClipboardStorage storage)
    : m_pools(pools), m_temporary(storage,
                                  [prompts = m_ownPrompts, refuse = m_refusePrompt](std::stop_token) {
                                      // Counted before the refusal is looked at, so refused
                                      // prompts count too.
                                      ++*prompts;
                                      if (*refuse)
                                          throw ItemAuthenticationError(ItemAuthenticationError::Case::failed);
                                  }),
      m_defaults(m_folder.filePath(QStringLiteral("settings.json"))), telemetry(m_defaults, backend),
      actions(m_temporary.history(), std::bind_front(&EditorModelRig::loadSnippets, this),
              std::bind_front(&EditorModelRig::unlock, this), ItemUnlockSession::loadAccessDetails(pools.data), pools,
              telemetry),
      model(handler, m_temporary.history(), actions.library, actions.session, pools, telemetry),
      m_ownHistoryLoad(ClipboardEditorModelProbe::loadHistoryItems(model))
{
    // The model's own loader was saved in the initializers above. Saved after this swap, it would
    // be loadHistory itself, which would then call itself without end.
    ClipboardEditorModelProbe::setLoadHistoryItems(model, std::bind_front(&EditorModelRig::loadHistory, this));
    actions.session.beginPresentation(ItemUnlockSession::Presentation::editor);
}

EditorModelRig::~EditorModelRig() = default;

std::int64_t EditorModelRig::snippetRevision() const
{
    return history()->changes().revision.snippets;
}

ClipboardRecord EditorModelRig::saveEntry(const QList<ClipboardItem> &items, bool secure)
{
    return offGuiThread([&] { return history()->store()->history().saveHistoryEntry(newEntry(items, secure)); }).record;
}

ClipboardRecord EditorModelRig::saveText(const QString &text, bool secure)
{
    return saveEntry({ClipboardItem::fromText(text)}, secure);
}

SnippetRecord EditorModelRig::saveSnippet(const QString &name, const QList<ClipboardItem> &items, bool secure,
                                          std::optional<SnippetShortcut> shortcut)
{
    return offGuiThread([&] {
        return history()->saveSnippet(std::nullopt, name, items, std::nullopt, secure,
                                      SnippetShortcutUpdate::set(shortcut));
    });
}

SnippetRecord EditorModelRig::saveSnippet(const QString &name, bool secure, std::optional<SnippetShortcut> shortcut)
{
    return saveSnippet(name, {ClipboardItem::fromText(name + QStringLiteral(" text"))}, secure, shortcut);
}

QList<SnippetRecord> EditorModelRig::saveSnippets(const QString &names)
{
    QList<SnippetRecord> saved;
    // Each character becomes a snippet of its own: "abc" saves "a", "b" and "c" in that order,
    // with the texts "a text", "b text" and "c text".
    for (const QChar name : names)
        saved.append(saveSnippet(QString(name)));
    return saved;
}

QStringList EditorModelRig::storedOrder() const
{
    // Titles in the order the history returns them, so a reordering can be checked apart from the
    // rows the model shows.
    QStringList titles;
    for (const SnippetRecord &snippet : m_temporary.snippets())
        titles.append(snippet.title());
    return titles;
}

std::optional<ClipboardEntryDetails> EditorModelRig::stored(const QUuid &id, ClipboardDataSource source) const
{
    return offGuiThread([&] { return history()->details(id, source); });
}

void EditorModelRig::load()
{
    await(model.reloadItems(true, {}));
}

void EditorModelRig::loadScripted()
{
    // The task is kept and not awaited yet, because it cannot finish before its history call is
    // answered. The test must have set scriptHistory and made no scripted call before, as exactly
    // one call is expected and number 0 is answered, with no rows.
    QCoro::Task<> loading = model.reloadItems(true, {});
    QTRY_COMPARE(historyCalls.count(), 1);
    historyCalls.succeed(0, {});
    await(std::move(loading));
}

void EditorModelRig::settle()
{
    // Passes at once when the phase is already idle, so the work to wait for must have been
    // started before.
    QTRY_COMPARE(model.selectionPhase(), ClipboardEditorModel::SelectionPhase::idle);
}

void EditorModelRig::apply(const ClipboardEditorDestination &destination)
{
    model.apply(destination);
    settle();
}

ClipboardEditorListItem EditorModelRig::row(const QUuid &id) const
{
    for (const ClipboardEditorListItem &item : model.listItems()) {
        if (item.id == id)
            return item;
    }
    // An id that is not listed gives a default row and no failure, so callers that need the row
    // should check its id.
    return {};
}

bool EditorModelRig::save()
{
    return await(model.commit(ClipboardEditorCommitAction::save()));
}

void EditorModelRig::type(const QString &text)
{
    // Needs an open draft with a text model and at least one buffer. The edit goes through the
    // document of the first buffer, at its end, so the model learns of it the way it learns of
    // typing.
    QTextCursor cursor(model.draft()->textModel()->buffers().front()->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void EditorModelRig::breakStore()
{
    test::breakStore(history());
}

QCoro::Task<QList<ClipboardListItem>> EditorModelRig::loadSnippets(CancellationToken token)
{
    loads.append(QStringLiteral("snippets"));
    QList<ClipboardListItem> rows =
        co_await SnippetLibrary::loadSnippetItems(history(), m_pools.data)(std::move(token));
    // The snippet stays in the store and only the library misses it, which lets a test have the
    // two disagree.
    rows.removeIf([this](const ClipboardListItem &row) { return hiddenFromLibrary.contains(row.itemRecord.id()); });
    co_return rows;
}

QCoro::Task<QList<ClipboardListItem>> EditorModelRig::loadHistory(QString query, CancellationToken token)
{
    // The query is part of the entry, so a search for "abc" is logged as "history abc", before any
    // rows are there.
    loads.append(QStringLiteral("history ") + query);
    if (scriptHistory) {
        // Waits until the test answers this call through historyCalls. The token is not passed on,
        // so a cancelled load still waits for its answer.
        QList<ClipboardListItem> rows = co_await historyCalls.call(query);
        co_return rows;
    }
    QList<ClipboardListItem> rows = co_await m_ownHistoryLoad(query, token);
    co_return rows;
}

QCoro::Task<std::optional<ItemAccess>> EditorModelRig::unlock(QUuid id, ClipboardDataSource source,
                                                              std::shared_ptr<ItemAuthenticationRequest>,
                                                              CancellationToken token)
{
    // The order matters: a prompt is counted even while it is held at the gate, and the failure
    // and the token are read only after the gate, so a test can set either during the wait. When
    // both are set, the failure wins over the cancellation.
    ++prompts;
    co_await passGate(gate);
    if (unlockFailure)
        std::rethrow_exception(unlockFailure);
    if (token.isCancelled())
        throw OperationCancelled();
    co_return ItemAccess(history()->store(), id, source);
}

} // namespace lumetra::test
