#pragma once
// The counted temporary copies of this run: decrypted or copied files in private folders of the
// configuration's temporary-copies folder, shared by identifier, removed when their last holder is
// done unless handed off to another application, and whatever earlier runs left removed at start.
// Thread-safe. Preparing and releasing run one at a time (a preparation's write function
// included), so one identifier is never copied twice and no count is lost; the hand-off marks and
// the entry reads take only a short lock and never wait for a copy being written. Releases queued
// by holders going away run on the cache's own worker thread; the cache waits for them when it
// goes, and finishReleases waits for them at quit.
#include "core/store/ClipboardDatabaseConfiguration.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class QThreadPool;

namespace lumetra {

class ClipboardPreparedFile;

class PreparedFileCache : public std::enable_shared_from_this<PreparedFileCache> {
public:
    struct Entry {
        QUrl url;               // the prepared file or folder inside the prepared folder
        int users = 0;          // holders (ClipboardPreparedFile objects) of the copy
        bool handedOff = false; // given to another application: kept until the next start
    };
    // Receives the path of the empty prepared folder, puts the content into it and returns the
    // path of what it wrote; runs inside `prepare`, on its caller's thread.
    using WriteFunction = std::function<QString(const QString &folder)>;

    // The cache of this process, made on first use.
    static std::shared_ptr<PreparedFileCache> shared();
    // A cache with a new session, as a new start of the program has.
    static std::shared_ptr<PreparedFileCache> create();
    // Waits for the releases still queued.
    ~PreparedFileCache();
    PreparedFileCache(const PreparedFileCache &) = delete;
    PreparedFileCache &operator=(const PreparedFileCache &) = delete;

    // This run's folder name: a new UUID, upper case with hyphens.
    const QString &session() const { return m_session; }
    // SHA-256 of the database path, a NUL and the identifier, as 64 lower-case hexadecimal digits:
    // copies for different databases never share a folder.
    static QString folderName(const ClipboardDatabaseConfiguration &configuration, const QString &identifier);
    // temporary-copies folder / session / folder name.
    QString preparedFolder(const ClipboardDatabaseConfiguration &configuration, const QString &identifier) const;
    std::optional<Entry> entry(const QUrl &folder) const;

    // A holder of the copy for `identifier`. The content is written only when this run has no copy
    // for it yet, or when its copy was moved, changed or deleted on disk since it was written (the
    // holders of the old copy then see the new one at the same place). The temporary-copies folder
    // must be a real folder of this user (its mode is set to 0700); every folder made is 0700. A
    // failed or cancelled write removes its folder and records nothing. Throws the write
    // function's errors, OperationCancelled, and FileError for folders that cannot be made or used.
    // Blocking work: refuses the GUI thread.
    std::shared_ptr<ClipboardPreparedFile> prepare(const QString &identifier,
                                                   const ClipboardDatabaseConfiguration &configuration,
                                                   const WriteFunction &write, std::stop_token stop = {});
    // One holder of `folder` is done. The last one removes the folder, unless it was handed off; a
    // failed removal is logged and keeps the entry, so a later request reuses the folder.
    void release(const QUrl &folder);
    // release, queued on the cache's own worker thread; returns at once.
    void releaseLater(const QUrl &folder);
    // Waits until every queued release has run.
    void finishReleases();
    // The copy in `folder` survives its holders until the next start.
    void handOff(const QUrl &folder);

    // Removes everything in the temporary-copies folder but this run's session folder, never
    // following links. A missing folder is nothing to do; one that is a link or another user's is
    // refused (FileError(fileWriteNoPermission)) and left alone. The first failure ends the pass.
    void removeStaleFiles(const ClipboardDatabaseConfiguration &configuration, std::stop_token stop = {}) const;
    // The start-up entry to removeStaleFiles: never throws; cancellation is quiet, other failures
    // are logged and left for the next start.
    void cleanUp(const ClipboardDatabaseConfiguration &configuration, std::stop_token stop = {}) const noexcept;

private:
    struct Record {
        Entry entry;
        QByteArray signature; // what the copy looked like on disk when it was written
    };

    PreparedFileCache();
    std::shared_ptr<ClipboardPreparedFile> holder(const QUrl &url, const QString &folder);

    const QString m_session;
    std::mutex m_serial;              // held by each preparation and release
    mutable std::mutex m_entriesLock; // guards m_entries; held only briefly
    QHash<QString, Record> m_entries;
    // One thread: releases run one at a time anyway. Joined before anything else of the cache goes.
    const std::unique_ptr<QThreadPool> m_releases;
};

} // namespace lumetra
