#include "app/access/SnippetLibrary.h"

#include "app/tasks/RevisionWait.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardChanges.h"
#include "platform/support/Errors.h"

#include <QPointer>
#include <exception>
#include <functional>
#include <stop_token>
#include <utility>

namespace lumetra {

namespace {

QCoro::Task<QList<ClipboardListItem>> loadFromHistory(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                      CancellationToken token)
{
    // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
    const auto load = [history](std::stop_token stop) {
        return ClipboardListItem::loadItems(QString(), *history, true, stop);
    };
    const QList<ClipboardListItem> rows = co_await runBlocking(*pool, token, load);
    co_return rows;
}

bool isOperationCancelled(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

SnippetLibrary::SnippetLibrary(std::shared_ptr<ClipboardHistory> history, LoadItems loadItems, QObject *parent)
    : QObject(parent), m_history(std::move(history)), m_loadItems(std::move(loadItems))
{}

SnippetLibrary::LoadItems SnippetLibrary::loadSnippetItems(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool)
{
    return std::bind_front(&loadFromHistory, std::move(history), &pool);
}

QList<SnippetRecord> SnippetLibrary::snippets() const
{
    QList<SnippetRecord> records;
    if (!m_snapshot)
        return records;
    for (const ClipboardListItem &row : *m_snapshot) {
        if (std::optional<SnippetRecord> snippet = row.itemRecord.snippetRecord())
            records.append(std::move(*snippet));
    }
    return records;
}

QCoro::Task<QList<ClipboardListItem>> SnippetLibrary::reload(CancellationToken token)
{
    const QPointer<SnippetLibrary> self(this);
    const qint64 generation = ++m_generation;
    QList<ClipboardListItem> rows;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<ClipboardListItem>> load = m_loadItems(token);
        QList<ClipboardListItem> loaded = co_await load;
        rows = std::move(loaded);
        if (token.isCancelled())
            throw OperationCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && m_publishedGeneration < generation) {
        if (!failure) {
            m_publishedGeneration = generation;
            // Equal rows without an error notify nobody.
            setSnapshot(rows);
            setError(std::nullopt);
        } else if (!token.isCancelled() && !isOperationCancelled(failure)) {
            m_publishedGeneration = generation;
            setError(strings::text("Snippets couldn’t be loaded. Try again."));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return rows;
}

QCoro::Task<> SnippetLibrary::reloadIgnoringFailure(CancellationToken token)
{
    try {
        co_await reload(token);
    } catch (...) {
        // The failure is in `error` already, or it was a cancellation.
    }
}

QCoro::Task<> SnippetLibrary::observeChanges(CancellationToken token)
{
    const QPointer<SnippetLibrary> self(this);
    // Subscribed before the first load, so that no revision published meanwhile goes unnoticed.
    const ClipboardChanges changes = m_history->changes();
    qint64 last = changes.revision.snippets;
    co_await reloadIgnoringFailure(token);
    if (!self)
        co_return;
    while (!token.isCancelled()) {
        const std::optional<ClipboardRevision> revision = co_await nextRevision(changes.updates, token);
        if (!self || !revision || token.isCancelled())
            co_return;
        // A change of the history alone leaves the snippets as they are.
        if (revision->snippets == last)
            continue;
        co_await reloadIgnoringFailure(token);
        if (!self)
            co_return;
        last = revision->snippets;
    }
}

void SnippetLibrary::reset()
{
    m_publishedGeneration = ++m_generation;
    setSnapshot(std::nullopt);
    setError(std::nullopt);
}

void SnippetLibrary::setSnapshot(std::optional<QList<ClipboardListItem>> rows)
{
    if (m_snapshot == rows)
        return;
    m_snapshot = std::move(rows);
    Q_EMIT snapshotChanged();
}

void SnippetLibrary::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

} // namespace lumetra
