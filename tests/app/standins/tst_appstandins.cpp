// The stand-ins the application model makes: the plain panel content in its three states with Retry
// and Escape, and the settings window's page navigation.
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/shell/AppTelemetry.h"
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

QCoro::Task<> noReset(QUrl, CancellationToken)
{
    co_return;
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
        ItemActionHandler handler;
        CancellationSource lifetime;
        ClipboardModel model;

        Fixture(WorkerPools &pools, const QString &settings, Preparation preparation)
            : defaults(settings), telemetry(defaults, backend), handler(store.history(), pools, telemetry),
              model({std::bind_front(&prepare, preparation, &gate), &noReset, [] { return false; }}, &handler,
                    new ClipboardStateCoordinator,
                    new ClipboardSearchModel(
                        ClipboardDataSource::history,
                        loadResultsAfterLibraryClosure(
                            &handler, loadResultsClosure(ClipboardDataSource::history, store.history(), &pools.data)),
                        loadDetailsClosure(store.history(), &pools.data), telemetry, lifetime.token()),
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
