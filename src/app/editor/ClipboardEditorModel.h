#pragma once
// The state behind the editor window: which collection it lists (history or snippets), the history
// rows loaded for the search text, the selection, the draft being edited, the search text and the
// two snippet filters, the last failure sentence, whether the list loads, the phases of the running
// selection task and commit, and the confirmation the window is to show. The application model
// makes one at start-up and keeps it; the window binds to it while open.
//
// Every intent reaches it through `perform` (ClipboardEditorAction). Every action but `open`
// first cancels a pending open and ends the unlock session's `openingEditor` presentation, so a
// user action in the editor ends the unlocks the application kept for the item it asked to show.
//
// The list rows are built from this state each time they are read (listItems, visibleItems): the
// open draft laid over its own row, a new snippet's draft as an extra last row. Building a row
// loads nothing.
//
// Observation: one signal per observed property, emitted only when the value changes, except
// `draftChanged` and `confirmationChanged`, emitted on every assignment. The derived state reads
// these, the draft's own signals, the snippet library's and the unlock session's (`entriesChanged`).
//
// Threading: GUI thread only.
#include "app/editor/ClipboardEditorAction.h"
#include "app/editor/ClipboardEditorCommitAction.h"
#include "app/editor/ClipboardEditorDraft.h"
#include "app/editor/FoldedTextCache.h"
#include "app/items/ClipboardEditorDestination.h"
#include "app/items/ClipboardEditorListItem.h"
#include "app/items/ClipboardListItem.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "core/model/ClipboardDataSource.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/SnippetRecord.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace lumetra {

class AppTelemetry;
class ClipboardHistory;
class ItemActionHandler;
class ItemAuthenticationRequest;
class ItemUnlockSession;
class SnippetLibrary;
class SnippetShortcuts;
struct WorkerPools;

class ClipboardEditorModel final : public QObject {
    Q_OBJECT

public:
    enum class SelectionPhase {
        idle,
        // A selection task opens content into a draft.
        loading,
        // A selection task waits for the user to authenticate a secure entry.
        authenticating,
    };
    enum class CommitPhase {
        idle,
        // A draft is saved, or snippets are reordered.
        saving,
        // A save that changes an item's secure flag.
        protecting,
        // Confirmed rows are deleted.
        deleting,
    };
    // The confirmation the window shows: dropping the draft's unsaved changes to go to a
    // destination, deleting rows, or none.
    struct Confirmation {
        enum class Kind { discard, remove, none };
        Kind kind = Kind::none;
        std::optional<ClipboardEditorDestination> destination;
        QList<ClipboardEditorListItem> rows;

        static Confirmation none() { return {}; }
        static Confirmation discard(ClipboardEditorDestination destination)
        {
            return {Kind::discard, std::move(destination), {}};
        }
        static Confirmation remove(QList<ClipboardEditorListItem> rows) { return {Kind::remove, {}, std::move(rows)}; }
    };

    // Items are read from `history` on the data pool of `pools`; saves, deletions and unlocks go
    // through `itemActions`; the snippet list is `library`'s and the unlocks of secure items are
    // `unlockSession`'s; saves are counted in `telemetry`. All of them must outlive the model.
    // Without `shortcuts` the model makes a registry of its own over `library` and `history`, never
    // started: it serves the conflict check and shortcut removal only.
    ClipboardEditorModel(ItemActionHandler &itemActions, std::shared_ptr<ClipboardHistory> history,
                         SnippetLibrary &library, ItemUnlockSession &unlockSession, WorkerPools &pools,
                         AppTelemetry &telemetry, SnippetShortcuts *shortcuts = nullptr, QObject *parent = nullptr);
    ~ClipboardEditorModel() override;

    // What the model was made over, for the editor's views, which show the same items.
    ItemActionHandler &itemActions() const { return *m_itemActions; }
    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    SnippetLibrary &library() const { return *m_library; }
    ItemUnlockSession &unlockSession() const { return *m_unlockSession; }
    WorkerPools &pools() const { return m_pools; }
    SnippetShortcuts *shortcuts() const { return m_shortcuts; }

    // The history rows of the last list load.
    const QList<ClipboardListItem> &historyItems() const { return m_historyItems; }
    ClipboardDataSource source() const { return m_source; }
    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }
    ClipboardEditorDraft *draft() const { return m_draft.get(); }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    bool showsOnlySnippetsWithShortcuts() const { return m_showsOnlySnippetsWithShortcuts; }
    void setShowsOnlySnippetsWithShortcuts(bool on);
    bool showsOnlyProtectedSnippets() const { return m_showsOnlyProtectedSnippets; }
    void setShowsOnlyProtectedSnippets(bool on);
    const std::optional<QString> &operationError() const { return m_operationError; }
    bool isLoading() const { return m_isLoading; }
    SelectionPhase selectionPhase() const { return m_selectionPhase; }
    CommitPhase commitPhase() const { return m_commitPhase; }
    const Confirmation &confirmation() const { return m_confirmation; }
    bool hasExplicitSelection() const { return m_hasExplicitSelection; }
    // Present while the window observes the history; nothing until then.
    const std::optional<QUuid> &observationID() const { return m_observationID; }

    // A commit runs, or the selection task waits for an authentication.
    bool isBusy() const;
    bool canSave() const;
    // The draft's secure entry is locked: its content is not loaded, or the session no longer
    // holds the unlock it was loaded under.
    bool isDraftLocked() const;
    bool isConfirmingDiscard() const { return m_confirmation.kind == Confirmation::Kind::discard; }
    bool isConfirmingDelete() const
    {
        return m_confirmation.kind == Confirmation::Kind::remove && !m_confirmation.rows.isEmpty();
    }
    // The editor's own failure, else the snippet library's.
    std::optional<QString> displayedError() const;
    // The draft is that of a stored history item.
    bool isEditingHistoryItem() const;
    // The stored snippets, in the user's order; empty until the library has loaded.
    QList<SnippetRecord> storedSnippets() const;

    // The destination a pending discard confirmation goes to. Writing one asks for the discard
    // confirmation; writing nothing ends a pending discard confirmation and leaves any other.
    std::optional<ClipboardEditorDestination> discardDestination() const;
    void setDiscardDestination(const std::optional<ClipboardEditorDestination> &destination);
    // The rows a pending delete confirmation deletes. Writing rows asks for the delete
    // confirmation; writing none ends a pending delete confirmation and leaves any other.
    QList<ClipboardEditorListItem> pendingDeletion() const;
    void setPendingDeletion(const QList<ClipboardEditorListItem> &rows);

    // Drops the draft without saving it (the discard confirmation, before it goes on).
    void dropDraft();

    // The one entry point of the user's intents; `authentication` is used by `unlock` only.
    void perform(const ClipboardEditorAction &action,
                 std::shared_ptr<ItemAuthenticationRequest> authentication = nullptr);

    // ---- loading (run by the window while it is shown)

    // Loads the rows, then reloads the history rows after every revision whose history counter
    // moved, until `token` is cancelled or the store's changes end. `observationID` is present
    // meanwhile.
    QCoro::Task<> observeChanges(CancellationToken token);
    // Loads the history rows for the search text (the snippets first when asked, or when the
    // library has not loaded), publishes them unless a newer load started or the search text
    // changed meanwhile, and reconciles. A failure shows "Items couldn’t be loaded. Try again.";
    // never throws.
    QCoro::Task<> reloadItems(bool reloadingSnippets, CancellationToken token);
    // Brings the selection and the draft in line with the rows: a stored shortcut reaches the
    // snippet's draft unless the user edited it, a multiple selection loses rows no longer
    // visible, a single selected snippet without a draft is opened, and the first row is chosen
    // until the user has chosen one.
    void reconcile();
    // A visible row is selected.
    bool hasVisibleSelection() const;

    // ---- navigation, selection and the window

    // Goes to `destination` at once: the collection, selection, search text and draft switch to
    // it and its content starts loading. The window applies a destination the user agreed to
    // discard for.
    void apply(const ClipboardEditorDestination &destination);
    // The destination that opens a row: a snippet (or the new snippet's row) by its identifier,
    // a history row by its record.
    ClipboardEditorDestination destinationForRow(const ClipboardEditorListItem &row) const;
    void clearFilters();
    // The list shows every snippet in stored order and nothing is pending: rows may be dragged.
    bool canReorder() const;
    // The list's selection changed; ignored while a commit runs.
    void updateSelection(const QSet<QUuid> &ids);
    // The collection picker changed.
    void selectCollection(ClipboardDataSource source);
    // The window closes: pending work stops, a secure draft or an untouched new snippet goes, and
    // any confirmation ends.
    void windowWillClose();
    // Stops the pending open (the window calls it when the application is hidden).
    void cancelOpening();
    // Stops the selection task; with `reselect` the list shows the draft's row again.
    void cancelSelection(bool reselect);
    // Reopens a locked draft whose entry was unlocked elsewhere; returns once that opening ended.
    QCoro::Task<> refreshUnlockedDraft(CancellationToken token);

    // ---- commits; each answers whether it committed

    // Runs the commit the action names (save, confirmDelete or moveSnippets) and answers its
    // result. Every control of the editor window commits through here.
    QCoro::Task<bool> commit(ClipboardEditorCommitAction action, CancellationToken token = {});

    // Saves the draft: a history item's content or protection, or a snippet after its shortcut
    // checks with the smallest write; then reopens the stored item. A failure shows one sentence
    // and keeps the draft with every edit.
    QCoro::Task<bool> save(CancellationToken token);

    // Deletes the rows the user confirmed, then reloads and selects again. A failure shows
    // "The selected items couldn’t be deleted. Try again." and changes nothing else.
    QCoro::Task<bool> confirmDelete(QList<ClipboardEditorListItem> rows, CancellationToken token);
    // Moves the visible rows at `offsets` in front of the visible row at `destination` (the row
    // count for the end), reloads and reopens the selected snippet. Refused (nothing sent) unless
    // the snippets can be reordered and every offset names a stored snippet's row; a failure
    // shows "Snippets couldn’t be reordered. Try again.".
    QCoro::Task<bool> moveSnippets(std::set<qsizetype> offsets, qsizetype destination, CancellationToken token);

    // The rows of the current collection, unfiltered, in list order.
    QList<ClipboardEditorListItem> listItems() const;
    // The rows of listItems that the filters and the search text let through, in the same order.
    QList<ClipboardEditorListItem> visibleItems() const;
    bool matchesFilters(const ClipboardEditorListItem &row) const;
    ClipboardEditorListItem historyRow(const ClipboardListItem &item) const;
    // Nothing for an item that is not a snippet.
    std::optional<ClipboardEditorListItem> snippetRow(const ClipboardListItem &item) const;

    // The name of a new snippet duplicated from one titled `title`: the title and " copy", numbered
    // from 2 when a stored snippet has that name (exact comparison).
    QString duplicateName(const QString &title) const;
    // A history row for `record`, with the source application and list metadata of the loaded row
    // of the same identifier, if any.
    ClipboardListItem historyListItem(const ClipboardRecord &record) const;

Q_SIGNALS:
    // An opening found its destination: the window should come up.
    void presentationRequested();
    void historyItemsChanged();
    void sourceChanged();
    void selectedIDsChanged();
    void draftChanged();
    void queryChanged();
    void showsOnlySnippetsWithShortcutsChanged();
    void showsOnlyProtectedSnippetsChanged();
    void operationErrorChanged();
    void isLoadingChanged();
    void selectionPhaseChanged();
    void commitPhaseChanged();
    void confirmationChanged();
    void hasExplicitSelectionChanged();

private:
    friend class ClipboardEditorModelProbe; // tests drive the state the model's own work sets

    // The content about to become a draft: the entry (with its items unless still locked), whether
    // the draft edits it or starts a new snippet from it, the field to focus, and a duplicate's name.
    struct Opening {
        enum class Kind { existing, newSnippet };
        ClipboardEntryDetails detail;
        Kind kind = Kind::existing;
        std::optional<ClipboardEditorField> focus;
        std::optional<QString> duplicateName;
    };

    // Opening stored content into drafts. Each runs inside a task of the model and stops with
    // OperationCancelled once the model is gone; a missing entry is FileError(fileNoSuchFile).
    // Installs the draft of `destination` and selects its row; a failure keeps the draft shown and
    // shows one sentence, a cancellation nothing.
    // A new snippet's draft opened with `keepID` keeps that identifier (its content reopened).
    // A history destination's details are read again from the store, unless `historyDetails` says
    // that the caller has just read them there.
    enum class HistoryDetails { reload, current };
    QCoro::Task<> openDraft(ClipboardEditorDestination destination, CancellationToken token,
                            std::optional<QUuid> keepID = std::nullopt,
                            HistoryDetails historyDetails = HistoryDetails::reload);
    // The draft of a destination that names content; none for the others.
    QCoro::Task<std::unique_ptr<ClipboardEditorDraft>>
    makeDraft(ClipboardEditorDestination destination, CancellationToken token,
              std::optional<QUuid> keepID = std::nullopt, HistoryDetails historyDetails = HistoryDetails::reload);
    QCoro::Task<std::optional<Opening>> loadOpening(ClipboardEditorDestination destination, CancellationToken token,
                                                    HistoryDetails historyDetails = HistoryDetails::reload);
    // A stored snippet, from the library's row when it has one, else from the store.
    QCoro::Task<ClipboardEntryDetails> loadSnippetDetails(QUuid id, CancellationToken token);
    // A secure entry's content when the session holds its unlock; else, when `focus` is the content,
    // unlocked with the session's own prompt (a placeholder draft shown meanwhile); else as given.
    QCoro::Task<ClipboardEntryDetails> resolveSecureContent(ClipboardEntryDetails details,
                                                            std::optional<ClipboardEditorField> focus,
                                                            CancellationToken token);
    void selectDraftRow();
    QCoro::Task<ClipboardEntryDetails> loadHistoryDetails(QUuid id, CancellationToken token);
    QCoro::Task<ClipboardEntryDetails> loadDuplicateSource(QUuid id, CancellationToken token);
    QCoro::Task<ClipboardEntryDetails> loadConversionDetails(ClipboardEditorListItem row, bool asPlainText,
                                                             CancellationToken token);
    static void ensureAlive(const QPointer<ClipboardEditorModel> &self);

    void setHistoryItems(const QList<ClipboardListItem> &items);
    void setSource(ClipboardDataSource source);
    void setSelectedIDs(const QSet<QUuid> &ids);
    void setDraft(std::unique_ptr<ClipboardEditorDraft> draft);
    void setOperationError(const std::optional<QString> &error);
    void setLoading(bool loading);
    void setSelectionPhase(SelectionPhase phase);
    void setCommitPhase(CommitPhase phase);
    void setConfirmation(Confirmation confirmation);
    void setHasExplicitSelection(bool explicitSelection);

    // The draft laid over a stored row, if it is that row's.
    const ClipboardEditorDraft *historyOverlay(const QUuid &id) const;
    const ClipboardEditorDraft *snippetOverlay(const QUuid &id) const;
    // The search text folded for containment, and the filter test with it.
    bool matches(const ClipboardEditorListItem &row, const QString &foldedQuery) const;
    // Case- and accent-insensitive containment of an already folded search text.
    bool containsFolded(const QString &text, const QString &foldedQuery) const;

    // Work the model runs as a task of its own, given the task's token.
    using Operation = std::function<QCoro::Task<>(CancellationToken)>;
    // Loads the history rows for a search text.
    using LoadHistoryItems = std::function<QCoro::Task<QList<ClipboardListItem>>(QString, CancellationToken)>;

    // What `perform` dispatches to.
    void open(Operation operation);
    void convertText(bool asPlainText, QUndoStack *undoStack);
    void requestDelete(const QSet<QUuid> &ids);
    void performItemAction(ClipboardItemAction action, const ClipboardEditorListItem &row);
    void duplicateSnippet(const std::optional<QUuid> &id);
    // Goes to `destination`, or asks first when the draft has unsaved changes; false while a
    // commit runs.
    bool navigate(const ClipboardEditorDestination &destination);
    // Where the application's open goes once the rows are loaded; true when the window is to
    // appear.
    bool openDestination(const ClipboardEditorDestination &destination);
    void unlock(std::shared_ptr<ItemAuthenticationRequest> authentication, std::optional<bool> conversion);
    void discard();
    void saveAsSnippet();
    void applySelection(const QSet<QUuid> &ids);
    void dropSecureDraft();

    // The one selection task: starts `operation` in `phase`, after stopping the running one.
    void runSelectionTask(SelectionPhase phase, Operation operation);
    // Enters a commit phase unless a commit or an authentication runs (or `token` is cancelled).
    bool beginCommit(CommitPhase phase, const CancellationToken &token);
    // Opens the content of `draft`'s entry again (after an unlock) and carries its edits over.
    QCoro::Task<> reopenDraftContent(std::shared_ptr<ClipboardEditorDraft> draft,
                                     std::optional<ClipboardEditorField> focus, CancellationToken token);
    // Saving (ClipboardEditorSave.cpp).
    // Writes a stored history item's edited text, or else its protection; then reopens it and
    // reloads the rows.
    QCoro::Task<> saveHistoryItem(std::shared_ptr<ClipboardEditorDraft> draft, CancellationToken token);
    // Whether the snippet may be saved: the registry reloads, a stored snippet follows a shortcut
    // changed elsewhere, then a taken combination, then a typing shortcut on content that cannot
    // be typed, refuse. The reason is in `operationError` when not.
    QCoro::Task<bool> validateSnippetSave(std::shared_ptr<ClipboardEditorDraft> draft, CancellationToken token);
    // The smallest write that stores the snippet draft; answers the stored record.
    QCoro::Task<SnippetRecord> saveSnippet(std::shared_ptr<ClipboardEditorDraft> draft, CancellationToken token);
    // "succeeded", and the shortcut feature's use when the save set the shortcut anew.
    void recordSnippetSaved(const SnippetRecord &record, const ClipboardEditorDraft &draft);
    // The bodies of the model's tasks; each holds the model weakly.
    static QCoro::Task<> selectionTaskBody(QPointer<ClipboardEditorModel> self, qint64 revision, Operation operation,
                                           CancellationToken token);
    static QCoro::Task<> openTaskBody(QPointer<ClipboardEditorModel> self, qint64 revision, Operation operation,
                                      CancellationToken token);
    static QCoro::Task<> openOperation(QPointer<ClipboardEditorModel> self, ClipboardEditorDestination destination,
                                       CancellationToken token);
    static QCoro::Task<> openDraftOperation(QPointer<ClipboardEditorModel> self, ClipboardEditorDestination destination,
                                            CancellationToken token);
    static QCoro::Task<> unlockOperation(QPointer<ClipboardEditorModel> self, QUuid secureID,
                                         std::shared_ptr<ClipboardEditorDraft> draft,
                                         std::shared_ptr<ItemAuthenticationRequest> authentication,
                                         std::optional<bool> conversion, CancellationToken token);
    static QCoro::Task<> reopenOperation(QPointer<ClipboardEditorModel> self,
                                         std::shared_ptr<ClipboardEditorDraft> draft, CancellationToken token);

    ItemActionHandler *const m_itemActions;
    const std::shared_ptr<ClipboardHistory> m_history;
    SnippetLibrary *const m_library;
    ItemUnlockSession *const m_unlockSession;
    WorkerPools &m_pools;
    AppTelemetry &m_telemetry;
    SnippetShortcuts *const m_shortcuts;

    QList<ClipboardListItem> m_historyItems;
    ClipboardDataSource m_source = ClipboardDataSource::snippets;
    QSet<QUuid> m_selectedIDs;
    std::shared_ptr<ClipboardEditorDraft> m_draft;
    QString m_query;
    bool m_showsOnlySnippetsWithShortcuts = false;
    bool m_showsOnlyProtectedSnippets = false;
    std::optional<QString> m_operationError;
    bool m_isLoading = false;
    SelectionPhase m_selectionPhase = SelectionPhase::idle;
    CommitPhase m_commitPhase = CommitPhase::idle;
    Confirmation m_confirmation;
    LoadHistoryItems m_loadHistoryItems;
    Job<void> m_openTask;
    Job<void> m_selectionTask;
    qint64 m_selectionRevision = 0;
    qint64 m_openingRevision = 0;
    bool m_hasExplicitSelection = false;
    std::optional<QUuid> m_observationID;
    qint64 m_loadGeneration = 0;
    mutable FoldedTextCache m_foldedTexts;
    // The parent of the model's tasks: cancelled when the model goes, so that their waits end.
    CancellationSource m_lifetime;
};

} // namespace lumetra
