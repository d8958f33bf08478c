// The stand-ins the application model makes: the clipboard model opening the storage (ready, a
// failure with its sentence, a cancellation) with its telemetry and following the store's changes,
// the plain panel content in its three states with Retry and Escape, and the settings window's page
// navigation.
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/shell/AppTelemetry.h"
#include "app/standins/ClipboardModel.h"
#include "app/standins/ClipboardPanelContent.h"
#include "app/access/ItemActionHandler.h"
#include "app/standins/SettingsModel.h"
#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/settings/UserDefaults.h"
#include "support/CoroutineGate.h"
#include "support/FakeTelemetry.h"
#include "support/TemporaryHistory.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumetra;

namespace {

constexpr int timeout = 30000;

using Gate = test::CoroutineGate;

// How the storage's preparation ends.
enum class Preparation { succeeds, failsInUse, waitsForCancel };

QCoro::Task<> prepare(Preparation preparation, Gate *gate, CancellationToken)
{
    if (preparation == Preparation::failsInUse)
        throw ClipboardStorageError::inUse();
    if (preparation == Preparation::waitsForCancel)
        co_await qCoro(gate, &Gate::opened);
}

QCoro::Task<ClipboardSearchResults> loadResults(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                std::shared_ptr<int> fetches, QString query, CancellationToken token)
{
    ++*fetches;
    QCoro::Task<ClipboardSearchResults> load =
        loadClipboardResults(ClipboardDataSource::history, history, pool, query, token);
    ClipboardSearchResults results = co_await load;
    co_return results;
}

QCoro::Task<> noReset(std::optional<QUrl>, CancellationToken)
{
    co_return;
}

QString storageOpen(const char *outcome)
{
    return QStringLiteral("operation_result operation=storage_open outcome=") + QLatin1String(outcome);
}

} // namespace

Q_DECLARE_METATYPE(Preparation)

class TestAppStandIns : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_folder;

    // A clipboard model over a prepared temporary store, with telemetry that writes down its events.
    struct Fixture {
        test::TemporaryHistory store;
        UserDefaults defaults;
        std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
        AppTelemetry telemetry;
        Gate gate;
        std::shared_ptr<int> fetches = std::make_shared<int>(0);
        ItemActionHandler handler;
        CancellationSource lifetime;
        ClipboardModel model;

        Fixture(WorkerPools &pools, const QString &settings, Preparation preparation)
            : defaults(settings), telemetry(defaults, backend), handler(store.history(), pools, telemetry),
              model(std::bind_front(&prepare, preparation, &gate), &noReset, &handler, new ClipboardStateCoordinator,
                    new ClipboardSearchModel(ClipboardDataSource::history,
                                             std::bind_front(&loadResults, store.history(), &pools.data, fetches),
                                             std::bind_front(&loadClipboardDetails, store.history(), &pools.data),
                                             telemetry, lifetime.token()),
                    pools, telemetry, lifetime.token())
        {
            telemetry.start();
            backend->events.clear();
        }
    };

    static QCoro::Task<> openInto(ClipboardModel *model, CancellationToken token,
                                  std::shared_ptr<std::optional<bool>> answer)
    {
        const bool ready = co_await model->openStorage(std::chrono::nanoseconds::zero(), token);
        *answer = ready;
    }

    QString settingsPath(const char *name) const { return m_folder.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void openingTheStorage_data()
    {
        QTest::addColumn<Preparation>("preparation");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<ClipboardModel::StorageState>("state");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("ready") << Preparation::succeeds << true
                               << ClipboardModel::StorageState{ClipboardModel::StorageState::Kind::ready, QString()}
                               << QStringList{storageOpen("started"), storageOpen("succeeded")};
        QTest::newRow("held by another copy")
            << Preparation::failsInUse << false
            << ClipboardModel::StorageState{ClipboardModel::StorageState::Kind::unavailable,
                                            QStringLiteral("Another copy of Lumetra is using this clipboard history. "
                                                           "Quit that copy and try again.")}
            << QStringList{storageOpen("started"), storageOpen("failed")};
        QTest::newRow("cancelled") << Preparation::waitsForCancel << false
                                   << ClipboardModel::StorageState{ClipboardModel::StorageState::Kind::preparing,
                                                                   QString()}
                                   << QStringList{storageOpen("started")};
    }

    void openingTheStorage()
    {
        QFETCH(Preparation, preparation);
        QFETCH(bool, answer);
        QFETCH(ClipboardModel::StorageState, state);
        QFETCH(QStringList, events);
        Fixture fixture(m_pools, settingsPath("open.json"), preparation);
        fixture.store.addHistoryEntry(QStringLiteral("first"));
        fixture.store.saveSnippet(QStringLiteral("Signature"));
        CancellationSource opening;
        auto outcome = std::make_shared<std::optional<bool>>();
        openInto(&fixture.model, opening.token(), outcome);
        if (preparation == Preparation::waitsForCancel) {
            // The preparation runs at once and waits at the gate.
            QCOMPARE(fixture.model.storageState().kind, ClipboardModel::StorageState::Kind::preparing);
            opening.cancel();
            fixture.gate.open();
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), timeout);
        QCOMPARE(**outcome, answer);
        QCOMPARE(fixture.model.storageState(), state);
        QCOMPARE(fixture.backend->events, events);
        if (answer) {
            // Ready means the snippets and the search are loaded.
            QCOMPARE(fixture.handler.library()->snapshot()->size(), 1);
            const QList<ClipboardListItem> &items = fixture.model.search()->items();
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.first().record().title, QStringLiteral("first"));
        } else {
            QVERIFY(!fixture.handler.library()->snapshot());
        }
    }

    void theChangeLoopReloadsTheSearchOnHistoryChanges()
    {
        Fixture fixture(m_pools, settingsPath("changes.json"), Preparation::succeeds);
        auto outcome = std::make_shared<std::optional<bool>>();
        openInto(&fixture.model, CancellationToken(), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value() && **outcome, timeout);
        QCOMPARE(*fixture.fetches, 1);
        const qint64 resets = fixture.model.coordinator()->revision();

        CancellationSource loop;
        const Job<void> changes = startJob(loop.token(), &ClipboardModel::observeStorageChanges, &fixture.model);
        fixture.store.addHistoryEntry(QStringLiteral("copied"));
        QTRY_COMPARE_WITH_TIMEOUT(*fixture.fetches, 2, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.model.search()->snapshot().items.size(), 1, timeout);

        // A snippet alone reloads nothing; a later copy does.
        fixture.store.saveSnippet(QStringLiteral("Signature"));
        fixture.store.addHistoryEntry(QStringLiteral("copied again"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.model.search()->snapshot().items.size(), 2, timeout);
        QVERIFY(*fixture.fetches <= 3);

        loop.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(changes.isFinished(), timeout);
        QCOMPARE(fixture.model.coordinator()->revision(), resets + 1);
        // The subscription was the loop's: running it again returns at once.
        const Job<void> again = startJob(CancellationToken(), &ClipboardModel::observeStorageChanges, &fixture.model);
        QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), timeout);
    }

    void thePanelContentInItsThreeStates()
    {
        Fixture fixture(m_pools, settingsPath("window.json"), Preparation::failsInUse);
        int retries = 0;
        int dismissals = 0;
        fixture.model.setOnRetryStorage([&retries] { ++retries; });
        fixture.model.setOnDismiss([&dismissals] { ++dismissals; });
        ClipboardPanelContent window(&fixture.model);
        QVERIFY(!window.retryButton()->isVisible());

        auto failed = std::make_shared<std::optional<bool>>();
        window.show();
        openInto(&fixture.model, CancellationToken(), failed);
        QTRY_VERIFY_WITH_TIMEOUT(failed->has_value(), timeout);
        QVERIFY(window.failureText().startsWith(QStringLiteral("Another copy of Lumetra")));
        QVERIFY(window.retryButton()->isVisible());
        QTest::mouseClick(window.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(dismissals, 1);
    }

    void thePanelContentListsTheNewestEntries()
    {
        Fixture fixture(m_pools, settingsPath("list.json"), Preparation::succeeds);
        for (int i = 1; i <= 25; ++i)
            fixture.store.addHistoryEntry(QStringLiteral("entry %1").arg(i));
        fixture.store.saveSnippet(QStringLiteral("Signature"));
        ClipboardPanelContent window(&fixture.model);
        auto ready = std::make_shared<std::optional<bool>>();
        openInto(&fixture.model, CancellationToken(), ready);
        QTRY_VERIFY_WITH_TIMEOUT(ready->has_value() && **ready, timeout);
        // The store's newest twenty, in its order; no snippet.
        QStringList newest;
        for (const ClipboardRecord &record :
             fixture.store.historyRecords().mid(0, ClipboardPanelContent::listedEntries))
            newest.append(record.title);
        QCOMPARE(window.listedTitles(), newest);
    }

    void settingsNavigation_data()
    {
        QTest::addColumn<QList<SettingsPage>>("visits");
        QTest::addColumn<QList<SettingsPage>>("history");
        using P = SettingsPage;
        QTest::newRow("starts on General") << QList<P>() << QList<P>{P::general};
        QTest::newRow("the current page again") << QList<P>{P::general} << QList<P>{P::general};
        QTest::newRow("two pages") << QList<P>{P::shortcuts, P::recordingRules}
                                   << QList<P>{P::general, P::shortcuts, P::recordingRules};
        QTest::newRow("a page twice in a row") << QList<P>{P::typing, P::typing} << QList<P>{P::general, P::typing};
    }

    void settingsNavigation()
    {
        QFETCH(QList<SettingsPage>, visits);
        QFETCH(QList<SettingsPage>, history);
        SettingsNavigation navigation;
        for (const SettingsPage page : visits)
            navigation.navigate(page);
        QCOMPARE(navigation.history(), history);
        QCOMPARE(navigation.index(), history.size() - 1);
        QCOMPARE(navigation.current(), history.last());
    }
};

QTEST_MAIN(TestAppStandIns)
#include "tst_appstandins.moc"
