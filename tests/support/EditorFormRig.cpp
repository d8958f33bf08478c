/*
 * Joins a real editor model to a temporary history and gives tests short ways to fill, load and
 * open it. Store calls run through offGuiThread, while the model's tasks are awaited on the GUI
 * thread. The snippet library loads through loadSnippets, which counts and can hold each load, and
 * the session unlocks through unlockEntry, which asks nobody. The constructor begins the editor
 * presentation, so the session is ready for unlock from the start.
 */
#include "support/EditorFormRig.h"

#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStore.h"
#include "platform/richtext/RichText.h"
#include "platform/support/Errors.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/AwaitTask.h"
#include "support/EntryFixtures.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/FakeTelemetry.h"
#include "support/OffGuiThread.h"

#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace lumetra::test {

// Members are built in the order of their declaration: the history, settings and telemetry come
// before the actions that use them, and the model comes after all of these. The gate and the
// counter also precede the actions, whose bound functions use them. Those functions hold this
// pointer, so the rig must stay at one address. The history's own prompt does nothing and so never
// refuses.
EditorFormRig::EditorFormRig(WorkerPools &workerPools, ClipboardStorage storage)
    : pools(workerPools), temporary(storage, [](std::stop_token) {}),
      defaults(folder.filePath(QStringLiteral("settings.json"))),
      telemetry(defaults, std::make_shared<FakeTelemetryBackend>()),
      actions(temporary.history(), std::bind_front(&EditorFormRig::loadSnippets, this),
              std::bind_front(&EditorFormRig::unlockEntry, this), ItemUnlockSession::loadAccessDetails(pools.data),
              pools, telemetry),
      hotKeys(defaults, std::make_unique<FakeHotKeyGrabber>()),
      shortcuts(&actions.library, temporary.history(), &hotKeys, &pools.data),
      model(handler, temporary.history(), actions.library, actions.session, pools, telemetry, &shortcuts)
{
    actions.session.beginPresentation(ItemUnlockSession::Presentation::editor);
}

EditorFormRig::~EditorFormRig()
{
    // A load still held at the gate goes on from here, while the members it uses exist; they are
    // destroyed only after this body.
    if (libraryGate && !libraryGate->isOpen())
        libraryGate->open();
}

ClipboardRecord EditorFormRig::saveEntry(const QList<ClipboardItem> &items, bool secure)
{
    return offGuiThread([&] { return history()->store()->history().saveHistoryEntry(newEntry(items, secure)); }).record;
}

SnippetRecord EditorFormRig::saveSnippet(const QString &name, const QList<ClipboardItem> &items, bool secure)
{
    return offGuiThread([&] {
        return history()->saveSnippet(std::nullopt, name, items, std::nullopt, secure,
                                      SnippetShortcutUpdate::set(std::nullopt));
    });
}

SnippetRecord EditorFormRig::saveSnippet(const QString &name, bool secure)
{
    // The name "A" gives a snippet with the text "A text".
    return saveSnippet(name, {textItem(name + QStringLiteral(" text"))}, secure);
}

std::optional<ClipboardEntryDetails> EditorFormRig::stored(const QUuid &id, ClipboardDataSource source) const
{
    // Asks the history rather than the model, so a test sees what was really written.
    return offGuiThread([&] { return history()->details(id, source); });
}

void EditorFormRig::load()
{
    await(model.reloadItems(true, {}));
}

void EditorFormRig::open(const ClipboardEditorDestination &destination)
{
    model.apply(destination);
    // apply returns before the content is open, and the idle phase marks the end. On a timeout the
    // macro records the failure and leaves only this function, so the test itself goes on.
    QTRY_COMPARE(model.selectionPhase(), ClipboardEditorModel::SelectionPhase::idle);
}

void EditorFormRig::unlock(const QUuid &id, ClipboardDataSource source)
{
    // Ends in unlockEntry below through the session, with no request and a token that nobody
    // cancels.
    await(session().authenticate(id, source, nullptr, {}));
}

ClipboardItem EditorFormRig::boldItem(const QString &text)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(text, bold);
    const QByteArray rtf = richtext::writeDocument(document, richtext::DocumentType::rtf);
    return ClipboardItem(
        {ClipboardRepresentation(kRtfType, rtf), ClipboardRepresentation(kPlainTextType, text.toUtf8())}, false);
}

ClipboardItem EditorFormRig::textItem(const QString &text)
{
    return ClipboardItem::fromText(text);
}

QCoro::Task<QList<ClipboardListItem>> EditorFormRig::loadSnippets(CancellationToken token)
{
    // Counted before the gate, so a test can see that a load has arrived while it is still held.
    // The token is handed on only after the gate, so a cancellation does not end the wait.
    ++libraryLoads;
    co_await passGate(libraryGate.get());
    QList<ClipboardListItem> rows = co_await SnippetLibrary::loadSnippetItems(history(), pools.data)(std::move(token));
    co_return rows;
}

QCoro::Task<std::optional<ItemAccess>> EditorFormRig::unlockEntry(QUuid id, ClipboardDataSource source,
                                                                  std::shared_ptr<ItemAuthenticationRequest>,
                                                                  CancellationToken token)
{
    // Access is granted in every case but this one.
    if (token.isCancelled())
        throw OperationCancelled();
    co_return ItemAccess(history()->store(), id, source);
}

} // namespace lumetra::test
