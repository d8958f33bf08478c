/*
 * Fills the store through the history and then compares two views of it: storedSnippetNames()
 * reads the store, while visibleNames() and visibleRow() read the model. Saving makes no call to
 * the model, so load() comes between a save and a look at the rows.
 */
#include "support/EditorWindowRig.h"

#include "support/AwaitTask.h"
#include "support/FakeTelemetry.h"
#include "support/OffGuiThread.h"

namespace lumetra::test {

namespace {

// Grants access at once unless the request is already cancelled. It needs nothing from the rig:
// the history is bound by shared pointer and kept by the coroutine itself.
QCoro::Task<std::optional<ItemAccess>> unlockWithoutPrompt(std::shared_ptr<ClipboardHistory> history, QUuid id,
                                                           ClipboardDataSource source,
                                                           std::shared_ptr<ItemAuthenticationRequest>,
                                                           CancellationToken token)
{
    if (token.isCancelled())
        throw OperationCancelled();
    co_return ItemAccess(history->store(), id, source);
}

} // namespace

EditorWindowRig::EditorWindowRig(WorkerPools &pools, ClipboardStorage storage)
    : m_temporary(storage, [](std::stop_token) {}), m_defaults(m_folder.filePath(QStringLiteral("settings.json"))),
      m_telemetry(m_defaults, std::make_shared<FakeTelemetryBackend>()),
      actions(m_temporary.history(), SnippetLibrary::loadSnippetItems(m_temporary.history(), pools.data),
              std::bind_front(&unlockWithoutPrompt, m_temporary.history()),
              ItemUnlockSession::loadAccessDetails(pools.data), pools, m_telemetry),
      model(handler, m_temporary.history(), actions.library, actions.session, pools, m_telemetry)
{
    actions.session.beginPresentation(ItemUnlockSession::Presentation::editor);
}

SnippetRecord EditorWindowRig::saveSnippet(const QString &name, std::optional<SnippetShortcut> shortcut, bool secure)
{
    return offGuiThread([&] {
        return history()->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name + QStringLiteral(" text"))},
                                      std::nullopt, secure, SnippetShortcutUpdate::set(shortcut));
    });
}

// Each save ends before the next begins, so "abc" stores a, b and c one after the other and the
// returned records follow the same order. An empty string stores nothing.
QList<SnippetRecord> EditorWindowRig::saveSnippets(const QString &names)
{
    QList<SnippetRecord> saved;
    for (const QChar name : names)
        saved.append(saveSnippet(QString(name)));
    return saved;
}

ClipboardRecord EditorWindowRig::saveText(const QString &text, bool secure)
{
    return offGuiThread([&] {
        return history()->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText(text)}, std::nullopt, secure);
    });
}

QStringList EditorWindowRig::storedSnippetNames() const
{
    QStringList names;
    for (const SnippetRecord &snippet : m_temporary.snippets())
        names.append(snippet.title());
    return names;
}

// Returns when the reload has ended; it does not wait for the model's selection to settle, so a
// test that depends on the selection waits for that itself.
void EditorWindowRig::load()
{
    await(model.reloadItems(true, {}));
}

QStringList EditorWindowRig::visibleNames() const
{
    QStringList names;
    for (const ClipboardEditorListItem &row : model.visibleItems())
        names.append(row.name);
    return names;
}

// Takes the first match, so names should be unique within a test.
ClipboardEditorListItem EditorWindowRig::visibleRow(const QString &name) const
{
    for (const ClipboardEditorListItem &row : model.visibleItems()) {
        if (row.name == name)
            return row;
    }
    return {};
}

} // namespace lumetra::test
