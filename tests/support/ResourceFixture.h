#pragma once
// A store configuration in a throwaway folder with an in-memory key, for the tests of resource
// files, prepared copies and payload resolution; and small helpers to run work off the GUI thread
// and look at files without following links.
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/support/Errors.h"
#include "support/OffGuiThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace lumetra::test {

// The in-memory key, counting how often it is read.
class CountingKeyProvider : public ClipboardDatabaseKeyProviding {
public:
    crypto::SecureBytes loadKey(bool creatingIfMissing) const override
    {
        ++loads;
        return inner.loadKey(creatingIfMissing);
    }
    crypto::SecureBytes loadKeyReplacingInvalid() const override { return inner.loadKeyReplacingInvalid(); }

    InMemoryDatabaseKeyProvider inner;
    mutable std::atomic<int> loads{0};
};

struct ResourceFixture {
    ResourceFixture()
    {
        keys->inner.setStoredKey(crypto::SecureBytes(QByteArray(32, '\x5a')));
        configuration.url = QUrl::fromLocalFile(folder.path() + QStringLiteral("/store/clipboard.db"));
        configuration.keyProvider = keys;
        configuration.temporaryFiles =
            QUrl::fromLocalFile(folder.path() + QStringLiteral("/Lumetra Files-clipboard.db"));
    }

    QString resourceFolder(ClipboardResourceScope scope) const
    {
        return configuration.resourceDirectory(scope).toLocalFile();
    }
    QString temporaryFiles() const { return configuration.temporaryFiles.toLocalFile(); }

    QTemporaryDir folder;
    std::shared_ptr<CountingKeyProvider> keys = std::make_shared<CountingKeyProvider>();
    ClipboardDatabaseConfiguration configuration;
};

// Like offGuiThread, while the GUI thread keeps processing events: for work that hands a step to
// the GUI thread (HTML is parsed there) and waits for it.
template <typename Work> auto onWorkerWithEvents(Work work)
{
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

// Permission bits of the item at `path` (the item itself, never a link's target); -1 when missing.
inline int modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

inline bool existsNoFollow(const QString &path)
{
    return modeOf(path) >= 0;
}

// Every name in a folder, hidden ones included, sorted.
inline QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace lumetra::test

namespace lumetra::test {

// The code of the FileError that `work` throws; nothing when it throws none.
template <typename Work> std::optional<FileErrorCode> fileErrorOf(Work work)
{
    try {
        work();
    } catch (const FileError &error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace lumetra::test
