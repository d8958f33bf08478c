/*
 * Keeps a search's query text, the results on display and the selected row in step while loads run
 * as cancellable coroutines. A new query or a store change goes through startFetch, fetch and
 * applyResults to commitResults, which swaps the snapshot and settles the selection in one go. The
 * query request is set while such a fetch is outstanding. Two counters, one for fetches and one
 * for selections, let a coroutine that resumes after an await see that it has been overtaken.
 * Large results are cut down to their first rows while the panel is hidden and completed again
 * when it returns.
 */
#include "app/clipboard/ClipboardSearchModel.h"

#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/TelemetryEvent.h"
#include "core/model/ClipboardItem.h"
#include "core/model/ClipboardRecord.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"
#include "platform/text/TextSearch.h"

namespace lumetra {

namespace {

// Absent counts as equal to absent: no details and no identifier give true, while details without
// an identifier, or the reverse, give false.
bool sameID(const std::optional<ClipboardEntryDetails> &details, const std::optional<QUuid> &id)
{
    if (!details)
        return !id;
    return id && details->id() == *id;
}

// Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separator.
bool isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

std::optional<ClipboardActionTarget> targetOf(ClipboardEntryDetails detail)
{
    return ClipboardActionTarget{std::move(detail)};
}

// Takes everything by value and touches no model, so a target can still be loaded after the search
// that offered it has changed or gone.
QCoro::Task<std::optional<ClipboardActionTarget>>
loadTarget(ClipboardSearchModel::LoadDetails loadDetails, ClipboardListItem row, QString query, CancellationToken token)
{
    QCoro::Task<std::optional<ClipboardEntryDetails>> load = loadDetails(row, query, token);
    const std::optional<ClipboardEntryDetails> loaded = co_await load;
    if (!loaded)
        co_return std::nullopt;
    co_return targetOf(loaded->replacing(row.itemRecord, row.sourceApp));
}

// Used when an action waits for a chosen row: an entry that cannot be loaded becomes a
// file-not-found error here, whereas loadSelection merely shows no details for it.
QCoro::Task<std::optional<ClipboardActionTarget>> awaitRequestedTarget(ClipboardSearchModel::TargetLoader loader,
                                                                       CancellationToken token)
{
    QCoro::Task<std::optional<ClipboardActionTarget>> load = loader(token);
    std::optional<ClipboardActionTarget> target = co_await load;
    // Checked before the empty target, so that a cancelled load is not reported as a missing
    // entry.
    if (token.isCancelled())
        throw OperationCancelled();
    if (!target)
        throw FileError(FileErrorCode::fileNoSuchFile);
    co_return target;
}

} // namespace

ClipboardSearchModel::ClipboardSearchModel(ClipboardDataSource source, LoadResults loadResults, LoadDetails loadDetails,
                                           AppTelemetry &telemetry, const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_source(source), m_loadResults(std::move(loadResults)), m_loadDetails(std::move(loadDetails)),
      m_telemetry(telemetry), m_lifetime(lifetime)
{
    // Single shot, so one wait leads to one release; starting the timer again begins the wait
    // anew.
    m_rowRelease.setSingleShot(true);
    m_rowRelease.setInterval(defaultRowReleaseDelay);
    connect(&m_rowRelease, &QTimer::timeout, this, &ClipboardSearchModel::releaseRows);
}

// Destroying the lifetime source cancels the fetch and the detail load; their coroutines find the
// model gone when they resume.
ClipboardSearchModel::~ClipboardSearchModel() = default;

// A text that textEquals counts as the same is stored as given, but emits no signal and starts no
// fetch. A different one is stored before the reload, because startFetch reads the query from the
// member.
void ClipboardSearchModel::setQueryText(const QString &text)
{
    if (textEquals(text, m_queryText)) {
        m_queryText = text;
        return;
    }
    m_queryText = text;
    Q_EMIT queryTextChanged();
    reload(false);
}

void ClipboardSearchModel::setFocused(bool focused)
{
    if (focused == m_isFocused)
        return;
    m_isFocused = focused;
    Q_EMIT isFocusedChanged();
}

// The identifier can run ahead of the details: while a chosen row loads, this already names it
// although the snapshot still holds the previous entry.
std::optional<QUuid> ClipboardSearchModel::selectedItemID() const
{
    if (const auto *settled = std::get_if<Settled>(&m_selection))
        return settled->id;
    return std::get<Requested>(m_selection).request.record.id;
}

// A request stays in place with loading set to false once its details have arrived, so being
// Requested alone does not mean that a load is running.
bool ClipboardSearchModel::isLoadingSelection() const
{
    const auto *requested = std::get_if<Requested>(&m_selection);
    return requested && requested->loading;
}

// Passing no changed identifiers makes the fetch load the whole results.
void ClipboardSearchModel::reload(bool preservingSelection, std::optional<QUuid> preferredID)
{
    startFetch(preservingSelection, preferredID, std::nullopt);
}

// Brings the results up to date after entries changed, reading just those entries where the rows
// on display can serve as the base, and falling back to a whole load otherwise.
void ClipboardSearchModel::update(const QSet<QUuid> &ids, bool preservingSelection)
{
    // Released rows are loaded whole when they are kept again; the first rows kept cannot be
    // brought up to date without a fetch, so they go as well.
    if (m_rowsReleased) {
        // The query is kept in the emptied snapshot, so that loading the same query later is not
        // recorded as a new search.
        if (!m_snapshot.items.isEmpty()) {
            ClipboardSearchResults empty;
            empty.query = m_snapshot.query;
            setSnapshot(std::move(empty));
        }
        // With no first rows left, setKeepsRows takes its reload branch instead of completing a
        // partial list.
        m_rowsPartial = false;
        m_hasLoadedResults = false;
        return;
    }
    // Changes need a settled base: results that loaded without error, for the current text, with
    // no fetch about to replace them.
    if (!m_loadChanges || !m_hasLoadedResults || m_queryRequest || m_snapshot.error ||
        !textEquals(m_snapshot.query, m_queryText)) {
        reload(preservingSelection);
        return;
    }
    startFetch(preservingSelection, std::nullopt, ids);
}

// Applies published row changes without reading the rows from the store. This works for the empty
// query, where membership of the history is enough to be listed; for a text, the store has to say
// which entries match, so the identifiers go to update instead.
void ClipboardSearchModel::applyHistoryRows(const QList<ClipboardRowChange> &rows, bool preservingSelection)
{
    if (m_source != ClipboardDataSource::history || rows.isEmpty())
        return;
    const bool emptyQuery = m_queryText.isEmpty();
    // Released rows take nothing, but for the first rows of the empty query (below).
    if (m_rowsReleased && (!m_rowsPartial || !emptyQuery)) {
        QSet<QUuid> ids;
        for (const ClipboardRowChange &row : rows)
            ids.insert(row.id);
        update(ids, preservingSelection);
        return;
    }
    if (m_queryRequest) {
        // Whatever the fetch reads, the rows published since it began bring it up to date; changes
        // that come while it runs are taken in together.
        m_waitingRows.append(rows);
        // Once one waiting change asks to preserve the selection, the whole batch does.
        m_waitingRowsPreserve = m_waitingRowsPreserve || preservingSelection;
        return;
    }
    QSet<QUuid> ids;
    for (const ClipboardRowChange &row : rows)
        ids.insert(row.id);
    // The empty text alone is not enough: the rows on display must also be loaded, free of error
    // and belong to the empty query.
    if (!emptyQuery || !m_hasLoadedResults || m_snapshot.error || !m_snapshot.query.isEmpty()) {
        update(ids, preservingSelection);
        return;
    }
    // Each entry as its last change left it, in history order.
    QHash<QUuid, const ClipboardRowChange *> last;
    // Inserting replaces the earlier pointer, so the last change wins: an entry edited and then
    // deleted in one batch counts as deleted.
    for (const ClipboardRowChange &row : rows)
        last.insert(row.id, &row);
    ClipboardResultChanges changes;
    changes.ids = ids;
    for (const ClipboardRowChange *row : std::as_const(last)) {
        // An entry that is gone or no longer history adds no row, but its identifier stays in the
        // set, which is what removes it from the list.
        if (row->row && row->row->isHistory())
            changes.rows.append(ClipboardListItem{*row->row, row->sourceApp, row->metadata});
    }
    // The hash has no useful order, and the rows have to be in list order before they are merged.
    std::sort(changes.rows.begin(), changes.rows.end(), [](const ClipboardListItem &a, const ClipboardListItem &b) {
        return ClipboardListRows::listedBefore(a.record(), b.record());
    });
    startFetch(preservingSelection, std::nullopt, ids, std::move(changes));
}

// Starts one fetch and makes earlier ones obsolete. Known changes take precedence over changed
// identifiers, and with neither the whole results are loaded.
void ClipboardSearchModel::startFetch(bool preservingSelection, std::optional<QUuid> preferredID,
                                      std::optional<QSet<QUuid>> changed, std::optional<ClipboardResultChanges> known)
{
    // Raising the number overtakes coroutines that hold an older one, even if they resume before
    // noticing their cancellation.
    const qint64 generation = ++m_fetchGeneration;
    const QString query = m_queryText;
    // Changes to the first rows kept on release keep them released.
    if (!known)
        m_rowsReleased = false;
    m_rowRelease.stop();
    // The selection is worth preserving only while the text still matches the query on display;
    // otherwise the results pick their own first row.
    const std::optional<QUuid> preserved =
        preservingSelection && textEquals(m_snapshot.query, query) ? selectedItemID() : std::nullopt;
    if (m_fetchTask)
        m_fetchTask->cancel();
    // A selection whose details were still loading settles on its row; its load is dropped.
    ++m_selectionGeneration;
    cancelDetailTask();
    // The identifier is kept but the request is dropped. Any request that applyResults finds later
    // was therefore made by the user after this fetch began.
    setSelection(Settled{selectedItemID()});
    // A second reload of the same query that names no preferred row inherits the one still
    // waiting, so a store change does not lose it.
    if (!preferredID && m_queryRequest && textEquals(m_queryRequest->query, query))
        preferredID = m_queryRequest->preferredID;
    setQueryRequest(QueryRequest{query, preferredID});
    m_fetchTask = startJob(m_lifetime.token(), &ClipboardSearchModel::fetch, this, query, generation, preserved,
                           std::move(changed), std::move(known));
}

// Reads the new rows or changes and the details of the row that would come first, then leaves the
// choice of selection to applyResults. After an await the model may be gone, so the weak pointer
// is tested before any member is used.
QCoro::Task<std::optional<ClipboardSearchResults>>
ClipboardSearchModel::fetch(QString query, qint64 generation, std::optional<QUuid> preserved,
                            std::optional<QSet<QUuid>> changed, std::optional<ClipboardResultChanges> known,
                            CancellationToken token)
{
    const QPointer<ClipboardSearchModel> self(this);
    Incoming incoming;
    if (known) {
        incoming.changes = std::move(known);
    } else if (changed) {
        std::optional<ClipboardListItem> typed;
        const ClipboardListRows &rows = m_snapshot.items;
        // The typed-text row, if there is one, is the last row; the loader makes it anew.
        if (!rows.isEmpty() && rows.isTypedText(rows.size() - 1))
            typed = rows.last();
        QCoro::Task<std::optional<ClipboardResultChanges>> update =
            m_loadChanges(query, std::move(*changed), std::move(typed), token);
        std::optional<ClipboardResultChanges> loaded = co_await update;
        if (!self || token.isCancelled())
            co_return std::nullopt;
        // May still be empty when the changes failed to load; the branch for whole results below
        // then takes over.
        incoming.changes = std::move(loaded);
    }
    if (incoming.changes) {
        // The rows on display are the base of the changes: a fetch or reset that replaced them
        // would have overtaken this one.
        incoming.results.query = query;
        incoming.results.error = m_snapshot.error;
        // Worked out from the rows on display plus the changes, without altering the snapshot yet:
        // the changes may have added a row above the present first one or deleted it.
        const std::optional<ClipboardListItem> first = incoming.changes->firstRowOf(m_snapshot);
        if (first) {
            QCoro::Task<std::optional<ClipboardEntryDetails>> load = m_loadDetails(*first, query, token);
            const std::optional<ClipboardEntryDetails> loaded = co_await load;
            if (!self || token.isCancelled())
                co_return std::nullopt;
            if (loaded)
                incoming.results.selectedItem.emplace(loaded->replacing(first->itemRecord, first->sourceApp));
        }
    } else {
        QCoro::Task<ClipboardSearchResults> load = m_loadResults(query, token);
        ClipboardSearchResults loaded = co_await load;
        if (!self || token.isCancelled())
            co_return std::nullopt;
        incoming.results = std::move(loaded);
    }
    QCoro::Task<std::optional<ClipboardSearchResults>> apply =
        applyResults(std::move(incoming), generation, preserved, token);
    std::optional<ClipboardSearchResults> applied = co_await apply;
    co_return applied;
}

// Decides which row will be selected and loads its details before anything is shown, so rows and
// details appear together. It loops because the user can choose another row while those details
// load.
QCoro::Task<std::optional<ClipboardSearchResults>> ClipboardSearchModel::applyResults(Incoming incoming,
                                                                                      qint64 generation,
                                                                                      std::optional<QUuid> preserved,
                                                                                      CancellationToken token)
{
    const QPointer<ClipboardSearchModel> self(this);
    const QString query = incoming.results.query;
    while (!token.isCancelled() && m_fetchGeneration == generation) {
        // The text has moved on, so these results are dropped without touching the display.
        if (!textEquals(m_queryText, query))
            co_return std::nullopt;
        // Noted before the selection is read, so that a choice made during the await below is
        // noticed.
        const qint64 selectionGeneration = m_selectionGeneration;
        // Works on a copy: if the loop has to decide again, the first row's details are still
        // there to fall back on.
        std::optional<ClipboardEntryDetails> selected = incoming.results.selectedItem;

        // The row the user chose while the fetch ran, else the request's preferred row, else the
        // row the reload preserved.
        std::optional<QUuid> target;
        if (const auto *requested = std::get_if<Requested>(&m_selection))
            target = requested->request.record.id;
        else if (m_queryRequest && m_queryRequest->preferredID)
            target = m_queryRequest->preferredID;
        else
            target = preserved;

        // With rows A, B and C and B preserved, B's details are loaded in place of A's. If B is no
        // longer listed, A stays selected.
        if (target) {
            const std::optional<ClipboardListItem> row =
                incoming.changes ? incoming.changes->rowOf(m_snapshot, *target) : incoming.results.item(*target);
            if (row && !sameID(incoming.results.selectedItem, row->id())) {
                QCoro::Task<std::optional<ClipboardEntryDetails>> load = m_loadDetails(*row, query, token);
                const std::optional<ClipboardEntryDetails> loaded = co_await load;
                if (!self)
                    co_return std::nullopt;
                // Cleared first, so that a failed load leaves no details rather than those of the
                // first row.
                selected.reset();
                if (loaded)
                    selected.emplace(loaded->replacing(row->itemRecord, row->sourceApp));
            }
        }
        if (token.isCancelled() || m_fetchGeneration != generation || !textEquals(m_queryText, query))
            co_return std::nullopt;
        // The user chose a row, or cleared the choice, while the details loaded: decide again.
        if (m_selectionGeneration != selectionGeneration)
            continue;

        incoming.results.selectedItem = std::move(selected);
        ClipboardSearchResults applied = commitResults(std::move(incoming));
        co_return applied;
    }
    co_return std::nullopt;
}

// Puts the results on display. It never awaits, and the steps depend on their order: the snapshot
// comes first, then the selection, then the end of the query request, and only then the follow-up
// work that checks for a request in flight.
ClipboardSearchResults ClipboardSearchModel::commitResults(Incoming incoming)
{
    const ClipboardSearchResults &results = incoming.results;
    cancelDetailTask();
    // A detail load for an earlier choice fails its generation check and cannot overwrite the
    // entry applied here.
    ++m_selectionGeneration;
    // One search event per new query whose results are shown; reloading the query on display
    // (after a change in the store, say) records none.
    if (!results.query.isEmpty() && !textEquals(results.query, m_snapshot.query))
        m_telemetry.record(TelemetryEvent::operation(TelemetryEvent::Operation::search,
                                                     results.error ? TelemetryEvent::Outcome::failed
                                                                   : TelemetryEvent::Outcome::succeeded));
    // What the fetch job keeps: the rows live in the snapshot alone (see m_fetchTask).
    ClipboardSearchResults applied;
    applied.query = results.query;
    applied.selectedItem = results.selectedItem;
    applied.error = results.error;
    if (incoming.changes) {
        // Both comparisons need the old snapshot, so they are made before it is changed.
        const bool rowsChange = incoming.changes->changesRowsOf(m_snapshot);
        const bool otherChange = !(m_snapshot.selectedItem == results.selectedItem) ||
                                 !textEquals(m_snapshot.query, results.query) || m_snapshot.error != results.error;
        if (rowsChange)
            m_rowEdits.apply(m_snapshot.items, incoming.changes->ids, incoming.changes->rows, incoming.changes->typed);
        m_snapshot.query = results.query;
        m_snapshot.selectedItem = results.selectedItem;
        m_snapshot.error = results.error;
        // A change that leaves everything as it was stays silent and does not make the views
        // rebuild.
        if (rowsChange || otherChange) {
            Q_EMIT snapshotChanged();
            Q_EMIT itemsChanged();
            Q_EMIT selectedDetailsChanged();
        }
    } else {
        setSnapshot(std::move(incoming.results));
        // Whole results have replaced the first rows, so a load of the remaining ones has nothing
        // left to complete.
        m_rowsPartial = false;
        if (m_restTask)
            m_restTask->cancel();
    }
    m_hasLoadedResults = true;
    // The new rows may lack metadata for the rows already on screen, which nobody would otherwise
    // ask for again.
    loadShownMetadata();
    // Settles on the row whose details were applied, or on none if there are no details.
    setSelection(Settled{applied.selectedItem ? std::optional<QUuid>(applied.selectedItem->id()) : std::nullopt});
    setQueryRequest(std::nullopt);
    scheduleRowRelease();
    if (m_prepareAsked)
        prepareSearch();
    // Changes applied to first rows on display: the rest is loaded again behind them.
    if (m_rowsPartial && m_keepsRows) {
        if (m_restTask)
            m_restTask->cancel();
        // The present fetch number goes along, so that loadRest gives up if another fetch starts
        // before it ends.
        m_restTask =
            startJob(m_lifetime.token(), &ClipboardSearchModel::loadRest, this, m_snapshot.query, m_fetchGeneration);
    }
    // Rows published while the fetch ran follow on the next turn, once this fetch has ended.
    if (!m_waitingRows.isEmpty()) {
        // Queued because starting a fetch now would cancel the job that is still running this
        // function. The call is dropped if the model is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // If another fetch has begun by then, the rows keep waiting and its own commit
                // picks them up.
                if (m_waitingRows.isEmpty() || m_queryRequest)
                    return;
                const QList<ClipboardRowChange> waiting = std::exchange(m_waitingRows, {});
                applyHistoryRows(waiting, std::exchange(m_waitingRowsPreserve, false));
            },
            Qt::QueuedConnection);
    }
    // A milestone for tests that drive the panel from outside: the rows of a query are shown and
    // Return acts on the selected one (the query's length only, never its text).
    const char *selected = !applied.selectedItem                                          ? "no row"
                           : applied.selectedItem->id() == ClipboardRecord::typedTextID() ? "the typed text"
                                                                                          : "an item";
    qCDebug(appLog(), "Search settled at %lld characters on %s", qlonglong(applied.query.size()), selected);
    return applied;
}

// Reads ahead for the first search, but lets a running fetch go first: the wish is remembered and
// commitResults calls this again.
void ClipboardSearchModel::prepareSearch()
{
    if (!m_prepareSearch)
        return;
    if (m_queryRequest) {
        m_prepareAsked = true;
        return;
    }
    m_prepareAsked = false;
    // One preparation at a time; a request made while it runs is met by it.
    if (m_prepareTask && !m_prepareTask->isFinished())
        return;
    m_prepareTask = startJob(m_lifetime.token(), &ClipboardSearchModel::runPrepareSearch, this);
}

QCoro::Task<> ClipboardSearchModel::runPrepareSearch(CancellationToken token)
{
    // Cancellation ends here as well, so the job finishes quietly. No member is used after the
    // await.
    try {
        co_await m_prepareSearch(token);
    } catch (const std::exception &) {
        // Nothing was read ahead: the first search reads it itself.
    }
}

// Replaces the set of rows on screen and asks for metadata they lack.
void ClipboardSearchModel::showRows(const QSet<QUuid> &ids)
{
    m_shownRows = ids;
    loadShownMetadata();
}

// Runs at most one metadata load at a time. A request made during one is only noted; loadMetadata
// repeats it when done, using the rows shown by then.
void ClipboardSearchModel::loadShownMetadata()
{
    if (!m_loadMetadata || m_shownRows.isEmpty())
        return;
    if (m_metadataTask && !m_metadataTask->isFinished()) {
        m_metadataAsked = true;
        return;
    }
    // Includes a margin of rows around the visible ones, so that a short scroll finds its metadata
    // ready.
    QSet<QUuid> missing = m_snapshot.items.missingMetadataAround(m_shownRows, metadataMargin);
    if (missing.isEmpty())
        return;
    m_metadataTask = startJob(m_lifetime.token(), &ClipboardSearchModel::loadMetadata, this, std::move(missing));
}

// Fills in metadata by identifier because the list may have been replaced or reordered during the
// load. After a failure the rows stay as they were, and there is no new attempt here unless one
// was asked for meanwhile.
QCoro::Task<> ClipboardSearchModel::loadMetadata(QSet<QUuid> ids, CancellationToken token)
{
    const QPointer<ClipboardSearchModel> self(this);
    QHash<QUuid, ClipboardListMetadata> loaded;
    try {
        QCoro::Task<QHash<QUuid, ClipboardListMetadata>> load = m_loadMetadata(ids, token);
        QHash<QUuid, ClipboardListMetadata> read = co_await load;
        loaded = std::move(read);
    } catch (const std::exception &) {
        // The rows stay bare of it: they draw and act on their kind alone.
    }
    if (!self || token.isCancelled())
        co_return;
    // By identifier, into rows that still have none: rows replaced meanwhile came with their own.
    bool filled = false;
    for (auto entry = loaded.cbegin(); entry != loaded.cend(); ++entry) {
        const std::optional<qsizetype> found = m_snapshot.items.indexOf(entry.key());
        // Skips entries that have left the list, rows that already have metadata, and snippets,
        // since what was loaded describes history entries.
        if (!found || m_snapshot.items.hasMetadata(*found) || m_snapshot.items.isSnippet(*found))
            continue;
        m_snapshot.items.setMetadata(*found, entry.value());
        filled = true;
    }
    if (filled)
        Q_EMIT rowsUpdated();
    // The flag is cleared before the new request, so that each noted request leads to one more
    // pass.
    if (std::exchange(m_metadataAsked, false))
        loadShownMetadata();
}

// Empties the search completely. The released flag is cleared so that showing the panel again does
// not by itself reload the rows.
void ClipboardSearchModel::reset()
{
    clearResults(ClipboardSearchResults());
    m_rowsReleased = false;
}

// Drops running work and waiting changes, then shows the given snapshot. releaseRows passes one
// that still holds the query and first rows, and sets its own flags afterwards because they are
// cleared here.
void ClipboardSearchModel::clearResults(ClipboardSearchResults empty)
{
    m_waitingRows.clear();
    m_waitingRowsPreserve = false;
    m_rowsPartial = false;
    if (m_restTask)
        m_restTask->cancel();
    if (m_fetchTask)
        m_fetchTask->cancel();
    cancelDetailTask();
    // Cancelling is not enough by itself: a coroutine that has its result already is stopped by
    // the changed numbers when it resumes.
    ++m_fetchGeneration;
    ++m_selectionGeneration;
    m_fetchTask.reset();
    m_detailTask.reset();
    setSelection(Settled{});
    setQueryRequest(std::nullopt);
    setSnapshot(std::move(empty));
    m_hasLoadedResults = false;
    m_rowRelease.stop();
}

// Called as the need for the full list comes and goes. If first rows were kept, they stay on
// display while the rest loads behind them; if none were kept, the results are fetched anew.
void ClipboardSearchModel::setKeepsRows(bool keeps)
{
    if (keeps == m_keepsRows)
        return;
    m_keepsRows = keeps;
    if (keeps && m_rowsPartial) {
        m_rowsReleased = false;
        if (m_restTask)
            m_restTask->cancel();
        m_restTask =
            startJob(m_lifetime.token(), &ClipboardSearchModel::loadRest, this, m_snapshot.query, m_fetchGeneration);
    } else if (keeps && m_rowsReleased) {
        reload(false);
    } else {
        // Hidden again before the rest came: the first rows are all that is held, as released.
        if (!keeps && m_rowsPartial) {
            m_rowsReleased = true;
            if (m_restTask)
                m_restTask->cancel();
        }
        scheduleRowRelease();
    }
}

// The wait runs only while the rows are not needed, are settled and take up enough memory to be
// worth dropping. In any other state a wait already begun is stopped.
void ClipboardSearchModel::scheduleRowRelease()
{
    if (!m_keepsRows && m_hasLoadedResults && !m_queryRequest && m_snapshot.items.residentBytes() > releasableRowBytes)
        m_rowRelease.start();
    else
        m_rowRelease.stop();
}

void ClipboardSearchModel::releaseRows()
{
    // Checked again: a fetch or a reset may have come since the wait began.
    if (m_keepsRows || !m_hasLoadedResults || m_queryRequest)
        return;
    // The query of the results stays: loading them again is no new search. So do the first rows,
    // which the panel shows at once when it comes back.
    ClipboardSearchResults kept;
    kept.query = m_snapshot.query;
    // Results with an error keep no rows, so the next showing loads them from scratch.
    if (!m_snapshot.error) {
        const ClipboardListRows &rows = m_snapshot.items;
        for (qsizetype index = 0; index < std::min(rows.size(), keptRowsOnRelease); ++index) {
            kept.items.append(rows.at(index));
            // The row that crosses the byte limit is taken out again: if the third row exceeds it,
            // two are kept, and if the first one does, none are.
            if (kept.items.residentBytes() > keptRowBytesOnRelease) {
                kept.items.removeAt(kept.items.size() - 1);
                break;
            }
        }
    }
    clearResults(std::move(kept));
    // These flags must follow clearResults, which resets them. With some rows kept the results
    // count as loaded but partial, and with none they count as not loaded.
    m_rowsReleased = true;
    m_rowsPartial = !m_snapshot.items.isEmpty();
    m_hasLoadedResults = m_rowsPartial;
}

// Released is tested first because a released list may also be partial: hidden first rows report
// released, and the same rows on display report firstRows.
ClipboardSearchModel::RowsHeld ClipboardSearchModel::rowsHeld() const
{
    if (m_rowsReleased)
        return RowsHeld::released;
    return m_rowsPartial ? RowsHeld::firstRows : RowsHeld::all;
}

// Completes a partial list without setting a query request, so the selection and actions keep
// working on the first rows while the whole results load.
QCoro::Task<> ClipboardSearchModel::loadRest(QString query, qint64 generation, CancellationToken token)
{
    const QPointer<ClipboardSearchModel> self(this);
    std::optional<ClipboardSearchResults> loaded;
    try {
        QCoro::Task<ClipboardSearchResults> load = m_loadResults(query, token);
        ClipboardSearchResults results = co_await load;
        loaded = std::move(results);
    } catch (const std::exception &) {
        // Cancelled: hidden again, or a fetch took over.
    }
    if (!self || token.isCancelled() || !loaded)
        co_return;
    // A fetch that began meanwhile decides: its results replace the rows, or its changes to them
    // load the rest again.
    if (!m_rowsPartial || m_queryRequest || m_fetchGeneration != generation || !textEquals(m_snapshot.query, query))
        co_return;
    // Cleared before the reload below as well: that fetch brings whole results, so nothing partial
    // remains to be completed.
    m_rowsPartial = false;
    // The rows on display must be exactly the start of the loaded ones. If the store changed in
    // between, a normal fetch replaces them and keeps the selection.
    if (loaded->error || !ClipboardRowEdits::isPrefix(m_snapshot.items, loaded->items)) {
        reload(true);
        co_return;
    }
    m_rowEdits.extend(m_snapshot.items, std::move(loaded->items));
    // The selected details are untouched, so no signal is sent for them.
    Q_EMIT snapshotChanged();
    Q_EMIT itemsChanged();
    loadShownMetadata();
    scheduleRowRelease();
}

// Cancels without changing the generations, the rows or the selection, unlike clearResults.
void ClipboardSearchModel::cancelTasks()
{
    if (m_fetchTask)
        m_fetchTask->cancel();
    cancelDetailTask();
}

// Waits until the results of the text at the time of the call are on display. The answer is true
// only if they were applied without an error; a changed text, a cancellation or the lack of a
// fetch gives false.
QCoro::Task<bool> ClipboardSearchModel::waitForResults(CancellationToken token)
{
    const QPointer<ClipboardSearchModel> self(this);
    const QString query = m_queryText;
    std::optional<ClipboardSearchResults> value;
    while (true) {
        if (token.isCancelled() || !textEquals(m_queryText, query))
            co_return false;
        // If fetch 5 is awaited and fetch 6 starts meanwhile, the numbers differ after the await
        // and the loop waits for 6.
        const qint64 generation = m_fetchGeneration;
        value.reset();
        if (m_fetchTask) {
            // The job is copied because the member can be replaced or reset during the await.
            const FetchJob fetch = *m_fetchTask;
            try {
                std::optional<ClipboardSearchResults> fetched = co_await fetch;
                value = std::move(fetched);
            } catch (...) {
                // Cancelled or overtaken: nothing was applied.
            }
            if (!self)
                co_return false;
        }
        // A newer fetch for the same text (a change token's, say) is waited for as well.
        if (m_fetchGeneration == generation)
            break;
    }
    if (token.isCancelled() || !value)
        co_return false;
    co_return !value->error.has_value();
}

// Answers what an action such as Return would work on now: details already at hand, a loader to
// wait for, or nothing when no row is selected.
std::optional<ClipboardSearchModel::ActionSelection> ClipboardSearchModel::actionSelection()
{
    // A fetch is running and the user has chosen no row since it began, so the action waits for
    // the row that the fetch will select.
    if (m_queryRequest && std::holds_alternative<Settled>(m_selection))
        return Pending{std::bind_front(&ClipboardSearchModel::awaitFetchedTarget, m_fetchTask, m_fetchGeneration,
                                       QPointer<ClipboardSearchModel>(this))};
    const auto *requested = std::get_if<Requested>(&m_selection);
    if ((!requested || !requested->loading) && m_snapshot.selectedItem) {
        const std::optional<QUuid> selected = selectedItemID();
        // The details on display may belong to another row than the selected one; acting on them
        // then would use the wrong entry.
        if (selected && m_snapshot.selectedItem->id() == *selected)
            return Ready{ClipboardActionTarget{*m_snapshot.selectedItem}};
    }
    // A chosen row without usable details gets a load of its own, so the action does not depend on
    // the display's detail load surviving.
    if (requested)
        return Pending{std::bind_front(&awaitRequestedTarget,
                                       makeDetailsLoader(requested->request.record, requested->request.query))};
    return std::nullopt;
}

// Static with a weak model pointer, since the action may still hold this loader after the model is
// destroyed.
QCoro::Task<std::optional<ClipboardActionTarget>>
ClipboardSearchModel::awaitFetchedTarget(std::optional<FetchJob> fetch, qint64 generation,
                                         QPointer<ClipboardSearchModel> model, CancellationToken token)
{
    std::optional<ClipboardSearchResults> value;
    if (fetch) {
        // An overtaken fetch ends in OperationCancelled, which is this loader's answer as well.
        const FetchJob job = *fetch;
        std::optional<ClipboardSearchResults> fetched = co_await job;
        value = std::move(fetched);
    }
    // The fetched entry counts only if that fetch is still the latest and its request has ended,
    // which means that its row is what the user sees.
    if (token.isCancelled() || !model || model->m_fetchGeneration != generation || model->m_queryRequest)
        throw OperationCancelled();
    if (!value || !value->selectedItem)
        co_return std::nullopt;
    co_return targetOf(*value->selectedItem);
}

ClipboardSearchModel::TargetLoader ClipboardSearchModel::makeDetailsLoader(const ClipboardRecord &record,
                                                                           const QString &query) const
{
    // The listed row brings its source application and metadata; a record that is not in the list
    // is wrapped in a bare row so that it can still be loaded.
    std::optional<ClipboardListItem> row = m_snapshot.item(record.id);
    if (!row)
        row = ClipboardListItem::bare(record);
    return std::bind_front(&loadTarget, m_loadDetails, *row, query);
}

// Chooses a row or, without a record, clears the choice. Details of a chosen row load in the
// background, and the latest choice wins.
void ClipboardSearchModel::select(const std::optional<ClipboardRecord> &record, bool reload)
{
    const std::optional<QUuid> current = selectedItemID();
    const std::optional<QUuid> chosen = record ? std::optional<QUuid>(record->id) : std::nullopt;
    // Choosing the same row again does nothing if its details are present or on their way. If they
    // failed to load, it tries again; and while a fetch runs, it turns a settled row into an
    // explicit request, which applyResults then puts before the preferred row.
    if (!reload && chosen == current) {
        if (const auto *requested = std::get_if<Requested>(&m_selection)) {
            if (requested->loading || sameID(m_snapshot.selectedItem, chosen))
                return;
        } else if (sameID(m_snapshot.selectedItem, chosen) && (!record || !m_queryRequest)) {
            return;
        }
    }
    const qint64 generation = ++m_selectionGeneration;
    cancelDetailTask();
    if (!record) {
        setSelection(Settled{});
        // While a query is in flight the entry on display stays until its results are applied.
        if (!m_queryRequest)
            setSelectedItem(std::nullopt);
        return;
    }
    // Takes the query of the rows on display, not the text field, because the row was chosen from
    // those rows.
    SelectionRequest request{*record, m_snapshot.query};
    setSelection(Requested{request, true});
    TargetLoader loader = makeDetailsLoader(*record, request.query);
    m_detailTask = startJob(m_lifetime.token(), &ClipboardSearchModel::loadSelection, this, std::move(loader),
                            std::move(request), generation);
}

// Shows the details of a chosen row if that choice still stands and the display still belongs to
// the same query.
QCoro::Task<> ClipboardSearchModel::loadSelection(TargetLoader loader, SelectionRequest request, qint64 generation,
                                                  CancellationToken token)
{
    const QPointer<ClipboardSearchModel> self(this);
    QCoro::Task<std::optional<ClipboardActionTarget>> load = loader(token);
    std::optional<ClipboardActionTarget> target = co_await load;
    if (!self || token.isCancelled() || m_selectionGeneration != generation ||
        !textEquals(m_snapshot.query, request.query))
        co_return;
    if (target)
        setSelectedItem(std::move(target->detail));
    else
        setSelectedItem(std::nullopt);
    // Set after the details, so that whoever reacts to the selection change finds the entry
    // already in the snapshot.
    setSelection(Requested{std::move(request), false});
}

// Moves through the rows and wraps round at both ends. With no selection, or a selected row that
// is not listed, it goes to the first row whatever the offset.
void ClipboardSearchModel::moveSelection(int offset)
{
    const qsizetype count = m_snapshot.items.size();
    if (count == 0)
        return;
    qsizetype position = 0;
    if (const std::optional<QUuid> selected = selectedItemID()) {
        // The remainder can be negative in C++, hence the second addition: with 5 rows, from row 0
        // by -1, it is (-1 + 5) % 5 = 4, the last row.
        if (const std::optional<qsizetype> found = m_snapshot.items.indexOf(*selected))
            position = ((*found + offset) % count + count) % count;
    }
    select(m_snapshot.items.at(position).record(), false);
}

void ClipboardSearchModel::focus()
{
    setFocused(true);
    // The exchange returns the old value, so the signal is sent only when the flag really changes.
    if (!std::exchange(m_selectsAllOnFocus, true))
        Q_EMIT selectsAllOnFocusChanged();
    requestFocus();
}

// Adds typed text to the query and moves the focus to the field. Selecting all is turned off,
// because the next key would otherwise replace what was just added.
void ClipboardSearchModel::appendToQuery(const QString &text)
{
    setQueryText(m_queryText + text);
    setFocused(true);
    if (std::exchange(m_selectsAllOnFocus, false))
        Q_EMIT selectsAllOnFocusChanged();
    requestFocus();
}

// Returns the text to show after the query as a completion, or an empty string. A snippet's name
// is tried first and must match from its start: "in" in "invoice" gives "voice". If it does not,
// the preview text is searched.
QString ClipboardSearchModel::completionHint() const
{
    const QString &query = m_queryText;
    if (query.isEmpty())
        return QString();
    const std::optional<ClipboardEntryDetails> &selected = m_snapshot.selectedItem;
    if (!selected)
        return QString();
    // The rest is cut where the match ends in the name or text, which need not be the query's
    // length: decomposed accents, "ß" for "ss" and ligatures match texts of other lengths.
    if (const std::optional<SnippetRecord> snippet = selected->snippetRecord()) {
        const QString &name = snippet->title();
        const std::optional<text::TextRange> match = text::findFirst(name, query, text::MatchStrength::primary);
        if (match && match->start == 0)
            return name.mid(match->end);
    }
    const QString &preview = selected->preview.textRepresentation;
    const std::optional<text::TextRange> match = text::findFirst(preview, query, text::MatchStrength::secondary);
    if (!match)
        return QString();
    // The match may lie anywhere in the preview, and the hint ends with its line: for "inv" in
    // "send invoice", followed by a line break, the match ends at 8, the line at 12, and the hint
    // is "oice".
    qsizetype end = match->end;
    while (end < preview.size() && !isLineBreak(preview.at(end)))
        ++end;
    return preview.mid(match->end, end - match->end);
}

// The job is kept after being cancelled; its coroutine sees the cancelled token when it resumes
// and changes nothing.
void ClipboardSearchModel::cancelDetailTask()
{
    if (m_detailTask)
        m_detailTask->cancel();
}

void ClipboardSearchModel::setSelection(Selection selection)
{
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void ClipboardSearchModel::setQueryRequest(std::optional<QueryRequest> request)
{
    if (request == m_queryRequest)
        return;
    m_queryRequest = std::move(request);
    Q_EMIT queryRequestChanged();
}

// Replaces rows and details together, so all three signals are sent, and only after the new value
// is in place.
void ClipboardSearchModel::setSnapshot(ClipboardSearchResults snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    Q_EMIT snapshotChanged();
    Q_EMIT itemsChanged();
    Q_EMIT selectedDetailsChanged();
}

// Changes the details alone: the rows are the same, so itemsChanged is left out and the list need
// not be rebuilt.
void ClipboardSearchModel::setSelectedItem(std::optional<ClipboardEntryDetails> details)
{
    if (details == m_snapshot.selectedItem)
        return;
    m_snapshot.selectedItem = std::move(details);
    Q_EMIT snapshotChanged();
    Q_EMIT selectedDetailsChanged();
}

// A counter rather than a flag, so that asking again while the field already counts as focused is
// still seen as a change.
void ClipboardSearchModel::requestFocus()
{
    ++m_focusRequest;
    Q_EMIT focusRequestChanged();
}

} // namespace lumetra
