#pragma once
// One search over one data source: the query the user types, the rows fetched for it, the selected
// row with its details, the focus of the search field and its completion hint, and the entry an
// item action applies to. The model holds no widget; the panel's views bind to it.
//
// Every change of the query fetches at once, without debounce. A reload cancels the fetch it
// replaces (its loader sees the stop request) and two generation counters, one for fetching and one
// for selecting, decide whether a finished piece of work may still change anything: overtaken work
// never does.
//
// Threading: GUI thread only. Fetches and detail loads are jobs on the GUI thread; only the loaders
// given at creation leave it.
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSearchResults.h"
#include "app/items/ClipboardListItem.h"
#include "app/items/ClipboardRowEdits.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardRecord.h"
#include "core/store/ClipboardChanges.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace lumetra {

class AppTelemetry;

class ClipboardSearchModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString queryText READ queryText WRITE setQueryText NOTIFY queryTextChanged)
    Q_PROPERTY(bool isFocused READ isFocused WRITE setFocused NOTIFY isFocusedChanged)
    Q_PROPERTY(qint64 focusRequest READ focusRequest NOTIFY focusRequestChanged)
    Q_PROPERTY(bool selectsAllOnFocus READ selectsAllOnFocus NOTIFY selectsAllOnFocusChanged)

public:
    // Loads the whole result list for a query. Never fails: a failure comes back as results with an
    // error; only a cancellation (its token's) may be thrown. The token's stop request reaches the
    // store work of an overtaken query.
    using LoadResults = std::function<QCoro::Task<ClipboardSearchResults>(QString query, CancellationToken token)>;
    // Loads one row's details for a query; nothing when they cannot be loaded. Only a cancellation
    // may be thrown.
    using LoadDetails = std::function<QCoro::Task<std::optional<ClipboardEntryDetails>>(
        ClipboardListItem row, QString query, CancellationToken token)>;
    // What the history results of a query need after the entries `ids` changed, given their
    // typed-text row; nothing when it failed. Only a cancellation may be thrown.
    using LoadChanges = std::function<QCoro::Task<std::optional<ClipboardResultChanges>>(
        QString query, QSet<QUuid> ids, std::optional<ClipboardListItem> typed, CancellationToken token)>;
    // Loads the list metadata of history entries. Only store failures and a cancellation are thrown.
    using LoadMetadata =
        std::function<QCoro::Task<QHash<QUuid, ClipboardListMetadata>>(QSet<QUuid> ids, CancellationToken token)>;
    using PrepareSearch = ClipboardSearchPreparer;
    // Yields the target of an action once loaded; see actionSelection for what it may throw.
    using TargetLoader = std::function<QCoro::Task<std::optional<ClipboardActionTarget>>(CancellationToken token)>;

    // The selected entry's details are loaded and belong to the selection.
    struct Ready {
        ClipboardActionTarget target;
    };
    // The target is known only after waiting.
    struct Pending {
        TargetLoader load;
    };
    using ActionSelection = std::variant<Ready, Pending>;

    // Empty results, no query, nothing selected, the field focused; nothing is loaded. The loaders
    // are kept for the model's life; `telemetry` must outlive it. Work is cancelled with `lifetime`
    // and when the model goes.
    ClipboardSearchModel(ClipboardDataSource source, LoadResults loadResults, LoadDetails loadDetails,
                         AppTelemetry &telemetry, const CancellationToken &lifetime = {}, QObject *parent = nullptr);
    ~ClipboardSearchModel() override;

    ClipboardDataSource source() const { return m_source; }
    // The loader that update() uses; without one, every update reloads.
    void setLoadChanges(LoadChanges loadChanges) { m_loadChanges = std::move(loadChanges); }
    // The loader that showRows() uses; without one, rows stay as they were loaded.
    void setLoadMetadata(LoadMetadata loadMetadata) { m_loadMetadata = std::move(loadMetadata); }
    // The loader that prepareSearch() uses; without one, it does nothing.
    void setPrepareSearch(PrepareSearch prepareSearch) { m_prepareSearch = std::move(prepareSearch); }
    // Someone is about to type (the panel shows): what a first search scans is read ahead in the
    // background, once the fetch under way (if any) is applied, so that its rows come first. One
    // runs at a time; a call while one runs does nothing.
    void prepareSearch();
    // The rows the list shows now. The history rows from `metadataMargin` rows before the first of
    // them to as many after the last that have no list metadata get it in one load (one load runs
    // at a time; rows shown meanwhile are served after it); each row takes it as it arrives
    // (rowsUpdated). Newly applied results are served for the same rows again.
    void showRows(const QSet<QUuid> &ids);
    static constexpr qsizetype metadataMargin = 50;

    const QString &queryText() const { return m_queryText; }
    // A text that differs (by canonical equivalence) is stored, notified and fetched at once; an
    // equal one is stored without a word.
    void setQueryText(const QString &text);
    // Whether the search field has, or is to take, keyboard focus; the field writes it back.
    bool isFocused() const { return m_isFocused; }
    void setFocused(bool focused);
    // Grows by one each time the field is asked to take focus again.
    qint64 focusRequest() const { return m_focusRequest; }
    // Whether taking focus selects the field's whole text.
    bool selectsAllOnFocus() const { return m_selectsAllOnFocus; }

    // The results on display, their rows, one row by identifier, and the selected row's details.
    const ClipboardSearchResults &snapshot() const { return m_snapshot; }
    const ClipboardListRows &items() const { return m_snapshot.items; }
    std::optional<ClipboardListItem> item(const QUuid &id) const { return m_snapshot.item(id); }
    const std::optional<ClipboardEntryDetails> &selectedDetails() const { return m_snapshot.selectedItem; }

    // The selected row's identifier: the settled one, or the requested row's.
    std::optional<QUuid> selectedItemID() const;
    // True while a chosen row's details load.
    bool isLoadingSelection() const;
    // True from the start of a fetch until its results are applied.
    bool isQueryInFlight() const { return m_queryRequest.has_value(); }
    // Grows with every new selection, reload, reset and applied result.
    qint64 selectionGeneration() const { return m_selectionGeneration; }

    // Fetches the current query again, cancelling the fetch under way. `preservingSelection` keeps
    // the selected row when the query is still the one on display; `preferredID` names the row to
    // select when the results arrive (for the same query, a request without one keeps the one of
    // the request it replaces).
    void reload(bool preservingSelection, std::optional<QUuid> preferredID = std::nullopt);
    // After the store saved, changed or deleted the history entries `ids`: when the results on
    // display are loaded ones of the current query without an error and nothing is fetched, only
    // those entries are read again and their rows put in place in the rows on display, without a
    // second list (the same rows a reload would give, applied as a reload's, selection and all);
    // else, or when that fails, a reload.
    void update(const QSet<QUuid> &ids, bool preservingSelection);
    // After the store published a change of history rows: with the empty query, the rows on display
    // take them as published, without reading the store (the same rows a reload would give, applied
    // as update() applies its rows, selection and all); with a query (which the published rows
    // cannot be matched against), update() with their identifiers. While a fetch runs they wait
    // and follow its results, taken in together.
    void applyHistoryRows(const QList<ClipboardRowChange> &rows, bool preservingSelection);
    // Announces every edit of the rows on display that is made in place (applyHistoryRows, update);
    // whole new results come as itemsChanged alone.
    ClipboardRowEdits *rowEdits() { return &m_rowEdits; }
    // Cancels all work and shows the empty results; the query and the focus stay, nothing is fetched.
    void reset();
    // Cancels the running fetch and detail load; nothing else changes.
    void cancelTasks();

    // Whether the rows stay while nobody looks at them (true at first). Told not to keep them, a
    // model whose applied rows take more than `releasableRowBytes` lets them go after a delay
    // (`defaultRowReleaseDelay` unless set) from the last results applied, keeping the query and the first rows (at
    // most `keptRowsOnRelease` rows of at most `keptRowBytesOnRelease` bytes, none after an error): a history of years
    // then holds no long list while the panel is hidden. The first rows follow published rows of the empty query
    // (applyHistoryRows, with the selection cleared); any other change lets them go too. Told to keep the rows again,
    // the model shows the first rows at once, without a fetch in flight, and loads the query's results behind them
    // (RowsHeld::firstRows): when they begin with the rows shown, the rest is appended to them (rowEdits), else the
    // query is reloaded keeping the selection. Without first rows the query is reloaded at once.
    void setKeepsRows(bool keeps);
    bool keepsRows() const { return m_keepsRows; }
    enum class RowsHeld {
        // The results' rows, all of them (or none loaded).
        all,
        // Let go while not kept: none, or the first rows.
        released,
        // Kept again: the first rows, while the rest loads behind them.
        firstRows,
    };
    RowsHeld rowsHeld() const;
    static constexpr qsizetype keptRowsOnRelease = 100;
    static constexpr std::size_t keptRowBytesOnRelease = 256 * 1024;
    void setRowReleaseDelay(std::chrono::milliseconds delay) { m_rowRelease.setInterval(delay); }
    static constexpr std::size_t releasableRowBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultRowReleaseDelay{60'000};
    // Waits for the fetch of the current query: true when its results are on display without an
    // error; false when the query changes meanwhile, on an error, after a reset, when nothing was
    // fetched, or when `token` is cancelled. After a finished fetch it answers at once.
    QCoro::Task<bool> waitForResults(CancellationToken token = {});

    // Which entry an action applies to: ready when the selected entry's details are on display,
    // pending while they or the results of a query in flight load, nothing without a selection.
    // A pending loader throws OperationCancelled when its caller's token is cancelled or a newer
    // fetch overtook the one it waited for, and FileError(fileNoSuchFile) when a chosen row can no
    // longer be loaded. It changes nothing in the model.
    std::optional<ActionSelection> actionSelection();
    // Loads the details of a record's row (a bare history row when it is not on display) for a
    // query, afresh at each call; the loader holds no reference to the model.
    TargetLoader makeDetailsLoader(const ClipboardRecord &record, const QString &query) const;

    // Chooses a row (nothing clears the selection) and loads its details. Without `reload`, choosing
    // the row that is already selected and shown (or loading) changes nothing.
    void select(const std::optional<ClipboardRecord> &record, bool reload = false);
    // Moves the selection by `offset` rows (-1 up, +1 down), wrapping around; without a selected row
    // among the rows, the first row.
    void moveSelection(int offset);
    // Asks the field to take focus and select its text.
    void focus();
    // Appends typed characters to the query and asks the field to take focus without selecting.
    void appendToQuery(const QString &text);
    // What the search field shows after the query: the rest of a selected snippet's name that the
    // query begins (case and diacritics ignored), else the rest of the line after the query's first
    // occurrence in the selected entry's preview text (case ignored); "" for none.
    QString completionHint() const;

Q_SIGNALS:
    void queryTextChanged();
    void isFocusedChanged();
    void focusRequestChanged();
    void selectsAllOnFocusChanged();
    void selectionChanged();
    void queryRequestChanged();
    // A whole new snapshot notifies all three; a change of the selected entry alone notifies
    // snapshotChanged and selectedDetailsChanged.
    void snapshotChanged();
    void itemsChanged();
    void selectedDetailsChanged();
    // Rows took their list metadata: the same rows in the same order, drawn anew.
    void rowsUpdated();

private:
    struct SelectionRequest {
        ClipboardRecord record;
        // The query of the results on display when the row was chosen.
        QString query;
        bool operator==(const SelectionRequest &) const = default;
    };
    struct Settled {
        std::optional<QUuid> id;
        bool operator==(const Settled &) const = default;
    };
    struct Requested {
        SelectionRequest request;
        // True while the row's details load, false once they were applied.
        bool loading = true;
        bool operator==(const Requested &) const = default;
    };
    using Selection = std::variant<Settled, Requested>;
    struct QueryRequest {
        QString query;
        std::optional<QUuid> preferredID;
        bool operator==(const QueryRequest &) const = default;
    };
    using FetchJob = Job<std::optional<ClipboardSearchResults>>;
    // Fetched results: whole ones, or (with `changes`) the changes to the rows on display, with
    // the query, error and first row's details in `results`.
    struct Incoming {
        ClipboardSearchResults results;
        std::optional<ClipboardResultChanges> changes;
    };

    // The rows of `query`: the changes to the rows on display when `changed` names entries, else
    // (or when that fails) loaded whole.
    QCoro::Task<std::optional<ClipboardSearchResults>>
    fetch(QString query, qint64 generation, std::optional<QUuid> preserved, std::optional<QSet<QUuid>> changed,
          std::optional<ClipboardResultChanges> known, CancellationToken token);
    // `known`: the changes themselves, when nothing needs to be read for them.
    void startFetch(bool preservingSelection, std::optional<QUuid> preferredID, std::optional<QSet<QUuid>> changed,
                    std::optional<ClipboardResultChanges> known = std::nullopt);
    QCoro::Task<std::optional<ClipboardSearchResults>>
    applyResults(Incoming incoming, qint64 generation, std::optional<QUuid> preserved, CancellationToken token);
    QCoro::Task<> loadSelection(TargetLoader loader, SelectionRequest request, qint64 generation,
                                CancellationToken token);
    static QCoro::Task<std::optional<ClipboardActionTarget>> awaitFetchedTarget(std::optional<FetchJob> fetch,
                                                                                qint64 generation,
                                                                                QPointer<ClipboardSearchModel> model,
                                                                                CancellationToken token);

    void loadShownMetadata();
    QCoro::Task<> loadMetadata(QSet<QUuid> ids, CancellationToken token);
    QCoro::Task<> runPrepareSearch(CancellationToken token);
    // The end of applying results: they go on display with their selected entry, settled. Gives
    // back the results without their rows.
    ClipboardSearchResults commitResults(Incoming incoming);
    void cancelDetailTask();
    void setSelection(Selection selection);
    void setQueryRequest(std::optional<QueryRequest> request);
    void setSnapshot(ClipboardSearchResults snapshot);
    void setSelectedItem(std::optional<ClipboardEntryDetails> details);
    void requestFocus();
    // Starts or stops the wait before the rows go, as the rows and setKeepsRows() now ask.
    void scheduleRowRelease();
    void releaseRows();
    // Loads the query's whole results behind the first rows on display.
    QCoro::Task<> loadRest(QString query, qint64 generation, CancellationToken token);
    // Cancels all work and puts `empty` on display, nothing selected.
    void clearResults(ClipboardSearchResults empty);

    const ClipboardDataSource m_source;
    const LoadResults m_loadResults;
    const LoadDetails m_loadDetails;
    LoadChanges m_loadChanges;
    LoadMetadata m_loadMetadata;
    PrepareSearch m_prepareSearch;
    std::optional<Job<void>> m_prepareTask;
    // prepareSearch() was called while a fetch ran.
    bool m_prepareAsked = false;
    // Published history rows that came while a fetch ran, in the order they came, and whether one
    // of them asked to keep the selection; applied after the fetch's results.
    QList<ClipboardRowChange> m_waitingRows;
    bool m_waitingRowsPreserve = false;
    ClipboardRowEdits m_rowEdits;
    QSet<QUuid> m_shownRows;
    std::optional<Job<void>> m_metadataTask;
    // Rows were shown while a metadata load ran.
    bool m_metadataAsked = false;
    AppTelemetry &m_telemetry;
    Selection m_selection = Settled{};
    std::optional<QueryRequest> m_queryRequest;
    // The latest fetch; stays set after it ended, so waiting on it answers at once. Its value keeps
    // the selected entry and the error, not the rows: those live in the snapshot alone, so that
    // filling in a row's metadata copies no list.
    std::optional<FetchJob> m_fetchTask;
    std::optional<Job<void>> m_detailTask;
    // Both only grow.
    qint64 m_fetchGeneration = 0;
    qint64 m_selectionGeneration = 0;
    QString m_queryText;
    bool m_isFocused = true;
    qint64 m_focusRequest = 0;
    bool m_selectsAllOnFocus = true;
    ClipboardSearchResults m_snapshot;
    // True while m_snapshot holds applied results (not the empty ones of a reset).
    bool m_hasLoadedResults = false;
    bool m_keepsRows = true;
    // The rows went while not kept; the query's results are loaded again when they are kept.
    bool m_rowsReleased = false;
    // Only the first rows of the results are on display (while released, and once kept again until
    // the rest came).
    bool m_rowsPartial = false;
    std::optional<Job<void>> m_restTask;
    QTimer m_rowRelease;
    // Last, so that the model's work is cancelled before anything else of it goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
