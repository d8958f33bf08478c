#include "core/history/ClipboardHistory.h"

#include "core/model/Log.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "core/store/PayloadResolution.h"
#include "core/store/PreparedFileCache.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

namespace lumetra {

namespace {

std::shared_ptr<UserDefaults> settingsOrStandard(std::shared_ptr<UserDefaults> settings)
{
    if (settings)
        return settings;
    // The standard store lives as long as the process; the pointer only borrows it.
    return std::shared_ptr<UserDefaults>(&UserDefaults::standard(), [](UserDefaults *) {});
}

} // namespace

std::shared_ptr<ClipboardHistory> ClipboardHistory::create(std::shared_ptr<ClipboardProviding> provider,
                                                           ClipboardStorage storage, Options options)
{
    return std::shared_ptr<ClipboardHistory>(new ClipboardHistory(std::move(provider), storage, std::move(options)));
}

std::shared_ptr<ClipboardHistory> ClipboardHistory::create(std::shared_ptr<ClipboardProviding> provider,
                                                           ClipboardStorage storage)
{
    return create(std::move(provider), storage, Options());
}

ClipboardHistory::ClipboardHistory(std::shared_ptr<ClipboardProviding> provider, ClipboardStorage storage,
                                   Options options)
    : m_authenticateItem(
          options.authenticateItem ? options.authenticateItem : AuthenticateItem([](std::stop_token stop) {
              // Each prompt gets a request of its own, dropped after use.
              ItemAuthenticationRequest request(ItemAuthenticationRequest::Method::system);
              authenticate(request, stop);
          })),
      m_authenticateMarking(options.authenticateMarking ? std::move(options.authenticateMarking)
                            : options.authenticateItem
                                ? std::move(options.authenticateItem)
                                : AuthenticateItem([](std::stop_token stop) {
                                      ItemAuthenticationRequest request(ItemAuthenticationRequest::Method::system);
                                      authenticate(request, stop, ItemAuthenticationPurpose::markSecure);
                                  })),
      m_authenticateRequest(options.authenticateRequest
                                ? std::move(options.authenticateRequest)
                                : AuthenticateRequest([](ItemAuthenticationRequest &request, std::stop_token stop) {
                                      authenticate(request, stop);
                                  })),
      m_provider(std::move(provider)),
      m_store(std::make_shared<ClipboardStore>(
          storage, options.configuration ? *options.configuration : ClipboardDatabaseConfiguration::current(),
          std::move(options.clock))),
      // The store's copy: on disk its key source answers from the key held with the lease.
      m_configuration(m_store->database().configuration()), m_settings(settingsOrStandard(std::move(options.settings))),
      m_clock(m_store->database().clock())
{
    // Published rows carry their application as the lists show it.
    m_store->publisher().setSourceAppLookup([this](const ClipboardRecord &record) { return sourceApp(record); });
}

ClipboardHistory::~ClipboardHistory()
{
    // The capture task first, while everything it uses is still here; the members then go in
    // reverse order: the write queue runs what is queued and stops, and the store closes last.
    stopRecording();
    // The store may outlive the history; its changes no longer name applications through it.
    m_store->publisher().setSourceAppLookup({});
}

ClipboardChanges ClipboardHistory::changes()
{
    return m_store->publisher().changes();
}

void ClipboardHistory::prepare(std::chrono::nanoseconds timeout, std::stop_token stop)
{
    m_store->database().open(timeout, stop);
}

void ClipboardHistory::removeStaleTemporaryFiles() noexcept
{
    try {
        m_store->database().whileHoldingLease([](const ClipboardDatabaseConfiguration &configuration) {
            PreparedFileCache::shared()->cleanUp(configuration);
        });
    } catch (const std::exception &) {
        // Only the GUI-thread refusal can get here; cleaning up is retried at the next start.
        logTemporaryFilesNotCleaned(LogLevel::error);
    }
}

bool ClipboardHistory::needsWelcomeContent()
{
    return m_store->welcomeContent().needsWelcomeContent();
}

void ClipboardHistory::insertWelcomeContent(const QList<QList<ClipboardItem>> &historyItems, const QString &snippetName,
                                            const QList<ClipboardItem> &snippetItems,
                                            const std::optional<QString> &sourceBundleID, std::stop_token stop)
{
    const QDateTime now = m_clock->currentDateTime();
    QList<ClipboardEntry> entries;
    entries.reserve(historyItems.size());
    for (qsizetype index = 0; index < historyItems.size(); ++index) {
        checkCancellation(stop);
        const QList<ClipboardItem> &items = historyItems[index];
        // Welcome items are our own and stored as given, without recording's normalisation.
        const ClipboardPreview preview = storedPreview(items, m_configuration);
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = preview.title();
        record.context.sourceAppBundleID = sourceBundleID;
        record.capturedAt = m_clock->currentDateTime();
        // The first entry is the newest; the others follow one second apart.
        record.date = now.addSecs(-index);
        record.accessedCount = 0;
        record.previewKind = previewKind(preview);
        record.isSecure = false;
        entries.append({std::move(record), items});
    }
    checkCancellation(stop);
    submitChange([this, &entries, &snippetName, &snippetItems] {
        m_store->welcomeContent().insertWelcomeContent(entries, snippetName, snippetItems);
    });
}

void ClipboardHistory::resetStorage(const QUrl &copyFolder, std::stop_token stop)
{
    checkCancellation(stop);
    // The caller's stop token stays out of the change: cancelling the caller must not stop a reset
    // that is already queued or halfway through.
    submitChange([this, &copyFolder] { m_store->database().resetStorage(copyFolder); });
}

std::optional<SourceApp> ClipboardHistory::sourceApp(const ClipboardRecord &record)
{
    const std::optional<QString> &bundleID = record.context.sourceAppBundleID;
    if (!bundleID)
        return std::nullopt;
    if (std::optional<SourceApp> cached = m_sourceAppCache.value(*bundleID))
        return cached;
    std::optional<SourceApp> answer = m_provider->appName(*bundleID);
    // An unresolved identifier leaves no entry, so it is asked again next time.
    m_sourceAppCache.setValue(answer, *bundleID);
    return answer;
}

void ClipboardHistory::discardHistoryEntry(const ClipboardRecord &record)
{
    // Queued without waiting: the queue runs it after every change before it, also when the
    // service is being destroyed (the queue is torn down before the store).
    (void)m_writeQueue.enqueue([this, id = record.id] {
        try {
            m_store->deletion().deleteEntries({id}, ClipboardDataSource::history);
        } catch (const std::exception &error) {
            logEntryNotDeleted(LogLevel::error, error);
        }
    });
}

// ---- RecordingState

BackgroundTask ClipboardHistory::RecordingState::replace(std::function<void(std::stop_token)> body)
{
    std::lock_guard lock(m_mutex);
    BackgroundTask previous = std::exchange(m_task, BackgroundTask());
    previous.requestStop();
    const quint64 generation = ++m_generation;
    m_running = true;
    // Started under the lock, so that a stop arriving now finds the task it has to wait for. When
    // the body returns, the task lets go unless it was replaced or taken meanwhile; the thread
    // itself stays in m_task until someone else joins it.
    m_task = BackgroundTask([this, generation, body = std::move(body)](std::stop_token stop) {
        body(std::move(stop));
        std::lock_guard ended(m_mutex);
        if (m_generation == generation)
            m_running = false;
    });
    return previous;
}

BackgroundTask ClipboardHistory::RecordingState::take()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_running = false;
    BackgroundTask task = std::exchange(m_task, BackgroundTask());
    task.requestStop();
    return task;
}

bool ClipboardHistory::RecordingState::hasTask() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

} // namespace lumetra
