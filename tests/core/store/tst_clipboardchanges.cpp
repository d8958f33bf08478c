// The store's change token: the revision examples, newest-only delivery to a busy observer, several
// subscriptions, streams ending with the store, and observers on other threads than the publisher;
// the rows each committed change publishes, and their order across publishing threads.
#include "core/store/ClipboardStore.h"
#include "support/EntryFixtures.h"
#include "support/OffGuiThread.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>

using namespace lumetra;
using namespace std::chrono_literals;
using test::offGuiThread;

namespace {

std::unique_ptr<ClipboardStore> memoryStore()
{
    return std::make_unique<ClipboardStore>(
        ClipboardStorage::inMemory,
        ClipboardDatabaseConfiguration{QUrl::fromLocalFile("/nonexistent/clipboard.db"), nullptr, QUrl()});
}

using Revisions = QList<ClipboardRevision>;
using Kind = ClipboardRowChange::Kind;

// A published row as a store without an application lookup publishes it, with the list metadata
// that `store` reads for it now.
ClipboardRowChange rowChange(Kind kind, const QUuid &id, std::optional<ClipboardItemRecord> row = std::nullopt,
                             ClipboardStore *store = nullptr)
{
    std::optional<ClipboardListMetadata> metadata;
    if (row && store)
        metadata = test::offGuiThread([&] {
            return store->metadata()
                .listMetadata({id}, row->isHistory() ? ClipboardDataSource::history : ClipboardDataSource::snippets)
                .value(id);
        });
    return {kind, id, std::move(row), std::nullopt, std::move(metadata)};
}

// Every list change a subscription hands over, collected on the thread of the test (queued).
struct ListChangeLog : QObject {
    explicit ListChangeLog(const ClipboardChanges &changes)
    {
        connect(changes.updates.get(), &ClipboardRevisionStream::listChanged, this,
                [this](const ClipboardListChange &change) { seen.append(change); });
    }
    // The change published last, once it arrived.
    ClipboardListChange next()
    {
        const qsizetype before = taken;
        if (!QTest::qWaitFor([&] { return seen.size() > before; }))
            return {};
        return seen.at(taken++);
    }
    QList<ClipboardListChange> seen;
    qsizetype taken = 0;
};

} // namespace

namespace QTest {
template <> char *toString(const ClipboardRevision &revision)
{
    return qstrdup(QByteArray::number(revision.history) + '/' + QByteArray::number(revision.snippets));
}
} // namespace QTest

class TestClipboardChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void revisionExamples()
    {
        auto store = memoryStore();
        const ClipboardChanges changes = store->publisher().changes();
        QCOMPARE(changes.revision, (ClipboardRevision{0, 0}));
        QCOMPARE(changes.updates->takeNext(), std::nullopt);

        store->publisher().notifyChanged(ClipboardResourceScope::history);
        QCOMPARE(changes.updates->takeNext(), std::optional(ClipboardRevision{1, 0}));
        store->publisher().notifyChanged();
        QCOMPARE(changes.updates->takeNext(), std::optional(ClipboardRevision{2, 1}));
        store->publisher().notifyChanged(ClipboardResourceScope::snippets);
        QCOMPARE(changes.updates->takeNext(), std::optional(ClipboardRevision{2, 2}));
        QCOMPARE(changes.updates->takeNext(), std::nullopt);

        // A later subscription starts from the revision of its moment.
        const ClipboardChanges later = store->publisher().changes();
        QCOMPARE(later.revision, (ClipboardRevision{2, 2}));
        QCOMPARE(later.updates->takeNext(), std::nullopt);
        QCOMPARE(store->publisher().revision(), (ClipboardRevision{2, 2}));
    }

    // Three changes while the observer is busy: it gets one signal and only the newest revision.
    void busyObserverGetsOnlyTheNewest()
    {
        auto store = memoryStore();
        const ClipboardChanges changes = store->publisher().changes();
        Revisions seen;
        int signals = 0;
        QObject receiver;
        connect(changes.updates.get(), &ClipboardRevisionStream::revisionAvailable, &receiver, [&] {
            ++signals;
            QCOMPARE(QThread::currentThread(), receiver.thread());
            if (const auto revision = changes.updates->takeNext())
                seen.append(*revision);
        });
        // Published from a worker while this (GUI) thread does not process events.
        offGuiThread([&] {
            store->publisher().notifyChanged(ClipboardResourceScope::history);
            store->publisher().notifyChanged(ClipboardResourceScope::snippets);
            store->publisher().notifyChanged(ClipboardResourceScope::history);
        });
        QTRY_COMPARE(seen, (Revisions{{2, 1}}));
        QCoreApplication::processEvents();
        QCOMPARE(signals, 1);

        // Once taken, the next change signals again.
        offGuiThread([&] { store->publisher().notifyChanged(ClipboardResourceScope::snippets); });
        QTRY_COMPARE(seen, (Revisions{{2, 1}, {2, 2}}));
    }

    void subscriptionsAreIndependent()
    {
        const auto observers = std::make_shared<ClipboardChangeObservers>();
        ClipboardChanges first = observers->subscribe();
        ClipboardChanges second = observers->subscribe();
        ClipboardChanges third = observers->subscribe();
        QCOMPARE(observers->subscriptionCount(), 3);

        observers->notifyChanged(ClipboardResourceScope::history);
        QCOMPARE(first.updates->takeNext(), std::optional(ClipboardRevision{1, 0}));
        QCOMPARE(second.updates->takeNext(), std::optional(ClipboardRevision{1, 0}));

        int finished = 0;
        connect(first.updates.get(), &ClipboardRevisionStream::finished, this, [&] { ++finished; });
        first.updates->cancel();
        QCOMPARE(finished, 1);
        QVERIFY(first.updates->isFinished());
        QCOMPARE(observers->subscriptionCount(), 2);
        // The consumer dropping its stream ends the subscription as well.
        third.updates.reset();
        QCOMPARE(observers->subscriptionCount(), 1);

        observers->notifyChanged(ClipboardResourceScope::snippets);
        QCOMPARE(first.updates->takeNext(), std::nullopt);
        QCOMPARE(second.updates->takeNext(), std::optional(ClipboardRevision{1, 1}));
        QVERIFY(!second.updates->isFinished());
    }

    // A worker waits in next() while another thread publishes; the store going away ends the wait.
    void workerObservesAndSeesTheEnd()
    {
        auto store = memoryStore();
        const ClipboardChanges changes = store->publisher().changes();
        Revisions seen;
        std::atomic<int> taken = 0;
        std::atomic<bool> ended = false;
        std::thread consumer([&] {
            while (const auto revision = changes.updates->next()) {
                seen.append(*revision);
                ++taken;
            }
            ended = true;
        });
        store->publisher().notifyChanged(ClipboardResourceScope::history);
        // Wait until the consumer has taken it, so the end cannot overtake it.
        QTRY_COMPARE(taken.load(), 1);
        int finished = 0;
        connect(changes.updates.get(), &ClipboardRevisionStream::finished, this, [&] { ++finished; });
        store.reset();
        consumer.join();
        QVERIFY(ended);
        QCOMPARE(seen, (Revisions{{1, 0}}));
        QVERIFY(changes.updates->isFinished());
        QCOMPARE(finished, 1);
        QCOMPARE(offGuiThread([&] { return changes.updates->next(); }), std::nullopt);
    }

    void endingKeepsAWaitingRevision()
    {
        auto store = memoryStore();
        const ClipboardChanges changes = store->publisher().changes();
        store->publisher().notifyChanged();
        offGuiThread([&] { store->database().close(); });
        QVERIFY(changes.updates->isFinished());
        // Published before the end, so still delivered; then the stream is over.
        QCOMPARE(offGuiThread([&] { return changes.updates->next(); }), std::optional(ClipboardRevision{1, 1}));
        QCOMPARE(offGuiThread([&] { return changes.updates->next(); }), std::nullopt);
        store->publisher().notifyChanged();
        QCOMPARE(changes.updates->takeNext(), std::nullopt);

        // After a close the store still takes subscriptions, and its counters go on.
        const ClipboardChanges again = store->publisher().changes();
        QCOMPARE(again.revision, (ClipboardRevision{2, 2}));
        store->publisher().notifyChanged(ClipboardResourceScope::history);
        QCOMPARE(again.updates->takeNext(), std::optional(ClipboardRevision{3, 2}));
    }

    void waitingIsStoppableAndRefusedOnTheGuiThread()
    {
        auto store = memoryStore();
        const ClipboardChanges changes = store->publisher().changes();
        QVERIFY_THROWS_EXCEPTION(std::logic_error, changes.updates->next());
        std::stop_source stop;
        std::thread stopper([&] {
            // Room for the wait to begin; a stop that comes first ends it the same way.
            std::this_thread::sleep_for(20ms);
            stop.request_stop();
        });
        QCOMPARE(offGuiThread([&] { return changes.updates->next(stop.get_token()); }), std::nullopt);
        stopper.join();
        QVERIFY(!changes.updates->isFinished());
    }

    // Many publishers at once: every counter ends exact, and each stream only ever moves forward.
    void concurrentPublishers()
    {
        auto store = memoryStore();
        const ClipboardChanges changes = store->publisher().changes();
        std::atomic<bool> done = false;
        bool backwards = false;
        std::thread consumer([&] {
            ClipboardRevision last;
            while (!done) {
                if (const auto revision = changes.updates->takeNext()) {
                    backwards |= revision->history < last.history || revision->snippets < last.snippets;
                    last = *revision;
                }
            }
        });
        std::vector<std::thread> publishers;
        for (int i = 0; i < 4; ++i)
            publishers.emplace_back([&, i] {
                for (int n = 0; n < 500; ++n)
                    store->publisher().notifyChanged(i % 2 ? ClipboardResourceScope::history
                                                           : ClipboardResourceScope::snippets);
            });
        for (auto &publisher : publishers)
            publisher.join();
        done = true;
        consumer.join();
        QVERIFY(!backwards);
        QCOMPARE(store->publisher().revision(), (ClipboardRevision{1000, 1000}));
    }

    // The entries of the history changes after a revision: their union up to the current revision;
    // nothing once a change in between named none, once the journal no longer reaches back, for a
    // revision ahead of the current one, or past the limit. Snippet changes count no history one.
    void historyChangesSinceARevision()
    {
        auto store = memoryStore();
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
        store->publisher().notifyChanged(ClipboardResourceScope::history, QList<QUuid>{a});
        store->publisher().notifyChanged(ClipboardResourceScope::snippets);
        store->publisher().notifyChanged(ClipboardResourceScope::history, QList<QUuid>{b, a});
        store->publisher().notifyChanged(ClipboardResourceScope::history, QList<QUuid>{c});
        // The entries, when known; every answer brings the reader to revision 3.
        const auto since = [&](std::int64_t revision, qsizetype limit = 10) -> std::optional<QSet<QUuid>> {
            const std::optional<ClipboardHistoryChanges> changes =
                store->publisher().historyChangesSince(revision, limit);
            if (!changes)
                return std::nullopt;
            return changes->revision == 3 ? changes->ids : QSet<QUuid>{QUuid()};
        };
        QCOMPARE(since(0), (QSet<QUuid>{a, b, c}));
        QCOMPARE(since(1), (QSet<QUuid>{a, b, c}));
        QCOMPARE(since(2), (QSet<QUuid>{c}));
        QCOMPARE(since(3), (QSet<QUuid>{}));
        QCOMPARE(since(4), std::nullopt);
        QCOMPARE(since(0, 2), std::nullopt);

        store->publisher().notifyChanged(ClipboardResourceScope::history);
        store->publisher().notifyChanged(ClipboardResourceScope::history, QList<QUuid>{a});
        QVERIFY(!store->publisher().historyChangesSince(3, 10));
        QCOMPARE(store->publisher().historyChangesSince(4, 10)->ids, (QSet<QUuid>{a}));
        QCOMPARE(store->publisher().historyChangesSince(4, 10)->revision, 5);

        for (std::size_t n = 0; n < ClipboardChangeObservers::kJournalLength; ++n)
            store->publisher().notifyChanged(ClipboardResourceScope::history, QList<QUuid>{b});
        // Revisions 6 to 261 are remembered, 5 is not.
        QVERIFY(!store->publisher().historyChangesSince(4, 10));
        QCOMPARE(store->publisher().historyChangesSince(5, 10)->ids, (QSet<QUuid>{b}));
    }

    // The snippets keep a journal of their own: an order-only change names none and is known, a
    // change of both collections names nothing in either, and history changes do not count.
    void snippetChangesSinceARevision()
    {
        auto store = memoryStore();
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        store->publisher().notifyChanged(ClipboardResourceScope::snippets, QList<QUuid>{a});
        store->publisher().notifyChanged(ClipboardResourceScope::history, QList<QUuid>{b});
        store->publisher().notifyChanged(ClipboardResourceScope::snippets, QList<QUuid>());
        store->publisher().notifyChanged(ClipboardResourceScope::snippets, QList<QUuid>{b});
        QCOMPARE(store->publisher().revision(), (ClipboardRevision{1, 3}));
        QCOMPARE(store->publisher().snippetChangesSince(0, 10)->ids, (QSet<QUuid>{a, b}));
        QCOMPARE(store->publisher().snippetChangesSince(0, 10)->revision, 3);
        QCOMPARE(store->publisher().snippetChangesSince(1, 10)->ids, (QSet<QUuid>{b}));
        QCOMPARE(store->publisher().snippetChangesSince(3, 10)->ids, (QSet<QUuid>{}));
        QVERIFY(!store->publisher().snippetChangesSince(0, 1));
        QCOMPARE(store->publisher().historyChangesSince(0, 10)->ids, (QSet<QUuid>{b}));

        store->publisher().notifyChanged(std::nullopt, QList<QUuid>{a});
        QVERIFY(!store->publisher().snippetChangesSince(3, 10));
        QVERIFY(!store->publisher().historyChangesSince(1, 10));
        QCOMPARE(store->publisher().snippetChangesSince(4, 10)->ids, (QSet<QUuid>{}));
    }

    // Each committed change of the store hands every subscription its rows as a later read gives
    // them: saves, duplicates, uses and protection of history entries, snippet saves, renames,
    // moves and deletions; a clear names no rows. The journal names the same entries.
    void committedChangesPublishTheirRows()
    {
        auto store = memoryStore();
        offGuiThread([&] { store->database().open(std::chrono::nanoseconds::zero()); });
        const ClipboardChanges changes = store->publisher().changes();
        ListChangeLog log(changes);
        const auto historyRow = [&](const QUuid &id) {
            return offGuiThread([&] { return store->history().storedRecord(id, ClipboardDataSource::history); });
        };
        const auto snippetRow = [&](const QUuid &id) {
            return offGuiThread([&] { return store->history().storedRecord(id, ClipboardDataSource::snippets); });
        };
        const auto expectRows = [&](std::optional<ClipboardResourceScope> scope, ClipboardRevision revision,
                                    std::optional<QList<ClipboardRowChange>> rows,
                                    std::optional<QList<QUuid>> order = std::nullopt) {
            const ClipboardListChange change = log.next();
            QCOMPARE(change.scope, scope);
            QCOMPARE(change.revision, revision);
            QCOMPARE(change.rows, rows);
            QCOMPARE(change.snippetOrder, order);
        };

        const ClipboardEntry first = test::newEntry({ClipboardItem::fromText(QStringLiteral("first"))}, false);
        offGuiThread([&] { store->history().saveHistoryEntry(first); });
        expectRows(
            ClipboardResourceScope::history, {1, 0},
            QList<ClipboardRowChange>{rowChange(Kind::inserted, first.id(), historyRow(first.id()), store.get())});
        // Whole seconds, as the store keeps them: what a read gives, not what was handed in.
        QVERIFY(historyRow(first.id())->record().date != first.record.date);
        QCOMPARE(log.seen.first().rows->first().metadata->itemCount, 1);

        const ClipboardEntry again =
            first.merging(test::newEntry({ClipboardItem::fromText(QStringLiteral("first"))}, false));
        offGuiThread([&] { store->history().saveHistoryEntry(again); });
        expectRows(
            ClipboardResourceScope::history, {2, 0},
            QList<ClipboardRowChange>{rowChange(Kind::refreshed, first.id(), historyRow(first.id()), store.get())});

        offGuiThread([&] { store->history().markCopied(first.id()); });
        expectRows(
            ClipboardResourceScope::history, {3, 0},
            QList<ClipboardRowChange>{rowChange(Kind::refreshed, first.id(), historyRow(first.id()), store.get())});
        QCOMPARE(historyRow(first.id())->record().accessedCount, again.record.accessedCount + 1);

        offGuiThread([&] { store->history().setHistoryProtection(first.id(), true); });
        expectRows(
            ClipboardResourceScope::history, {4, 0},
            QList<ClipboardRowChange>{rowChange(Kind::refreshed, first.id(), historyRow(first.id()), store.get())});
        QCOMPARE(log.seen.last().rows->first().row->record().title, ClipboardHistoryTable::secureItemTitle());

        const QList<ClipboardItem> hello{ClipboardItem::fromText(QStringLiteral("Hello"))};
        const auto saveSnippet = [&](const QString &name) {
            return offGuiThread([&] {
                return store->snippets().saveSnippet(std::nullopt, name, hello, {}, std::nullopt,
                                                     SnippetShortcutUpdate::unchanged());
            });
        };
        const QUuid a = saveSnippet(QStringLiteral("A")).id();
        expectRows(ClipboardResourceScope::snippets, {4, 1},
                   QList<ClipboardRowChange>{rowChange(Kind::inserted, a, snippetRow(a), store.get())});
        const QUuid b = saveSnippet(QStringLiteral("B")).id();
        expectRows(ClipboardResourceScope::snippets, {4, 2},
                   QList<ClipboardRowChange>{rowChange(Kind::inserted, b, snippetRow(b), store.get())});
        offGuiThread([&] {
            store->snippets().renameSnippet(a, QStringLiteral("Renamed"), std::nullopt,
                                            SnippetShortcutUpdate::unchanged());
        });
        expectRows(ClipboardResourceScope::snippets, {4, 3},
                   QList<ClipboardRowChange>{rowChange(Kind::refreshed, a, snippetRow(a), store.get())});
        offGuiThread([&] { store->snippets().moveSnippets({b}, a); });
        expectRows(ClipboardResourceScope::snippets, {4, 4},
                   QList<ClipboardRowChange>{rowChange(Kind::moved, b, snippetRow(b), store.get())},
                   QList<QUuid>{b, a});
        // A move that leaves the order as it is publishes nothing.
        offGuiThread([&] { store->snippets().moveSnippets({b}, a); });
        offGuiThread([&] { store->deletion().deleteEntries({a}, ClipboardDataSource::snippets); });
        expectRows(ClipboardResourceScope::snippets, {4, 5},
                   QList<ClipboardRowChange>{rowChange(Kind::removed, a, std::nullopt)});
        // The journal names the saved, renamed and deleted snippets; the move changed no row.
        QCOMPARE(store->publisher().snippetChangesSince(3, 10)->ids, (QSet<QUuid>{a}));

        offGuiThread([&] { store->deletion().deleteEntries({first.id()}, ClipboardDataSource::history); });
        expectRows(ClipboardResourceScope::history, {5, 5},
                   QList<ClipboardRowChange>{rowChange(Kind::removed, first.id(), std::nullopt)});
        offGuiThread([&] { store->deletion().clearHistory(); });
        expectRows(ClipboardResourceScope::history, {6, 5}, std::nullopt);
        QCOMPARE(log.seen.size(), 11);
    }

    // Changes published from several threads at once reach a subscriber on another thread one by
    // one, each collection's in the order of its counter, none lost or merged.
    void listChangesArriveInCommitOrder()
    {
        const auto observers = std::make_shared<ClipboardChangeObservers>();
        const ClipboardChanges changes = observers->subscribe();
        ListChangeLog log(changes);
        std::vector<std::thread> publishers;
        for (int i = 0; i < 4; ++i)
            publishers.emplace_back([&, i] {
                const auto scope = i % 2 ? ClipboardResourceScope::history : ClipboardResourceScope::snippets;
                for (int n = 0; n < 250; ++n)
                    observers->notifyChanged(scope,
                                             QList<ClipboardRowChange>{rowChange(Kind::removed, QUuid::createUuid())});
            });
        for (auto &publisher : publishers)
            publisher.join();
        QTRY_COMPARE(log.seen.size(), 1000);
        ClipboardRevision last;
        for (const ClipboardListChange &change : std::as_const(log.seen)) {
            const bool history = change.scope == ClipboardResourceScope::history;
            QCOMPARE(change.revision.history, last.history + (history ? 1 : 0));
            QCOMPARE(change.revision.snippets, last.snippets + (history ? 0 : 1));
            QCOMPARE(change.rows->size(), 1);
            last = change.revision;
        }
        QCOMPARE(last, (ClipboardRevision{500, 500}));
    }
};

QTEST_GUILESS_MAIN(TestClipboardChanges)
#include "tst_clipboardchanges.moc"
