// Recording: the capture task over the provider's snapshot stream, the decisions for one copy and
// the queued write that refreshes an earlier entry with the same content, and whether the disk was
// full at the last write.
#include "core/history/ClipboardHistory.h"

#include "core/model/ClipboardPreferences.h"
#include "core/model/ClipboardPreviewProcessing.h"
#include "core/model/Log.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/PayloadResolution.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"

#include <QTextBoundaryFinder>

namespace lumetra {

void ClipboardHistory::startRecording(double intervalSeconds, std::stop_token stop)
{
    if (stop.stop_requested())
        return;
    try {
        // One attempt: at launch another copy of the program may hold the database, and then this
        // one does not record until it is started again.
        m_store->database().open(std::chrono::nanoseconds::zero(), stop);
    } catch (const OperationCancelled &) {
        return;
    } catch (const std::exception &) {
        logRecordingNotStarted(LogLevel::error);
        return;
    }
    if (stop.stop_requested())
        return;

    // The task holds the provider and the settings itself; the service stops and joins it before
    // it goes, so recording never keeps the service alive and never outlives it.
    std::shared_ptr<ClipboardProviding> provider = m_provider;
    std::shared_ptr<UserDefaults> settings = m_settings;
    BackgroundTask previous =
        m_recordingState.replace([this, provider = std::move(provider), settings = std::move(settings),
                                  intervalSeconds](std::stop_token taskStop) mutable {
            Stream<ClipboardSnapshot> snapshots = clipboardSnapshots(std::move(provider), intervalSeconds, [settings] {
                return ClipboardPreferences::loadContentRecordingRules(*settings);
            });
            captureLoop(std::move(snapshots), std::move(taskStop));
        });
    // The task replaced ends before this returns.
    previous.stop();
}

void ClipboardHistory::stopRecording()
{
    BackgroundTask task = m_recordingState.take();
    // A snapshot being recorded finishes first, its write included, so there is no upper bound.
    task.stop();
}

bool ClipboardHistory::isRecording() const
{
    return m_recordingState.hasTask();
}

void ClipboardHistory::captureLoop(Stream<ClipboardSnapshot> snapshots, std::stop_token stop)
{
    // Snapshots are recorded strictly one after another: the next is taken only once the write of
    // the one before has finished. A stop request ends the wait (and the stream) at once; dropping
    // the stream on the way out waits for its reader.
    while (std::optional<ClipboardSnapshot> snapshot = snapshots.next(stop))
        record(*snapshot);
}

std::optional<ClipboardEntry> ClipboardHistory::recordedEntry(const ClipboardSnapshot &snapshot,
                                                              ClipboardPreview *madePreview) const
{
    // 1. The application's rule comes first: an ignored application's copy is dropped before
    //    anything of it is looked at, and without a log line.
    std::optional<RecordingMode> applicationMode;
    if (const std::optional<QString> &bundleID = snapshot.context.sourceAppBundleID) {
        const AppRecordingRules rules = ClipboardPreferences::loadAppRecordingRules(*m_settings);
        if (const auto found = rules.constFind(*bundleID); found != rules.cend())
            applicationMode = found.value();
    }
    if (applicationMode == RecordingMode::ignore)
        return std::nullopt;

    // 2. Legacy plain text becomes UTF-8 before anything is stored or compared.
    QList<ClipboardItem> items;
    items.reserve(snapshot.items.size());
    for (const ClipboardItem &item : snapshot.items)
        items.append(ClipboardPreviewProcessing::normalizedItem(item));

    // 3. Preview, title and kind.
    const ClipboardPreview preview = storedPreview(items, m_configuration);

    // 4. The record. A content rule's secure request stands whatever the application's rule says.
    const QDateTime now = m_clock->currentDateTime();
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = preview.title();
    record.context = snapshot.context;
    record.date = now;
    record.capturedAt = now;
    record.accessedCount = 0;
    record.previewKind = previewKind(preview);
    record.isSecure = snapshot.requiresAuthentication || applicationMode == RecordingMode::secure;

    // 5. The entry of that record and the normalised items.
    ClipboardEntry entry{std::move(record), std::move(items)};

    // 6. The longest text, read afresh so that a change in the settings applies to the next copy.
    if (const std::optional<qint64> limit = ClipboardPreferences::loadMaximumTextLength(*m_settings);
        limit && exceedsCharacterLimit(preview.textRepresentation, *limit))
        return std::nullopt;
    if (madePreview)
        *madePreview = preview;
    return entry;
}

void ClipboardHistory::record(const ClipboardSnapshot &snapshot)
{
    ClipboardPreview preview;
    std::optional<ClipboardEntry> entry = recordedEntry(snapshot, &preview);
    if (!entry)
        return;
    submitChange([this, &entry, &preview] { writeEntry(*entry, preview); });
}

void ClipboardHistory::writeEntry(const ClipboardEntry &entry, const ClipboardPreview &preview)
{
    // On the write queue, so no other change comes between the lookup and the save.
    std::optional<ClipboardEntry> duplicate;
    try {
        // Only history entries count as duplicates; snippets never do.
        duplicate = m_store->history().duplicateHistoryEntry(entry.items);
    } catch (const std::exception &error) {
        logEntryNotRecorded(LogLevel::error, error);
        if (ClipboardStorageError::isOutOfSpace(error))
            setOutOfSpace(true);
        return;
    }
    try {
        // A repeated copy refreshes the stored entry: same identity and use count, new content and
        // date, and it stays secure when it was.
        // A merged entry keeps the captured items, so the preview is theirs.
        m_store->history().saveHistoryEntry(duplicate ? duplicate->merging(entry) : entry, preview);
    } catch (const std::exception &error) {
        logEntryNotRecorded(LogLevel::error, error);
        // A full disk is told to the user (once, until a copy is stored again); other failures are
        // only logged.
        if (ClipboardStorageError::isOutOfSpace(error))
            setOutOfSpace(true);
        return;
    }
    setOutOfSpace(false);
}

void ClipboardHistory::setOutOfSpaceObserver(std::function<void(bool)> observer)
{
    std::lock_guard lock(m_outOfSpaceMutex);
    m_outOfSpaceObserver = std::move(observer);
}

void ClipboardHistory::setOutOfSpace(bool full)
{
    if (m_outOfSpace.exchange(full) == full)
        return;
    std::lock_guard lock(m_outOfSpaceMutex);
    if (m_outOfSpaceObserver)
        m_outOfSpaceObserver(full);
}

ClipboardPreviewKind ClipboardHistory::previewKind(const ClipboardPreview &preview)
{
    return preview.primaryItem().kind();
}

bool ClipboardHistory::exceedsCharacterLimit(const QString &text, qint64 limit)
{
    if (limit < 0)
        return false;
    // A character is at least one UTF-16 unit, so a text of no more units is within the limit.
    if (text.size() <= limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 characters = 0;
    while (finder.toNextBoundary() != -1) {
        if (++characters > limit)
            return true;
    }
    return false;
}

} // namespace lumetra
