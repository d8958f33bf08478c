#pragma once
// The data core's one service object: it records what the capture source delivers, and every
// read, change and pasteboard write of stored entries and snippets goes through it to its store.
//
// Threading: thread-safe, without a lock of its own. Changes of stored data run one at a time, in
// submission order, on the write queue; reads go to the store, which serialises them and refuses
// the GUI thread, so callers run the blocking operations on a worker. The capture task's handle is
// guarded by the recording state. Only `changes`, `discardHistoryEntry` and `store` never block.
// The service owns every thread it starts: the capture task (which owns the snapshot reader, which
// owns the provider's ticking) and the write queue; its end stops and joins them all before the
// store closes.
#include "core/history/AsyncStream.h"
#include "core/history/ClipboardProviding.h"
#include "core/history/ClipboardSnapshot.h"
#include "core/history/ItemAccess.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/MemoryCache.h"
#include "core/model/SerialTaskQueue.h"
#include "core/model/SnippetRecord.h"
#include "core/store/ClipboardChanges.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardListMetadata.h"
#include "core/store/ClipboardStorage.h"
#include "core/store/ClipboardStore.h"
#include "platform/support/Clock.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace lumetra {

class ItemAuthenticationRequest;
class UserDefaults;

class ClipboardHistory : public std::enable_shared_from_this<ClipboardHistory> {
public:
    // Authenticates the user before protected content is read when the caller brought no request.
    // Blocks; throws when the user refuses or authentication is unavailable.
    using AuthenticateItem = std::function<void(std::stop_token)>;
    // Authenticates through a request that the interface prepared (embedded or password). Blocks.
    using AuthenticateRequest = std::function<void(ItemAuthenticationRequest &, std::stop_token)>;

    struct Options {
        // The store's configuration; the one in effect (ClipboardDatabaseConfiguration::current)
        // when absent. Tests pass temporary folders and an in-memory key.
        std::optional<ClipboardDatabaseConfiguration> configuration;
        // Where the recording preferences are read; the standard settings when absent.
        std::shared_ptr<UserDefaults> settings;
        // Default: a system-method request over a fresh context, used once.
        AuthenticateItem authenticateItem;
        // Default: authenticates the given request.
        AuthenticateRequest authenticateRequest;
        // Where dates and waits come from; the system clock when absent. Shared with the store.
        std::shared_ptr<const Clock> clock = {};
        // Asks before an item is marked as secure. Default: `authenticateItem` when given, else a
        // system-method request as above, with the reason that names the marking.
        AuthenticateItem authenticateMarking = {};
    };

    // Makes the write queue, the recording state and the source-application cache, and a store of
    // `storage` over the configuration. Opens and creates no file.
    static std::shared_ptr<ClipboardHistory> create(std::shared_ptr<ClipboardProviding> provider,
                                                    ClipboardStorage storage, Options options);
    // With the default options.
    static std::shared_ptr<ClipboardHistory> create(std::shared_ptr<ClipboardProviding> provider,
                                                    ClipboardStorage storage);
    // Stops the capture task and waits for it (as stopRecording does), then runs the changes
    // already queued and stops the write queue, and only then closes the store. Blocks meanwhile.
    ~ClipboardHistory();
    ClipboardHistory(const ClipboardHistory &) = delete;
    ClipboardHistory &operator=(const ClipboardHistory &) = delete;

    const std::shared_ptr<ClipboardStore> &store() const { return m_store; }
    const ClipboardDatabaseConfiguration &configuration() const { return m_configuration; }
    const std::shared_ptr<ClipboardProviding> &provider() const { return m_provider; }
    const std::shared_ptr<const Clock> &clock() const { return m_clock; }
    // How many changes were ever submitted to the write queue (a caller can see its change queued).
    qint64 submittedChanges() const { return m_writeQueue.generation(); }

    // ---- Structure, creation and storage preparation

    // The current revision and a new stream of later ones (each call its own; newest only).
    ClipboardChanges changes();

    // Opens the store unless it is open. While another process holds the database it tries again
    // about every 0.1 s until `timeout` has passed, then throws ClipboardStorageError inUse; zero
    // means one attempt. Other storage errors at once; OperationCancelled when `stop` is requested.
    void prepare(std::chrono::nanoseconds timeout, std::stop_token stop = {});

    // Removes the temporary decrypted copies that earlier runs left, but only while this process
    // holds the database's lease: a second running copy never deletes what the first handed out.
    // Never throws.
    void removeStaleTemporaryFiles() noexcept;

    // Whether the welcome content was never stored. Throws the store's errors.
    bool needsWelcomeContent();

    // Stores one welcome entry per item list (the first the newest, one second apart, unchanged
    // items, unprotected) and the sample snippet, unless the welcome content was stored before.
    // Queued as a change; the store's errors reach the caller. `stop` is checked before queuing
    // only: once queued the change runs and the caller waits for it.
    void insertWelcomeContent(const QList<QList<ClipboardItem>> &historyItems, const QString &snippetName,
                              const QList<ClipboardItem> &snippetItems, const std::optional<QString> &sourceBundleID,
                              std::stop_token stop = {});

    // Recreates a store that could not be opened, copying it into `copyFolder` first when one is
    // given. Queued as a change; throws ClipboardStorageError (inUse while the store is open,
    // copyFailed, resetFailed, …). `stop` is checked before queuing only.
    void resetStorage(const QUrl &copyFolder, std::stop_token stop = {});

    // The record's source application with its display name; nothing without a source or when the
    // capture source cannot name it (then it is asked again next time). Answers are cached.
    std::optional<SourceApp> sourceApp(const ClipboardRecord &record);

    // Deletes the record's history entry in the background and returns at once; a failure is
    // logged.
    void discardHistoryEntry(const ClipboardRecord &record);

    // ---- Recording

    // Opens the store with one attempt and starts the capture task over the provider's snapshot
    // stream, replacing a running one, which is stopped and waited for (see stopRecording) once the
    // new one runs. When the store does not open, logs one line and returns; the caller is not
    // told. Returns at once when `stop` is requested.
    void startRecording(double intervalSeconds, std::stop_token stop = {});
    // Stops the capture task and waits until it and every thread it owns (the snapshot reader and
    // the provider's ticking) have ended; a snapshot being recorded is finished first, its write
    // included. Nothing to do while not recording.
    void stopRecording();
    bool isRecording() const;

    // Whether the last copy that recording tried to store failed because the disk (or the quota)
    // is full: set by such a failure, cleared when a copy is stored again. Other failures leave it
    // as it is. Any thread.
    bool isOutOfSpace() const { return m_outOfSpace.load(); }
    // Called with the new value whenever isOutOfSpace changes, on the write queue's thread (the
    // caller moves it to its own); replaces the one set before, none by default.
    void setOutOfSpaceObserver(std::function<void(bool)> observer);

    // What recording keeps of one snapshot, before the duplicate lookup: the entry with its title,
    // preview kind and secure flag, or nothing when the application's rule is ignore or the text is
    // longer than the limit. Reads the preferences afresh. `preview`, when given, receives the
    // preview the entry was made from (the preview of its items).
    std::optional<ClipboardEntry> recordedEntry(const ClipboardSnapshot &snapshot,
                                                ClipboardPreview *preview = nullptr) const;

    // The kind of an entry, from the first item preview of its preview (unknown for none).
    static ClipboardPreviewKind previewKind(const ClipboardPreview &preview);
    // True when `text` has more than `limit` user-perceived characters (extended grapheme clusters).
    static bool exceedsCharacterLimit(const QString &text, qint64 limit);

private:
    // The owner of the running capture task. One operation at a time under its mutex; the tasks
    // it gives up are stopped and waited for outside it. A task whose body returned by itself (its
    // stream of snapshots ended, as when the display went away) no longer counts as held, so
    // recording then reads as stopped; its finished thread is still joined by the next replace or
    // take, never by itself.
    class RecordingState {
    public:
        // Starts a task with `body` and holds it; the task held before is returned, asked to stop.
        BackgroundTask replace(std::function<void(std::stop_token)> body);
        // The task held, asked to stop; the state holds none afterwards.
        BackgroundTask take();
        // Whether a task is held whose body has not returned.
        bool hasTask() const;

    private:
        mutable std::mutex m_mutex; // before m_task: a body that returns takes it, until m_task is joined
        quint64 m_generation = 0;   // of the task held; bumped by replace and take
        bool m_running = false;     // the body of the task of m_generation has not returned
        BackgroundTask m_task;
    };

    ClipboardHistory(std::shared_ptr<ClipboardProviding> provider, ClipboardStorage storage, Options options);

    // Runs `change` on the write queue after every change submitted before it and waits for it;
    // its exception reaches the caller. The caller's cancellation never reaches a queued change.
    template <typename Change> auto submitChange(Change change) { return m_writeQueue.run(std::move(change)); }

    // The capture task: records each snapshot of the stream, one after another, until the task is
    // stopped. The service stops and joins the task before it goes, so the task uses it freely.
    void captureLoop(Stream<ClipboardSnapshot> snapshots, std::stop_token stop);
    // Recording one snapshot: the entry, then its queued write.
    void record(const ClipboardSnapshot &snapshot);
    // On the write queue: refreshes a stored duplicate or saves the new entry, with `preview` (the
    // preview of its items) as made for recording, so the content is read once; failures are logged.
    void writeEntry(const ClipboardEntry &entry, const ClipboardPreview &preview);
    // On the write queue: isOutOfSpace becomes `full`, the observer told when that changed.
    void setOutOfSpace(bool full);

    AuthenticateItem m_authenticateItem;
    AuthenticateItem m_authenticateMarking;
    AuthenticateRequest m_authenticateRequest;
    const std::shared_ptr<ClipboardProviding> m_provider;
    const std::shared_ptr<ClipboardStore> m_store;
    const ClipboardDatabaseConfiguration m_configuration;
    const std::shared_ptr<UserDefaults> m_settings;
    const std::shared_ptr<const Clock> m_clock;
    SerialTaskQueue m_writeQueue;
    RecordingState m_recordingState;
    std::atomic<bool> m_outOfSpace{false};
    std::mutex m_outOfSpaceMutex; // guards the observer
    std::function<void(bool)> m_outOfSpaceObserver;
    // Answers of the provider's appName; bounded, as nothing else would ever empty it.
    MemoryCache<QString, SourceApp> m_sourceAppCache{256};

    // ---- Item details, unlocking and output (ClipboardHistoryItemAccess.cpp,
    // ClipboardHistoryOutput.cpp)
public:
    // The item as anyone may see it: a secure item's record without items, else its record with
    // items and preview. Nothing when the collection has no item with that identifier. Throws the
    // store's errors.
    std::optional<ClipboardEntryDetails> details(const QUuid &id, ClipboardDataSource source);

    // Authenticates the user for an existing item and answers the access to its full content:
    // through `request` when the interface prepared one, else through the system prompt. Nothing,
    // without any prompt, when the item does not exist. Throws the store's and the authentication's
    // errors, and OperationCancelled when `stop` is requested meanwhile. Does not look at the
    // secure flag; blocks while the user answers.
    std::optional<ItemAccess> unlock(const QUuid &id, ClipboardDataSource source,
                                     const std::shared_ptr<ItemAuthenticationRequest> &request = {},
                                     std::stop_token stop = {});

    // Copies an entry or snippet back to the clipboard: reloads it (its current content is
    // written; the caller's items only when it no longer exists), reads a secure item's content
    // through `access` when that was made for this item of this store, else authenticates first,
    // writes `replacementItems` instead when given (not for secure content unlocked here), marks
    // secure content concealed and transient, and counts the use. The typed-text record becomes a
    // new history entry. Throws the store's, authentication's, payload and write errors (nothing
    // is counted then), FileError(fileNoSuchFile) when a secure item vanished while it was being
    // unlocked, OperationCancelled before the write.
    void prepareOutput(const ClipboardEntry &entry, const std::optional<QList<ClipboardItem>> &replacementItems,
                       const std::optional<ItemAccess> &access, ClipboardDataSource source, std::stop_token stop = {});
    // A history entry, without access.
    void prepareOutput(const ClipboardEntry &entry,
                       const std::optional<QList<ClipboardItem>> &replacementItems = std::nullopt,
                       std::stop_token stop = {});

private:
    // Resolves the items, appends the markers when `secure`, writes them through the provider and
    // hands off the prepared files.
    void writeToPasteboard(const QList<ClipboardItem> &items, bool secure, std::stop_token stop);
    // On the write queue: counts one use of the entry or snippet; failures are logged.
    void recordUse(const ClipboardEntry &entry, ClipboardDataSource source);
    // ---- end of item details, unlocking and output
    // ==== Queries and changes of entries and snippets (ClipboardHistoryQueries.cpp,
    // ClipboardHistoryChanges.cpp) ====
public:
    //
    // Queries go to the store directly; every change is one job on the write queue, which runs
    // even when the caller gives up waiting. `stop` is tested only before a job is queued.

    // Every history record, newest first, for an empty text (not even spaces). Otherwise the
    // unprotected entries whose text contains `searchText` and every entry copied from an
    // application whose display name or identifier contains it, newest first, followed by the
    // typed-text record for `searchText`. Never throws: read failures give no entries.
    QList<ClipboardRecord> historyRecords(const QString &searchText, std::stop_token stop = {});
    // The records of historyRecords(searchText) as rows handed to `sink` (ClipboardHistoryTable::historyRows),
    // except the typed-text record, which is returned (nothing for the empty text). Read failures
    // leave the sink empty; once `stop` is requested it throws OperationCancelled.
    std::optional<ClipboardRecord> historyRows(const QString &searchText, HistoryRowSink &sink,
                                               std::stop_token stop = {});
    // Before the user types: what a search scans first is read once (ClipboardHistoryTable::prepareTextScan),
    // so that the first search finds it ready. True when it was read; throws the store's errors and,
    // once `stop` is requested, OperationCancelled.
    bool prepareSearch(std::stop_token stop = {});
    // Of the history entries `ids`, the records historyRecords(searchText) lists (without the
    // typed-text record), in its order; entries no longer stored are left out. For the few entries
    // a change named. Throws the store's errors.
    QList<ClipboardRecord> historyRecordsAmong(const QString &searchText, const QSet<QUuid> &ids,
                                               std::stop_token stop = {});
    // The snippets ranked by `searchText` (all of them, in the user's order, for an empty text),
    // widened by source application as for history. Throws the store's errors.
    QList<SnippetRecord> snippetRecords(const QString &searchText, std::stop_token stop = {});
    // The user's order of every snippet and the records of those among `ids` still stored (see
    // ClipboardSnippetTable::snippetsAmong). For the few snippets a change named. Throws the store's errors.
    ClipboardSnippetTable::SnippetsAmong snippetsAmong(const QSet<QUuid> &ids, std::stop_token stop = {});
    // The details of a listed history record without protected content; the typed-text record gets
    // the details of `typedText`. A store failure is logged and gives nothing.
    std::optional<ClipboardEntryDetails> recordDetails(const ClipboardRecord &record, const QString &typedText);
    // Item count, typing content and conversion options of the entries, judged by their stored
    // representation types alone. Throws the store's errors.
    QHash<QUuid, ClipboardListMetadata> listMetadata(const QSet<QUuid> &ids, ClipboardDataSource source);
    // The full details of one item; a secure one only after the system prompt succeeded (asked on
    // every call). Nothing for an item that does not exist. Throws store and authentication errors
    // and OperationCancelled.
    std::optional<ClipboardEntryDetails> authenticatedDetails(const QUuid &id, ClipboardDataSource source,
                                                              std::stop_token stop = {});
    // The in-memory details of the text typed into the search field, under the typed-text id.
    ClipboardEntryDetails typedTextDetails(const QString &text) const;

    // Saves a snippet (new when `id` is absent). Protection: true, false, or absent to keep it.
    // Changing protection is authorised first (see authorizeChange). Throws the store's and the
    // authentication's errors.
    SnippetRecord saveSnippet(const std::optional<QUuid> &id, const QString &name, const QList<ClipboardItem> &items,
                              const std::optional<QString> &sourceBundleID, std::optional<bool> requiresAuthentication,
                              const SnippetShortcutUpdate &shortcut, const std::optional<ItemAccess> &access = {},
                              std::stop_token stop = {});
    // A new snippet from content read through `access` (which must be of this service's store; no
    // further prompt), with an access to the new snippet.
    std::pair<SnippetRecord, ItemAccess> saveSnippetWithAccess(const QString &name, const QList<ClipboardItem> &items,
                                                               const std::optional<QString> &sourceBundleID,
                                                               bool requiresAuthentication,
                                                               const SnippetShortcutUpdate &shortcut,
                                                               const ItemAccess &access, std::stop_token stop = {});
    // Changes a snippet's name, protection and shortcut; the content stays.
    SnippetRecord renameSnippet(const QUuid &id, const QString &name, std::optional<bool> requiresAuthentication,
                                const SnippetShortcutUpdate &shortcut, const std::optional<ItemAccess> &access = {},
                                std::stop_token stop = {});
    // Moves the snippets, in their current relative order, in front of `before` (to the end when
    // absent).
    void moveSnippets(const QList<QUuid> &ids, const std::optional<QUuid> &before);
    void removeSnippetShortcut(const QUuid &id);
    // Deletions need no unlock, secure items included.
    void deleteSnippets(const QSet<QUuid> &ids);
    void deleteHistoryEntries(const QSet<QUuid> &ids);
    void deleteSnippet(const QUuid &id);
    void deleteHistoryEntry(const QUuid &id);
    // Deletes every history entry (snippets stay); a failure is logged, the caller is not told.
    void clearHistory();
    // The same, answering whether the history was cleared (a failure is logged as well).
    bool clearHistoryReporting();
    // Replaces the text content of a history entry; the typed-text record becomes a new entry.
    ClipboardRecord updateHistoryEntry(const ClipboardRecord &record, const QList<ClipboardItem> &items,
                                       std::optional<bool> requiresAuthentication,
                                       const std::optional<ItemAccess> &access = {}, std::stop_token stop = {});
    ClipboardRecord setProtection(const QUuid &id, bool requiresAuthentication,
                                  const std::optional<ItemAccess> &access = {}, std::stop_token stop = {});
    // Stores the items as a new history entry under `id`; a protected one costs a prompt.
    ClipboardRecord addHistoryEntry(const QUuid &id, const QList<ClipboardItem> &items,
                                    const std::optional<QString> &sourceBundleID, bool requiresAuthentication,
                                    std::stop_token stop = {});
    // Stores the items as an unprotected history entry under `id` unless that id is taken; a
    // failure is logged.
    void insertWelcomeEntry(const QUuid &id, const QList<ClipboardItem> &items,
                            const std::optional<QString> &sourceBundleID);

private:
    // The source identifiers of the collection whose identifier or application name contains the
    // text; empty when `stop` is requested before every candidate was tried.
    QSet<QString> matchingBundleIDs(const QString &searchText, ClipboardDataSource collection,
                                    const std::stop_token &stop);
    // Throws unless the change of protection `requiresAuthentication` of item `id` (absent: a new
    // item) is allowed: turning protection on, or protecting a new item, needs the prompt; turning
    // it off needs an access to that very item or the prompt.
    void authorizeChange(const std::optional<QUuid> &id, ClipboardDataSource source,
                         std::optional<bool> requiresAuthentication, const std::optional<ItemAccess> &access,
                         const std::stop_token &stop);
    // A new unprotected-or-secure entry of the items as given, dated now.
    ClipboardEntry newEntry(const QUuid &id, const QList<ClipboardItem> &items,
                            const std::optional<QString> &sourceBundleID, bool isSecure) const;
    // ==== end of queries and changes ====
    // ==== Pruning (ClipboardHistoryPruning.cpp) ====
public:
    // Entries older than the retention period in the settings ("historyPeriod", read at every
    // call) are pruned; snippets never are. An entry's age counts from its last capture or copy.

    // Seconds that pruning can wait: until the oldest history entry expires, plus an hour, at most a
    // day; an hour when nothing expires (unlimited retention, an empty or unreadable history) or
    // an entry is already due. Reads the store; never throws.
    double nextMaintenanceDelay();
    // Deletes the history entries stamped strictly before now minus the retention period, as one
    // change on the write queue, and waits for it. Never throws: a failure is logged.
    void pruneExpired();
    // ==== end of pruning ====
};

} // namespace lumetra
