// The snippet-library loop over a real snippet library and store, with recording followers in place
// of the registry, the runner, the searches, the editor and the unlock session: the first pass runs
// at once, changes during a pass make one more pass, only history changes reload unlocked history
// items, and the registry stops when the loop ends.
#include "app/access/SnippetLibrary.h"
#include "app/shell/SnippetLibrarySync.h"
#include "app/tasks/Job.h"
#include "app/tasks/WorkerPool.h"
#include "support/CoroutineGate.h"
#include "support/TemporaryHistory.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QSet>
#include <QTest>

#include <exception>
#include <memory>

using namespace lumetra;

namespace {

constexpr int librarySyncTimeout = 30000;

using Gate = test::CoroutineGate;

// Records what the loop asks of the parts it keeps in step.
class RecordingFollowers : public SnippetLibrarySync::Followers {
public:
    // The passes' calls, in order: "start", "sync", "cancelRun", "refreshSearches", "reconcileEditor",
    // "reconcileSnippets", "stop".
    QStringList calls;
    // The unlock session's reloads of unlocked history items.
    int unlockedReloads = 0;
    bool observes = false;
    // When set, every reconciliation of the snippets waits at it.
    Gate *reconcileGate = nullptr;

    int count(const QString &call) const { return int(calls.count(call)); }

    void startShortcuts() override { calls << QStringLiteral("start"); }
    void syncShortcuts() override { calls << QStringLiteral("sync"); }
    void stopShortcuts() override { calls << QStringLiteral("stop"); }
    void cancelChangedSnippetRun() override { calls << QStringLiteral("cancelRun"); }
    void refreshSearches() override { calls << QStringLiteral("refreshSearches"); }
    bool editorObserves() const override { return observes; }
    void reconcileEditor() override { calls << QStringLiteral("reconcileEditor"); }
    QCoro::Task<> reconcileSnippets(CancellationToken) override
    {
        calls << QStringLiteral("reconcileSnippets");
        return test::passGate(reconcileGate);
    }
    QCoro::Task<> reloadUnlockedDetails(CancellationToken) override
    {
        ++unlockedReloads;
        return test::passGate(nullptr);
    }
};

} // namespace

class TestSnippetLibrarySync : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

    // A library over the history that counts its loads; a load waits at `gate` when one is given.
    struct Fixture {
        test::TemporaryHistory store;
        std::shared_ptr<int> loads = std::make_shared<int>(0);
        std::unique_ptr<SnippetLibrary> library;
        RecordingFollowers *followers = new RecordingFollowers;
        CancellationSource source;
        Job<void> loop;

        Fixture(WorkerPool &pool, Gate *gate = nullptr)
        {
            SnippetLibrary::LoadItems loadFromStore = SnippetLibrary::loadSnippetItems(store.history(), pool);
            library = std::make_unique<SnippetLibrary>(
                store.history(), std::bind_front(&countedLoad, loads, gate, std::move(loadFromStore)));
        }
        ~Fixture()
        {
            source.cancel();
            QTRY_VERIFY_WITH_TIMEOUT(loop.isFinished(), librarySyncTimeout);
            delete followers;
        }
        void start()
        {
            loop = startJob(source.token(), &SnippetLibrarySync::run, QPointer<SnippetLibrary>(library.get()),
                            store.history(), QPointer<SnippetLibrarySync::Followers>(followers));
        }

        static QCoro::Task<QList<ClipboardListItem>>
        countedLoad(std::shared_ptr<int> loads, Gate *gate, SnippetLibrary::LoadItems load, CancellationToken token)
        {
            ++*loads;
            QCoro::Task<> waiting = test::passGate(gate);
            co_await waiting;
            QCoro::Task<QList<ClipboardListItem>> rows = load(token);
            const QList<ClipboardListItem> loaded = co_await rows;
            co_return loaded;
        }
    };

private Q_SLOTS:
    void firstPassAtOnceAndReconcilesOnlyWithAList_data()
    {
        QTest::addColumn<bool>("editorObserves");
        QTest::newRow("editor closed") << false;
        QTest::newRow("editor observing") << true;
    }

    void firstPassAtOnceAndReconcilesOnlyWithAList()
    {
        QFETCH(bool, editorObserves);
        Gate firstLoad;
        Fixture fixture(m_pools.data, &firstLoad);
        fixture.followers->observes = editorObserves;
        fixture.start();
        // The list is still loading: the first pass brings the shortcuts in line and nothing more.
        const QStringList firstPass = {QStringLiteral("start"), QStringLiteral("sync"), QStringLiteral("cancelRun")};
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->calls, firstPass, librarySyncTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(*fixture.loads, 1, librarySyncTimeout);
        QVERIFY(!fixture.library->snapshot());

        firstLoad.open();
        QStringList withList = firstPass;
        withList << QStringLiteral("sync") << QStringLiteral("cancelRun") << QStringLiteral("refreshSearches");
        if (editorObserves)
            withList << QStringLiteral("reconcileEditor");
        withList << QStringLiteral("reconcileSnippets");
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->calls, withList, librarySyncTimeout);
    }

    void changesDuringAPassMakeOneMorePass()
    {
        Gate reconciled;
        Fixture fixture(m_pools.data);
        fixture.followers->reconcileGate = &reconciled;
        fixture.start();
        // The first pass, then the pass of the first list, which waits in its reconciliation.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->count(QStringLiteral("reconcileSnippets")), 1, librarySyncTimeout);
        QCOMPARE(fixture.followers->count(QStringLiteral("sync")), 2);

        for (int i = 0; i < 3; ++i) {
            Q_EMIT fixture.library->snapshotChanged();
            Q_EMIT fixture.library->errorChanged();
        }
        reconciled.open();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->count(QStringLiteral("sync")), 3, librarySyncTimeout);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(fixture.followers->count(QStringLiteral("sync")), 3);

        // A change after the passes ended makes one more.
        Q_EMIT fixture.library->snapshotChanged();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->count(QStringLiteral("sync")), 4, librarySyncTimeout);
    }

    void onlyHistoryChangesReloadUnlockedHistoryItems()
    {
        Fixture fixture(m_pools.data);
        fixture.start();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->unlockedReloads, 1, librarySyncTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(*fixture.loads, 1, librarySyncTimeout);

        // A capture reloads the unlocked history items.
        fixture.store.addHistoryEntry(QStringLiteral("copied"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->unlockedReloads, 2, librarySyncTimeout);

        // A snippet saved alone reloads the library but no unlocked history item. Both subscriptions
        // hear of the revision at once, so the library's reload ending means the loop heard of it.
        fixture.store.saveSnippet(QStringLiteral("Signature"));
        QTRY_COMPARE_WITH_TIMEOUT(*fixture.loads, 2, librarySyncTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.library->snapshot() && fixture.library->snapshot()->size() == 1,
                                 librarySyncTimeout);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fixture.followers->unlockedReloads, 2);

        fixture.store.addHistoryEntry(QStringLiteral("copied again"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->unlockedReloads, 3, librarySyncTimeout);
    }

    void theRegistryStopsWithTheLoop()
    {
        Fixture fixture(m_pools.data);
        fixture.start();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.followers->count(QStringLiteral("reconcileSnippets")), 1, librarySyncTimeout);
        QCOMPARE(fixture.followers->count(QStringLiteral("stop")), 0);

        fixture.source.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.loop.isFinished(), librarySyncTimeout);
        QCOMPARE(fixture.followers->calls.last(), QStringLiteral("stop"));
        QCOMPARE(fixture.followers->count(QStringLiteral("stop")), 1);

        // The library's change loop ended with it: a stored snippet loads nothing more.
        const int loads = *fixture.loads;
        const int passes = fixture.followers->count(QStringLiteral("sync"));
        fixture.store.saveSnippet(QStringLiteral("Late"));
        fixture.store.addHistoryEntry(QStringLiteral("late"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        m_pools.data.waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(*fixture.loads, loads);
        QCOMPARE(fixture.followers->count(QStringLiteral("sync")), passes);
        QCOMPARE(fixture.followers->unlockedReloads, 1);
    }
};

QTEST_GUILESS_MAIN(TestSnippetLibrarySync)
#include "tst_snippetlibrarysync.moc"
