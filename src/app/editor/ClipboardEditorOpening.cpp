// Opening stored content into drafts: loading the entry for a destination, unlocking protected
// content when the content itself is asked for, building the draft and installing it.
#include "app/editor/ClipboardEditorModel.h"

#include "app/access/ErrorSentence.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/tasks/RunBlocking.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardTypingContent.h"
#include "platform/support/Errors.h"

#include <QPointer>
#include <QSet>

namespace lumetra {

namespace {

// Common exit for an entry that no longer exists. The exception travels up to openDraft, which
// turns it into a message.
[[noreturn]] void throwGone()
{
    throw FileError(FileErrorCode::fileNoSuchFile);
}

} // namespace

// Called after a suspension and before members are touched again. It throws a cancellation, so the
// coroutines above unwind quietly, as for a superseded task.
void ClipboardEditorModel::ensureAlive(const QPointer<ClipboardEditorModel> &self)
{
    if (!self)
        throw OperationCancelled();
}

// Finds the first free title: "Mail" gives "Mail copy", then "Mail copy 2" if that is taken, then
// "Mail copy 3". Titles are compared exactly, and the loop ends because the set of stored titles
// is finite.
QString ClipboardEditorModel::duplicateName(const QString &title) const
{
    const QString base = title + QStringLiteral(" copy");
    QSet<QString> stored;
    for (const SnippetRecord &snippet : storedSnippets())
        stored.insert(snippet.title());
    if (!stored.contains(base))
        return base;
    for (qint64 counter = 2;; ++counter) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(counter);
        if (!stored.contains(candidate))
            return candidate;
    }
}

QCoro::Task<ClipboardEntryDetails> ClipboardEditorModel::loadSnippetDetails(QUuid id, CancellationToken token)
{
    const QPointer<ClipboardEditorModel> self(this);
    const std::shared_ptr<ClipboardHistory> history = m_history;
    // The row is copied out of the snapshot, since the library may replace the snapshot while the
    // load runs on the pool.
    std::optional<ClipboardListItem> row;
    if (const std::optional<QList<ClipboardListItem>> &snapshot = m_library->snapshot()) {
        for (const ClipboardListItem &item : *snapshot) {
            if (item.id() == id) {
                row = item;
                break;
            }
        }
    }
    std::optional<ClipboardEntryDetails> details;
    if (row) {
        const auto load = [history, row = *row] { return row.loadDetails(*history, QString()); };
        details = co_await runBlocking(m_pools.data, token, load);
    } else {
        // Without a snapshot, or when the snapshot lacks the snippet, the history is asked by
        // identifier instead, so a stale list does not make an existing snippet look missing.
        const auto load = [history, id] { return history->details(id, ClipboardDataSource::snippets); };
        details = co_await runBlocking(m_pools.data, token, load);
    }
    ensureAlive(self);
    // An entry that loads but has no snippet record counts as gone too, so callers can rely on the
    // record being there.
    if (!details || !details->snippetRecord())
        throwGone();
    co_return *details;
}

QCoro::Task<ClipboardEntryDetails> ClipboardEditorModel::resolveSecureContent(ClipboardEntryDetails details,
                                                                              std::optional<ClipboardEditorField> focus,
                                                                              CancellationToken token)
{
    if (token.isCancelled())
        throw OperationCancelled();
    // Content that is not secure passes through unchanged and never reaches the unlock session.
    if (!details.isSecure())
        co_return details;
    const QPointer<ClipboardEditorModel> self(this);
    std::optional<ClipboardEntryDetails> unlocked =
        co_await m_unlockSession->refreshDetails(details.id(), details.itemRecord.source(), token);
    ensureAlive(self);
    // Details from the session are enough, and the authentication below is not reached.
    if (unlocked)
        co_return *unlocked;
    // No focus, or focus on another field, returns the details still locked. This is what keeps
    // merely selecting a protected snippet from prompting.
    if (focus != ClipboardEditorField::content)
        co_return details;

    // The content itself is asked for: a placeholder stands for the entry while the user
    // authenticates, unless the entry's own draft holds edits that must stay on screen.
    if (!(m_draft && m_draft->id() == details.id() && m_draft->hasUnsavedChanges())) {
        // The placeholder has no name, no text model and no typing content, and is marked secure.
        // Its row is selected so that list and editor agree during the prompt.
        setDraft(std::make_unique<ClipboardEditorDraft>(QString(), ClipboardEditorDraft::Origin::existing(details),
                                                        nullptr, true, std::nullopt));
        selectDraftRow();
    }
    // The running task moves from loading to authenticating, which makes unlock ignore further
    // requests and navigate cancel this one. After a cancellation the phase belongs to the next
    // task, so it is left alone.
    if (!token.isCancelled() && m_selectionPhase != SelectionPhase::authenticating)
        setSelectionPhase(SelectionPhase::authenticating);
    ItemActionHandler::AuthorizedItem authorized =
        co_await m_itemActions->authorize(details, ClipboardItemAction::unlock, nullptr, token);
    ensureAlive(self);
    co_return std::move(authorized.detail);
}

QCoro::Task<std::optional<ClipboardEditorModel::Opening>>
ClipboardEditorModel::loadOpening(ClipboardEditorDestination destination, CancellationToken token,
                                  HistoryDetails historyDetails)
{
    using Kind = ClipboardEditorDestination::Kind;
    const QPointer<ClipboardEditorModel> self(this);
    switch (destination.kind) {
    case Kind::convertText: {
        ClipboardEntryDetails detail = co_await loadConversionDetails(*destination.row, destination.asPlainText, token);
        co_return Opening{std::move(detail), Opening::Kind::existing, ClipboardEditorField::content, std::nullopt};
    }
    case Kind::snippet: {
        ClipboardEntryDetails loaded = co_await loadSnippetDetails(destination.snippet, token);
        ensureAlive(self);
        ClipboardEntryDetails detail = co_await resolveSecureContent(std::move(loaded), destination.focus, token);
        co_return Opening{std::move(detail), Opening::Kind::existing, destination.focus, std::nullopt};
    }
    case Kind::fromClipboard: {
        // Authorizes the details handed over without loading them again. The result becomes the
        // seed of a new snippet, and the focus goes to its name.
        ItemActionHandler::AuthorizedItem authorized =
            co_await m_itemActions->authorize(*destination.details, ClipboardItemAction::saveAsSnippet, nullptr, token);
        co_return Opening{std::move(authorized.detail), Opening::Kind::newSnippet, ClipboardEditorField::name,
                          std::nullopt};
    }
    case Kind::history: {
        // The panel's typed text exists only in the details it hands over.
        if (destination.details->id() == ClipboardRecord::typedTextID())
            co_return Opening{*destination.details, Opening::Kind::existing, ClipboardEditorField::content,
                              std::nullopt};
        // Details marked current are used without a reload and only go through the secure check.
        // No focus is passed to that check, so a locked entry does not prompt, even though the
        // draft will ask for the content field.
        if (historyDetails == HistoryDetails::current) {
            ClipboardEntryDetails detail = co_await resolveSecureContent(*destination.details, std::nullopt, token);
            co_return Opening{std::move(detail), Opening::Kind::existing, ClipboardEditorField::content, std::nullopt};
        }
        ClipboardEntryDetails detail = co_await loadHistoryDetails(destination.details->id(), token);
        co_return Opening{std::move(detail), Opening::Kind::existing, ClipboardEditorField::content, std::nullopt};
    }
    case Kind::duplicateSnippet: {
        ClipboardEntryDetails detail = co_await loadDuplicateSource(destination.snippet, token);
        ensureAlive(self);
        // Chosen only after the source has loaded, so it takes into account titles stored in the
        // meantime.
        const QString name = duplicateName(detail.title());
        co_return Opening{std::move(detail), Opening::Kind::newSnippet, ClipboardEditorField::name, name};
    }
    case Kind::historyRecord: {
        ClipboardEntryDetails detail = co_await loadHistoryDetails(destination.record->id, token);
        // No focus is requested, because this kind comes from choosing a row in the list.
        co_return Opening{std::move(detail), Opening::Kind::existing, std::nullopt, std::nullopt};
    }
    case Kind::saveHistoryAsSnippet: {
        const ClipboardListItem row = historyListItem(*destination.record);
        const std::shared_ptr<ClipboardHistory> history = m_history;
        const auto load = [history, row] { return row.loadDetails(*history, QString()); };
        const std::optional<ClipboardEntryDetails> details = co_await runBlocking(m_pools.data, token, load);
        ensureAlive(self);
        if (!details)
            throwGone();
        ItemActionHandler::AuthorizedItem authorized =
            co_await m_itemActions->authorize(*details, ClipboardItemAction::saveAsSnippet, nullptr, token);
        co_return Opening{std::move(authorized.detail), Opening::Kind::newSnippet, ClipboardEditorField::name,
                          std::nullopt};
    }
    // apply finishes these kinds itself or turns them into another destination, so there is no
    // entry to load. The empty result becomes a null draft, and openDraft then changes nothing.
    case Kind::collection:
    case Kind::selection:
    case Kind::library:
    case Kind::newSnippet:
        break;
    }
    co_return std::nullopt;
}

QCoro::Task<std::unique_ptr<ClipboardEditorDraft>>
ClipboardEditorModel::makeDraft(ClipboardEditorDestination destination, CancellationToken token,
                                std::optional<QUuid> keepID, HistoryDetails historyDetails)
{
    const QPointer<ClipboardEditorModel> self(this);
    std::optional<Opening> opening = co_await loadOpening(destination, token, historyDetails);
    ensureAlive(self);
    if (!opening)
        co_return std::unique_ptr<ClipboardEditorDraft>();
    // Stays null when the content cannot be edited; the draft is still built, with its name and
    // details.
    std::unique_ptr<ClipboardTextEditorModel> text;
    if (canEditContent(opening->detail))
        text = co_await ClipboardTextEditorModel::load(opening->detail, m_history, m_pools.data, token);
    ensureAlive(self);
    // Last test before the draft is built, as the token may have been cancelled while the text was
    // loading.
    if (token.isCancelled())
        throw OperationCancelled();

    QString name;
    // A name worked out for a duplicate is used as it is. Otherwise the title is trimmed, so one
    // made only of spaces becomes "Untitled".
    if (opening->duplicateName) {
        name = *opening->duplicateName;
    } else {
        name = opening->detail.title().trimmed();
        if (name.isEmpty())
            name = strings::text("Untitled");
    }
    // Only a stored snippet's row says how its locked content is typed; a locked history item has
    // no typing content.
    std::optional<ClipboardTypingContent> typing;
    // Looks the entry up among the stored snippets; metadata decides if present, otherwise the
    // preview kind does. An entry that is not in the snapshot keeps no typing content.
    if (const std::optional<QList<ClipboardListItem>> &snapshot = m_library->snapshot()) {
        for (const ClipboardListItem &row : *snapshot) {
            if (row.id() == opening->detail.id()) {
                typing = row.metadata ? row.metadata->typingContent : typingContent(row.record().previewKind);
                break;
            }
        }
    }
    const bool secure = opening->detail.itemRecord.isSecure();
    // The kept identifier matters only for a new snippet; an existing entry is identified by its
    // own details.
    ClipboardEditorDraft::Origin origin = opening->kind == Opening::Kind::newSnippet
                                              ? ClipboardEditorDraft::Origin::newSnippet(opening->detail, keepID)
                                              : ClipboardEditorDraft::Origin::existing(opening->detail);
    auto draft = std::make_unique<ClipboardEditorDraft>(name, std::move(origin), std::move(text), secure, typing);
    draft->requestFocus(opening->focus);
    // Converted before the draft is installed, so the text never shows in its old form first.
    if (destination.kind == ClipboardEditorDestination::Kind::convertText && draft->textModel())
        draft->textModel()->convertText(destination.asPlainText);
    co_return draft;
}

QCoro::Task<> ClipboardEditorModel::openDraft(ClipboardEditorDestination destination, CancellationToken token,
                                              std::optional<QUuid> keepID, HistoryDetails historyDetails)
{
    const QPointer<ClipboardEditorModel> self(this);
    std::exception_ptr failure;
    try {
        std::unique_ptr<ClipboardEditorDraft> draft = co_await makeDraft(destination, token, keepID, historyDetails);
        if (!self || token.isCancelled() || !draft)
            co_return;
        // The draft goes in before selectDraftRow, which reads the source and identifier from it.
        setDraft(std::move(draft));
        selectDraftRow();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || token.isCancelled() || isCancellation(failure))
        co_return;
    // The list had already moved to the row that failed to open, so the selection returns to the
    // draft still on screen, or is cleared if there is none.
    selectDraftRow();
    // While the user authenticates or protection changes, the failure's own sentence says more
    // than the generic one.
    if (m_selectionPhase == SelectionPhase::authenticating || m_commitPhase == CommitPhase::protecting)
        setOperationError(errorSentence(failure));
    else
        setOperationError(strings::text("This content couldn’t be opened. It may no longer be available."));
}

// Keeps list and editor in step by deriving both source and selection from the draft. This can
// switch the collection: with a history draft on screen and the snippets shown, the source goes
// back to the history.
void ClipboardEditorModel::selectDraftRow()
{
    if (!m_draft) {
        setSelectedIDs({});
        return;
    }
    setSource(m_draft->isHistoryItem() ? ClipboardDataSource::history : ClipboardDataSource::snippets);
    setSelectedIDs({m_draft->id()});
}

} // namespace lumetra
