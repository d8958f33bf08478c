/*
 * Keeps the editor's observable state and derives from it what the window shows. The private
 * setters store a value first and signal afterwards, so a slot that reads the model back sees the
 * new state. Intents enter through perform, which stops a pending open and then hands the action
 * to one method. Rows are not stored: listItems builds them from the history rows or the library
 * snapshot with the open draft laid over its own row, and visibleItems filters that result through
 * matches, which shares a cache of folded texts across calls.
 */
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/editor/EditorHistoryRows.h"
#include "app/editor/TextContainment.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreviewProcessing.h"
#include "platform/support/LogCategories.h"
#include "platform/text/TextFolding.h"

#include <QMetaObject>
#include <QPointer>

namespace lumetra {

namespace {

// A registry for the conflict check and shortcut removal alone; never started.
SnippetShortcuts *unstartedShortcuts(SnippetLibrary *library, std::shared_ptr<ClipboardHistory> history,
                                     QObject *parent)
{
    // The caller's parent is passed on for ownership. The model passes itself, so a registry made
    // here lives as long as the model does.
    return new SnippetShortcuts(library, std::move(history), nullptr, nullptr, parent);
}

// The two flags are independent: a draft with several text buffers can offer both conversions at
// once.
struct ConversionFlags {
    bool toPlainText = false;
    bool toRichText = false;
};

// The stored item's answers, unless an open draft's content says otherwise.
ConversionFlags conversionFlags(const ClipboardListItem &item, const ClipboardEditorDraft *overlay)
{
    // A locked draft has no content loaded to judge by, so the stored item answers. An item
    // without list metadata cannot be reverted to rich text.
    if (!overlay || overlay->contentState() == ClipboardEditorDraft::ContentState::locked)
        return {item.canConvertToPlainText(), item.metadata ? item.metadata->canRevertToRichText : false};
    // An open draft whose content is only preserved, or that has no text model, offers neither
    // conversion, whatever the stored item would allow.
    if (overlay->contentState() == ClipboardEditorDraft::ContentState::preserved || !overlay->textModel())
        return {};
    ConversionFlags flags;
    // One buffer is enough to set a flag. With one rich buffer, one plain buffer that retains rich
    // text and one plain buffer without, both flags end up true.
    for (const std::unique_ptr<ClipboardTextBuffer> &buffer : overlay->textModel()->buffers()) {
        if (buffer->isRichText())
            flags.toPlainText = true;
        else if (buffer->retainedRichText())
            flags.toRichText = true;
    }
    return flags;
}

// The history rows for a search text, read on the data pool.
QCoro::Task<QList<ClipboardListItem>> loadEditorHistoryRows(std::shared_ptr<EditorHistoryRows> history,
                                                            WorkerPool *pool, QString query, CancellationToken token)
{
    // The lambda holds its own reference to the rows and a copy of the query, because it runs on a
    // pool thread. The stop token it receives lets the load end early.
    const auto load = [history, query](std::stop_token stop) { return history->load(query, stop); };
    QList<ClipboardListItem> rows = co_await runBlocking(*pool, token, load);
    co_return rows;
}

} // namespace

// The members are initialized in declaration order, and the history parameter is empty once
// m_history has taken it. The later initializers therefore read m_history and m_library, and both
// must stay declared before m_shortcuts and m_loadHistoryItems. The loader binds one shared
// EditorHistoryRows and the data pool, which leaves the search text and the token as arguments for
// each load.
ClipboardEditorModel::ClipboardEditorModel(ItemActionHandler &itemActions, std::shared_ptr<ClipboardHistory> history,
                                           SnippetLibrary &library, ItemUnlockSession &unlockSession,
                                           WorkerPools &pools, AppTelemetry &telemetry, SnippetShortcuts *shortcuts,
                                           QObject *parent)
    : QObject(parent), m_itemActions(&itemActions), m_history(std::move(history)), m_library(&library),
      m_unlockSession(&unlockSession), m_pools(pools), m_telemetry(telemetry),
      m_shortcuts(shortcuts ? shortcuts : unstartedShortcuts(m_library, m_history, this)),
      m_loadHistoryItems(
          std::bind_front(&loadEditorHistoryRows, std::make_shared<EditorHistoryRows>(m_history), &pools.data))
{}

ClipboardEditorModel::~ClipboardEditorModel() = default;

// ---- observed state ----

void ClipboardEditorModel::setHistoryItems(const QList<ClipboardListItem> &items)
{
    // Compared before the assignment, as afterwards the two would always be equal. The setters for
    // the selection, query and error follow the same order.
    const bool changed = m_historyItems != items;
    m_historyItems = items;
    if (changed)
        Q_EMIT historyItemsChanged();
}

void ClipboardEditorModel::setSource(ClipboardDataSource source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
}

void ClipboardEditorModel::setSelectedIDs(const QSet<QUuid> &ids)
{
    const bool changed = m_selectedIDs != ids;
    m_selectedIDs = ids;
    if (changed)
        Q_EMIT selectedIDsChanged();
}

// Tasks that took a shared reference to the old draft keep it alive past this call. A raw pointer
// obtained from draft() is only sure to last until the signal has been delivered.
void ClipboardEditorModel::setDraft(std::unique_ptr<ClipboardEditorDraft> draft)
{
    // The old draft lives until every observer has learned of the new one.
    std::shared_ptr<ClipboardEditorDraft> previous = std::exchange(m_draft, std::move(draft));
    Q_EMIT draftChanged();
}

void ClipboardEditorModel::setQuery(const QString &query)
{
    const bool changed = m_query != query;
    m_query = query;
    if (changed)
        Q_EMIT queryChanged();
}

void ClipboardEditorModel::setShowsOnlySnippetsWithShortcuts(bool on)
{
    if (m_showsOnlySnippetsWithShortcuts == on)
        return;
    m_showsOnlySnippetsWithShortcuts = on;
    Q_EMIT showsOnlySnippetsWithShortcutsChanged();
}

void ClipboardEditorModel::setShowsOnlyProtectedSnippets(bool on)
{
    if (m_showsOnlyProtectedSnippets == on)
        return;
    m_showsOnlyProtectedSnippets = on;
    Q_EMIT showsOnlyProtectedSnippetsChanged();
}

void ClipboardEditorModel::setOperationError(const std::optional<QString> &error)
{
    // Setting the same sentence again sends no signal, so a repeated failure is announced again
    // only if the error was cleared in between.
    const bool changed = m_operationError != error;
    m_operationError = error;
    if (changed)
        Q_EMIT operationErrorChanged();
}

void ClipboardEditorModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ClipboardEditorModel::setSelectionPhase(SelectionPhase phase)
{
    if (m_selectionPhase == phase)
        return;
    m_selectionPhase = phase;
    // Reached only on a real change, so the log gets one line for each return to idle.
    if (phase == SelectionPhase::idle)
        qCDebug(appLog(), "Editor selection settled");
    Q_EMIT selectionPhaseChanged();
}

void ClipboardEditorModel::setCommitPhase(CommitPhase phase)
{
    if (m_commitPhase == phase)
        return;
    m_commitPhase = phase;
    Q_EMIT commitPhaseChanged();
}

void ClipboardEditorModel::setConfirmation(Confirmation confirmation)
{
    // There is a single slot: asking to delete rows replaces a pending discard along with its
    // destination, and the other way round.
    m_confirmation = std::move(confirmation);
    Q_EMIT confirmationChanged();
}

void ClipboardEditorModel::setHasExplicitSelection(bool explicitSelection)
{
    if (m_hasExplicitSelection == explicitSelection)
        return;
    m_hasExplicitSelection = explicitSelection;
    Q_EMIT hasExplicitSelectionChanged();
}

// ---- derived state ----

bool ClipboardEditorModel::isBusy() const
{
    // Loading content does not count as busy; only the wait for an authentication does.
    return m_commitPhase != CommitPhase::idle || m_selectionPhase == SelectionPhase::authenticating;
}

bool ClipboardEditorModel::isDraftLocked() const
{
    if (!m_draft)
        return false;
    const std::optional<QUuid> secure = m_draft->secureEntryID();
    // A draft without a secure entry is not locked, whatever the unlock session holds.
    if (!secure)
        return false;
    // Content that was never loaded stays locked even if the session now holds the unlock; the
    // draft has to be reopened first.
    if (m_draft->contentState() == ClipboardEditorDraft::ContentState::locked)
        return true;
    // The session is asked by identifier and collection. The collection comes from the draft's
    // entry and not from m_source, because a new snippet can be started from a history entry while
    // the snippets are listed.
    return !m_unlockSession->isUnlocked(*secure, m_draft->entryIsSnippet() ? ClipboardDataSource::snippets
                                                                           : ClipboardDataSource::history);
}

bool ClipboardEditorModel::canSave() const
{
    if (!m_draft || !m_draft->canSave())
        return false;
    if (!isDraftLocked())
        return true;
    // Edited text cannot be saved while its secure entry is locked; a new name, secure flag or
    // shortcut of a stored item can.
    if (m_draft->isNewSnippet())
        return false;
    // For example, renaming a locked stored snippet can be saved. If its text was edited while
    // unlocked and the unlock then ended, saving is refused until it is unlocked again.
    return !m_draft->hasTextChanges();
}

std::optional<QString> ClipboardEditorModel::displayedError() const
{
    // The editor's own error hides the library's, which shows again once the own error is cleared.
    if (m_operationError)
        return m_operationError;
    return m_library->error();
}

bool ClipboardEditorModel::isEditingHistoryItem() const
{
    return m_draft && m_draft->isHistoryItem();
}

QList<SnippetRecord> ClipboardEditorModel::storedSnippets() const
{
    return m_library->snippets();
}

std::optional<ClipboardEditorDestination> ClipboardEditorModel::discardDestination() const
{
    if (m_confirmation.kind != Confirmation::Kind::discard)
        return std::nullopt;
    return m_confirmation.destination;
}

void ClipboardEditorModel::setDiscardDestination(const std::optional<ClipboardEditorDestination> &destination)
{
    if (destination)
        setConfirmation(Confirmation::discard(*destination));
    else if (m_confirmation.kind == Confirmation::Kind::discard)
        setConfirmation(Confirmation::none());
}

void ClipboardEditorModel::dropDraft()
{
    // The selection is left alone. A stored row goes back to its stored values, while the extra
    // row of a new snippet disappears from the list.
    setDraft(nullptr);
}

QList<ClipboardEditorListItem> ClipboardEditorModel::pendingDeletion() const
{
    if (m_confirmation.kind != Confirmation::Kind::remove)
        return {};
    return m_confirmation.rows;
}

void ClipboardEditorModel::setPendingDeletion(const QList<ClipboardEditorListItem> &rows)
{
    if (!rows.isEmpty())
        setConfirmation(Confirmation::remove(rows));
    else if (m_confirmation.kind == Confirmation::Kind::remove)
        setConfirmation(Confirmation::none());
}

// ---- actions ----

void ClipboardEditorModel::perform(const ClipboardEditorAction &action,
                                   std::shared_ptr<ItemAuthenticationRequest> authentication)
{
    using Action = ClipboardEditorAction;
    // Done before the dispatch, so that the pending open is cancelled before the action touches
    // the selection or the draft.
    if (!std::holds_alternative<Action::Open>(action.value)) {
        cancelOpening();
        m_unlockSession->endPresentation(ItemUnlockSession::Presentation::openingEditor);
    }
    // The branch is chosen at compile time for each alternative of the action. The last else takes
    // whatever is not named above it, so a new alternative needs its own branch or it ends in
    // saveAsSnippet.
    std::visit(
        [&](const auto &intent) {
            using Intent = std::decay_t<decltype(intent)>;
            // The operation can outlive this call, so it carries its own copy of the destination
            // and a QPointer, which turns null if the model is destroyed.
            if constexpr (std::is_same_v<Intent, Action::Open>)
                open(std::bind_front(&ClipboardEditorModel::openOperation, QPointer(this), intent.destination));
            else if constexpr (std::is_same_v<Intent, Action::Delete>)
                requestDelete(intent.ids);
            else if constexpr (std::is_same_v<Intent, Action::Item>)
                performItemAction(intent.action, intent.row);
            else if constexpr (std::is_same_v<Intent, Action::DuplicateSnippet>)
                duplicateSnippet(intent.id);
            else if constexpr (std::is_same_v<Intent, Action::ConvertText>)
                convertText(intent.asPlainText, intent.undoStack);
            else if constexpr (std::is_same_v<Intent, Action::NewSnippet>)
                navigate(ClipboardEditorDestination::newSnippet());
            else if constexpr (std::is_same_v<Intent, Action::Unlock>)
                unlock(authentication, std::nullopt);
            else if constexpr (std::is_same_v<Intent, Action::Discard>)
                discard();
            else
                saveAsSnippet();
        },
        action.value);
}

void ClipboardEditorModel::convertText(bool asPlainText, QUndoStack *undoStack)
{
    // Ignored without an error in the states isBusy() reports, and for a draft whose text is not
    // editable.
    if (m_commitPhase != CommitPhase::idle || m_selectionPhase == SelectionPhase::authenticating || !m_draft ||
        m_draft->contentState() != ClipboardEditorDraft::ContentState::editable || !m_draft->textModel())
        return;
    // A pending edit of the draft, saved with it.
    m_draft->textModel()->convertText(asPlainText, undoStack);
}

// ---- rows ----

const ClipboardEditorDraft *ClipboardEditorModel::historyOverlay(const QUuid &id) const
{
    // The identifier alone does not decide: the kind of draft is checked too, so a snippet's draft
    // is never laid over a history row. The pointer is borrowed and ends with the draft.
    if (m_draft && m_draft->isHistoryItem() && m_draft->id() == id)
        return m_draft.get();
    return nullptr;
}

const ClipboardEditorDraft *ClipboardEditorModel::snippetOverlay(const QUuid &id) const
{
    if (m_draft && !m_draft->isHistoryItem() && m_draft->id() == id)
        return m_draft.get();
    return nullptr;
}

ClipboardEditorListItem ClipboardEditorModel::historyRow(const ClipboardListItem &item) const
{
    const ClipboardRecord &record = item.record();
    const ClipboardEditorDraft *overlay = historyOverlay(record.id);
    // Only changed text replaces the title and content type. Other unsaved changes still mark the
    // row as dirty.
    const bool editedText = overlay && overlay->hasTextChanges();

    ClipboardEditorListItem row;
    row.id = record.id;
    // The stored flag decides here, so the edited text of a secure item does not become its name.
    // For other items edited text gives a new title, counted as one item when there is no
    // metadata.
    if (record.isSecure)
        row.name = item.title();
    else if (editedText)
        row.name =
            ClipboardPreviewProcessing::title(overlay->contentText(), item.metadata ? item.metadata->itemCount : 1);
    else
        row.name = record.title;
    // The draft's answer goes before the stored flag, so the row can differ from the store until
    // the draft is saved.
    row.requiresAuthentication = overlay ? overlay->requiresAuthentication() : record.isSecure;
    row.isDirty = overlay && overlay->hasUnsavedChanges();
    const ConversionFlags flags = conversionFlags(item, overlay);
    row.canConvertToPlainText = flags.toPlainText;
    row.canRevertToRichText = flags.toRichText;
    row.clipboardItem = item;
    if (editedText)
        row.draftContentType = overlay->contentTypeLabel();
    return row;
}

std::optional<ClipboardEditorListItem> ClipboardEditorModel::snippetRow(const ClipboardListItem &item) const
{
    const std::optional<SnippetRecord> snippet = item.itemRecord.snippetRecord();
    if (!snippet)
        return std::nullopt;
    const ClipboardEditorDraft *overlay = snippetOverlay(snippet->id());
    const bool editedText = overlay && overlay->hasTextChanges();

    ClipboardEditorListItem row;
    row.id = snippet->id();
    // A snippet has a name of its own, so the draft's name is used even when its text is
    // unchanged. The history row instead derives its name from the text.
    row.name = overlay ? overlay->name() : snippet->title();
    // The text of a secure snippet is never shown or searched, whatever its draft holds.
    if (!snippet->record.isSecure)
        row.contentText = editedText ? overlay->contentText() : snippet->contentText;
    row.requiresAuthentication = overlay ? overlay->requiresAuthentication() : snippet->record.isSecure;
    row.isDirty = overlay && overlay->hasUnsavedChanges();
    const ConversionFlags flags = conversionFlags(item, overlay);
    row.canConvertToPlainText = flags.toPlainText;
    row.canRevertToRichText = flags.toRichText;
    row.clipboardItem = item;
    if (editedText)
        row.draftContentType = overlay->contentTypeLabel();
    // The shortcut filter tests this value, so a shortcut changed in the draft counts before it is
    // saved.
    row.shortcut = overlay ? overlay->effectiveShortcut() : snippet->shortcut;
    return row;
}

QList<ClipboardEditorListItem> ClipboardEditorModel::listItems() const
{
    QList<ClipboardEditorListItem> rows;
    if (m_source == ClipboardDataSource::history) {
        rows.reserve(m_historyItems.size());
        for (const ClipboardListItem &item : m_historyItems)
            rows.append(historyRow(item));
        return rows;
    }
    // Until the library has loaded there is no snapshot, and the list holds at most the new
    // snippet's row.
    if (const std::optional<QList<ClipboardListItem>> &snapshot = m_library->snapshot()) {
        // One more than the snapshot, for the row of a new snippet.
        rows.reserve(snapshot->size() + 1);
        for (const ClipboardListItem &item : *snapshot) {
            // Items that are not snippets are skipped, so the list can be shorter than the
            // snapshot.
            if (std::optional<ClipboardEditorListItem> row = snippetRow(item))
                rows.append(std::move(*row));
        }
    }
    // This row has no clipboardItem, as nothing is stored yet. Its source application comes from
    // the entry the draft was started from, if there is one.
    if (m_draft && m_draft->isNewSnippet()) {
        ClipboardEditorListItem row;
        row.id = m_draft->id();
        row.name = m_draft->name();
        // Text taken from a secure entry is left out, which also keeps the search from finding the
        // row by its content.
        if (!m_draft->secureEntryID())
            row.contentText = m_draft->contentText();
        row.requiresAuthentication = m_draft->requiresAuthentication();
        row.isDirty = m_draft->hasUnsavedChanges();
        if (m_draft->entry())
            row.draftSourceApp = m_draft->entry()->sourceApp;
        row.draftContentType = m_draft->contentTypeLabel();
        row.shortcut = m_draft->effectiveShortcut();
        rows.append(std::move(row));
    }
    return rows;
}

QList<ClipboardEditorListItem> ClipboardEditorModel::visibleItems() const
{
    QList<ClipboardEditorListItem> rows = listItems();
    if (m_source == ClipboardDataSource::history)
        return rows;
    // Folded once for the whole pass rather than for each row.
    const QString foldedQuery = text::foldCaseAndDiacritics(m_query);
    rows.removeIf([&](const ClipboardEditorListItem &row) { return !matches(row, foldedQuery); });
    // Comes after the whole pass, when every row has been through matches() and the texts it
    // looked up or kept are known to the cache.
    m_foldedTexts.sweep();
    return rows;
}

bool ClipboardEditorModel::matchesFilters(const ClipboardEditorListItem &row) const
{
    return matches(row, text::foldCaseAndDiacritics(m_query));
}

bool ClipboardEditorModel::containsFolded(const QString &text, const QString &foldedQuery) const
{
    // A search text that folds to nothing (combining marks alone) is found nowhere.
    return !foldedQuery.isEmpty() && containsText(m_foldedTexts.folded(text), foldedQuery);
}

// The folded query must be the folded form of m_query, since the test for an empty search reads
// m_query and the containment tests read the folded one. A lone combining accent shows the
// difference: m_query is not empty, its folded form is, and so no row matches. The checks run in
// order: both filters must pass before the search text is compared with name, content and source
// application.
bool ClipboardEditorModel::matches(const ClipboardEditorListItem &row, const QString &foldedQuery) const
{
    // The history is searched when it loads; the filters belong to the snippets.
    if (m_source == ClipboardDataSource::history)
        return true;
    if (m_showsOnlySnippetsWithShortcuts && !row.shortcut)
        return false;
    if (m_showsOnlyProtectedSnippets && !row.requiresAuthentication)
        return false;
    // The search text is taken as typed, untrimmed.
    if (m_query.isEmpty())
        return true;
    // Both sides are folded alike, so "CAFÉ" finds a snippet named "Cafe menu".
    if (containsFolded(row.name, foldedQuery)) {
        // The content was not needed this time; its folded form is kept for the next search text.
        m_foldedTexts.keep(row.contentText);
        return true;
    }
    // Empty for a secure snippet, which can then be found only by its name or source application.
    if (containsFolded(row.contentText, foldedQuery))
        return true;
    // The stored item's application goes first; the draft's is the fallback, for a new snippet's
    // row.
    std::optional<SourceApp> app = row.clipboardItem ? row.clipboardItem->sourceApp : std::nullopt;
    if (!app)
        app = row.draftSourceApp;
    // A known application settles the result here, and the bundle identifier in the record is not
    // consulted.
    if (app)
        return containsFolded(app->name, foldedQuery) || containsFolded(app->bundleID, foldedQuery);
    if (!row.clipboardItem)
        return false;
    // An item without a resolved application can still be found by the bundle identifier recorded
    // with it. Without that either, the row does not match.
    const std::optional<QString> &bundleID = row.clipboardItem->record().context.sourceAppBundleID;
    return bundleID && containsFolded(*bundleID, foldedQuery);
}

} // namespace lumetra
