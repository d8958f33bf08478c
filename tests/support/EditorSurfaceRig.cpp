/*
 * Keeps writing and showing apart: the save methods put entries into the store off the GUI thread
 * and return the stored record without calling the model. A test therefore saves first, then calls
 * load() to bring the entries into the model's rows, and looks them up with row(). Both load() and
 * apply() end in settle(), so assertions after them see the outcome of the selection and not a
 * step on the way.
 */
#include "support/EditorSurfaceRig.h"

#include "app/items/ClipboardListItem.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/EntryFixtures.h"
#include "support/FakeTelemetry.h"
#include "support/OffGuiThread.h"
#include "support/RichTextFixtures.h"

#include <QTest>

namespace lumetra::test {

namespace {

QCoro::Task<QList<ClipboardListItem>> loadSurfaceSnippets(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                          CancellationToken token)
{
    // The loader takes its own reference to the history, so the store stays alive while a worker
    // reads it.
    const auto load = [history](std::stop_token stop) {
        return ClipboardListItem::loadItems(QString(), *history, ClipboardDataSource::snippets, stop);
    };
    QList<ClipboardListItem> rows = co_await runBlocking(*pool, token, load);
    co_return rows;
}

} // namespace

// Members are built in declaration order: the folder must exist before the settings path is taken
// from it, and `actions` before the model that refers to its parts. The unlock callback holds a
// plain `this`, so the rig has to outlive every unlock it started.
EditorSurfaceRig::EditorSurfaceRig(WorkerPools &pools)
    : m_temporary(ClipboardStorage::inMemory, [](std::stop_token) {}),
      m_defaults(m_folder.filePath(QStringLiteral("settings.json"))),
      m_telemetry(m_defaults, std::make_shared<FakeTelemetryBackend>()),
      actions(m_temporary.history(), std::bind_front(&loadSurfaceSnippets, m_temporary.history(), &pools.data),
              std::bind_front(&EditorSurfaceRig::unlock, this), ItemUnlockSession::loadAccessDetails(pools.data), pools,
              m_telemetry),
      model(handler, m_temporary.history(), actions.library, actions.session, pools, m_telemetry)
{
    actions.session.beginPresentation(ItemUnlockSession::Presentation::editor);
    window.resize(960, 700);
}

EditorSurfaceRig::~EditorSurfaceRig() = default;

ClipboardRecord EditorSurfaceRig::saveText(const QString &text, bool secure)
{
    return saveItems({ClipboardItem::fromText(text)}, secure);
}

ClipboardRecord EditorSurfaceRig::saveItems(const QList<ClipboardItem> &items, bool secure, ClipboardPreviewKind kind)
{
    return offGuiThread([&] { return history()->store()->history().saveHistoryEntry(newEntry(items, secure, kind)); })
        .record;
}

ClipboardRecord EditorSurfaceRig::saveRichText(const QString &text, bool secure)
{
    return saveItems({richTextItem(text)}, secure, ClipboardPreviewKind::rtf);
}

SnippetRecord EditorSurfaceRig::saveSnippet(const QString &name, bool secure, std::optional<SnippetShortcut> shortcut)
{
    const QList<ClipboardItem> items{ClipboardItem::fromText(name + QStringLiteral(" text"))};
    return offGuiThread([&] {
        return history()->saveSnippet(std::nullopt, name, items, std::nullopt, secure,
                                      SnippetShortcutUpdate::set(shortcut));
    });
}

void EditorSurfaceRig::load()
{
    await(model.reloadItems(true, {}));
    settle();
}

// Runs the event loop until the phase is idle. When that takes longer than QTest's timeout, the
// test is marked as failed. A phase that is already idle passes at once.
void EditorSurfaceRig::settle()
{
    QTRY_COMPARE(model.selectionPhase(), ClipboardEditorModel::SelectionPhase::idle);
}

void EditorSurfaceRig::apply(const ClipboardEditorDestination &destination)
{
    model.apply(destination);
    settle();
}

std::optional<ClipboardEditorListItem> EditorSurfaceRig::row(const QUuid &id) const
{
    for (const ClipboardEditorListItem &item : model.listItems()) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

// The prompt is counted before the gate, so a test can see it while the unlock still waits.
// Failure and cancellation are looked at only afterwards, which lets a test set either one during
// the wait; with both present, `unlockFailure` wins.
QCoro::Task<std::optional<ItemAccess>> EditorSurfaceRig::unlock(QUuid id, ClipboardDataSource source,
                                                                std::shared_ptr<ItemAuthenticationRequest>,
                                                                CancellationToken token)
{
    ++prompts;
    co_await passGate(gate);
    if (unlockFailure)
        std::rethrow_exception(unlockFailure);
    if (token.isCancelled())
        throw OperationCancelled();
    co_return ItemAccess(history()->store(), id, source);
}

} // namespace lumetra::test
