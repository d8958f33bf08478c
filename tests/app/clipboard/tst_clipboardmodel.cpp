// The clipboard panel's model over its storage: opening (ready, failures before and after the store
// held a connection, the failures no reset mends, cancellation), the recovery's transitions with
// fake closures, refreshing the searches, reloading the snippet library; then over real stores in
// temporary folders: a store another process holds, a damaged database saved and reset, the change
// loop's reloads, and results that follow the store's changes row by row.
#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/clipboard/StorageCopyDirectoryChooser.h"
#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/ClipboardStore.h"
#include "platform/secrets/SecretServiceStore.h"
#include "platform/settings/UserDefaults.h"
#include "support/CoroutineGate.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/LogCapture.h"
#include "support/OffGuiThread.h"
#include "support/StoreHolder.h"
#include "support/TemporaryHistory.h"
#include "support/TestClock.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <random>
#include <stdexcept>

using namespace lumetra;
using namespace std::chrono_literals;
using Lifecycle = ClipboardModel::StorageLifecycle;
using Recovery = ClipboardModel::Recovery;
using Presentation = ClipboardStateCoordinator::Presentation;

namespace {

// In milliseconds. The QTRY macros poll and go on as soon as their condition holds, so only a
// failing test waits this long.
constexpr int timeout = 30000;

// Flattens the lifecycle into one string, so a single comparison covers the kind, the message, the
// recovery step and the offer. An idle failure with the message "x" and canReset set gives
// "unavailable(x, idle, reset offered)". The data tables spell their expectations in this form.
QString describe(const Lifecycle &lifecycle)
{
    switch (lifecycle.kind) {
    case Lifecycle::Kind::preparing:
        return QStringLiteral("preparing");
    case Lifecycle::Kind::ready:
        return QStringLiteral("ready");
    case Lifecycle::Kind::unavailable:
        // Only the unavailable kind goes on to the message, the recovery and the offer below; the
        // other two kinds are plain words.
        break;
    }
    // Indexed by the numeric value of the recovery, so the names must stand in the order of the
    // enumerators. A new enumerator needs its name here, or the lookup reads past the array.
    static const char *const recoveries[] = {"idle", "confirming", "choosingDirectory", "resetting"};
    return QStringLiteral("unavailable(%1, %2, %3)")
        .arg(lifecycle.message, QLatin1String(recoveries[int(lifecycle.recovery)]),
             lifecycle.canReset ? QStringLiteral("reset offered") : QStringLiteral("retry only"));
}

// Builds the line the fake backend is expected to have written: telemetryEvent("storage_open",
// "started") gives "operation_result operation=storage_open outcome=started".
QString telemetryEvent(const char *operation, const char *outcome)
{
    return QStringLiteral("operation_result operation=%1 outcome=%2")
        .arg(QLatin1String(operation), QLatin1String(outcome));
}

// The sentence is taken from the error itself, so a change of its wording does not break the
// expectations built from it.
QString inUse()
{
    return ClipboardStorageError::inUse().description();
}

QString copyFailed()
{
    return ClipboardStorageError::copyFailed().description();
}

// The answer is written only after openStorage has returned, so an empty optional means the
// opening is still running or ended with an exception. The model is a plain pointer and has to
// outlive the job.
QCoro::Task<> awaitOpening(ClipboardModel *model, std::chrono::nanoseconds wait,
                           std::shared_ptr<std::optional<bool>> answer, CancellationToken token)
{
    const bool ready = co_await model->openStorage(wait, token);
    *answer = ready;
}

// Starts an opening as a job; the answer is set when it ends.
std::shared_ptr<std::optional<bool>> startOpening(ClipboardModel *model, std::chrono::nanoseconds wait = 0s,
                                                  CancellationToken token = {})
{
    // Shared between the caller and the coroutine, so a caller may drop it at once, as the
    // fixture's retry connection does, and the coroutine still has a place to write.
    auto answer = std::make_shared<std::optional<bool>>();
    // The token comes first for startJob, while awaitOpening takes it as its last parameter.
    startJob(token, &awaitOpening, model, wait, answer);
    return answer;
}

// The model's closures, scripted: each waits at its gate when one is set, then does what the test
// chose, writing down what it was asked.
struct Script {
    // What preparing throws; nothing: it succeeds.
    std::optional<ClipboardStorageError> prepareFailure;
    // The gates are not owned: a test sets the address of its own local gate and opens it when the
    // coroutine may go on.
    test::CoroutineGate *prepareGate = nullptr;
    // What the storage's third closure answers. With true a failed opening leaves "retry only";
    // with false the reset is offered, provided the error is one that a reset mends.
    bool connected = false;
    // The chooser's answer.
    std::optional<QUrl> folder;
    test::CoroutineGate *chooserGate = nullptr;
    int chooserCalls = 0;
    // "ok", "copyFailed" or "cancelled".
    QString resetOutcome = QStringLiteral("ok");
    test::CoroutineGate *resetGate = nullptr;
    // The folders in the order they were asked for, including those of resets that went on to fail
    // or to be cancelled.
    QList<QUrl> resets;
    // How often the model emitted retryStorageRequested. The scripted fixture only counts the
    // signal and opens nothing, so the state the recovery left behind can still be checked.
    int retries = 0;
};

// Waits, then looks at the token, then fails or succeeds. Because the token is read after the
// gate, a test that cancels first and opens the gate second is sure to end in OperationCancelled.
QCoro::Task<> scriptedPrepare(Script *script, CancellationToken token)
{
    co_await test::passGate(script->prepareGate);
    if (token.isCancelled())
        throw OperationCancelled();
    if (script->prepareFailure)
        throw *script->prepareFailure;
}

// Writes the folder down before it waits or throws, so the count of resets says how many were
// begun, not how many succeeded.
QCoro::Task<> scriptedReset(Script *script, QUrl folder, CancellationToken)
{
    script->resets.append(folder);
    co_await test::passGate(script->resetGate);
    // Any outcome other than the two names checked here lets the reset return normally.
    if (script->resetOutcome == QLatin1String("copyFailed"))
        throw ClipboardStorageError::copyFailed();
    if (script->resetOutcome == QLatin1String("cancelled"))
        throw OperationCancelled();
}

// Counts on entry, so a call still waiting at the gate is already visible. That is how the guard
// test shows that a second call never reached the chooser.
QCoro::Task<std::optional<QUrl>> scriptedChooser(Script *script)
{
    ++script->chooserCalls;
    co_await test::passGate(script->chooserGate);
    co_return script->folder;
}

// Runs the blocking prepare on the pool, with the history held by the closure while the worker
// uses it. Each attempt has a zero timeout; any longer wait is up to openStorage, which takes it
// as its own argument.
QCoro::Task<> prepareStore(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, CancellationToken token)
{
    const auto open = [history](std::stop_token stop) { history->prepare(0s, stop); };
    co_await runBlocking(*pool, token, open);
}

// The counterpart of prepareStore for the reset. The closure holds its own copies of the history
// pointer and the folder, so the worker depends on nothing of the caller's.
QCoro::Task<> resetStore(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, QUrl folder,
                         CancellationToken token)
{
    const auto reset = [history, folder](std::stop_token stop) { history->resetStorage(folder, stop); };
    co_await runBlocking(*pool, token, reset);
}

QCoro::Task<std::optional<QUrl>> fixedFolder(std::optional<QUrl> folder)
{
    co_return folder;
}

// Stands for a storage that is already open, so an opening goes straight on to what follows the
// preparing.
QCoro::Task<> preparedAlready(CancellationToken)
{
    co_return;
}

QCoro::Task<QList<ClipboardListItem>> failingLibraryLoad(CancellationToken)
{
    throw std::runtime_error("the store is gone");
    // Never reached, but the co_return makes this function a coroutine. Without it the exception
    // would leave the call itself instead of being delivered to whoever awaits the task.
    co_return {};
}

QCoro::Task<std::optional<ItemAccess>> noUnlock(QUuid, ClipboardDataSource, std::shared_ptr<ItemAuthenticationRequest>,
                                                CancellationToken)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<ClipboardEntryDetails>> noDetails(ItemAccess, CancellationToken)
{
    co_return std::nullopt;
}

// Counts before the inner loader runs, so a load that fails or is cancelled counts too. The
// parameters are taken by value and live in the coroutine frame for as long as the load does.
QCoro::Task<ClipboardSearchResults> countedResults(ClipboardResultsLoader inner, std::shared_ptr<int> fetches,
                                                   QString query, CancellationToken token)
{
    ++*fetches;
    QCoro::Task<ClipboardSearchResults> load = inner(query, token);
    ClipboardSearchResults results = co_await load;
    co_return results;
}

// Telemetry that writes its events down.
struct Telemetry {
    // The settings and the backend are declared before the telemetry because it is constructed
    // from both.
    UserDefaults defaults;
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry;

    explicit Telemetry(const QString &settings) : defaults(settings), telemetry(defaults, backend)
    {
        telemetry.start();
        // Whatever starting recorded is dropped, so the lists compared in the tests begin with the
        // first event the test itself causes.
        backend->events.clear();
    }
};

// A clipboard model over a history whose storage closures are given; its history search counts
// its fetches.
struct Model {
    // The members build on one another in this order: the handler's items take the telemetry, the
    // model takes both along with the lifetime token and the fetch counter. Destruction runs the
    // other way, so the model goes first.
    Telemetry telemetry;
    test::ItemActions handlerItems;
    ItemActionHandler &handler = handlerItems.handler;
    CancellationSource lifetime;
    // Shared with the loader bound into the search, so the test reads the same number the loader
    // raises.
    std::shared_ptr<int> fetches = std::make_shared<int>(0);
    ClipboardModel model;

    // The counting loader is the outermost one, so a fetch is counted whenever the history search
    // asks for a whole result list. Rows that arrive by way of a published change or a changes
    // loader do not pass through it and leave the number alone.
    Model(WorkerPools &pools, const QString &settings, std::shared_ptr<ClipboardHistory> history,
          ClipboardModel::Storage storage)
        : telemetry(settings), handlerItems(history, pools, telemetry.telemetry),
          model(std::move(storage), history, handler, handlerItems.library, handlerItems.session,
                new ClipboardStateCoordinator,
                new ClipboardSearchModel(
                    ClipboardDataSource::history,
                    std::bind_front(&countedResults,
                                    loadResultsAfterLibraryClosure(
                                        &handlerItems.library,
                                        loadResultsClosure(ClipboardDataSource::history, history, &pools.data)),
                                    fetches),
                    loadDetailsClosure(history, &pools.data), telemetry.telemetry, lifetime.token()),
                pools, telemetry.telemetry, lifetime.token())
    {
        // A successful reset asks for a retry through this signal, and here it starts a new
        // opening with no wait. Its answer is dropped; tests follow the lifecycle and the events
        // instead. With the model as context object the connection ends together with it.
        QObject::connect(&model, &ClipboardModel::retryStorageRequested, &model, [this] { startOpening(&model); });
    }

    QStringList events() const { return telemetry.backend->events; }
};

// A model over a prepared in-memory history, with scripted closures.
struct Scripted {
    // Entries added one after another are a second apart.
    std::shared_ptr<test::TestClock> clock = std::make_shared<test::TestClock>();
    // Declared before the fixture, which is built over this store's history.
    test::TemporaryHistory store{ClipboardStorage::inMemory, {}, clock};
    // The closures given to the model keep this object's address, so it is declared before the
    // fixture, and a Scripted must stay where it was constructed.
    Script script;
    Model fixture;
    ClipboardModel &model = fixture.model;

    // The connection closure reads the script on every call, so a test can change `connected`
    // after construction and the next opening sees it.
    Scripted(WorkerPools &pools, const QString &settings)
        : fixture(pools, settings, store.history(),
                  {std::bind_front(&scriptedPrepare, &script), std::bind_front(&scriptedReset, &script),
                   [this] { return script.connected; }})
    {
        // Without this call the model would use the chooser it came with; here the answer is the
        // script's folder, or nothing when none is set.
        model.setChooseStorageCopyDirectory(std::bind_front(&scriptedChooser, &script));
        // In place of the fixture's own retry.
        QObject::disconnect(&model, &ClipboardModel::retryStorageRequested, nullptr, nullptr);
        // Must follow the disconnect, which removes every connection of this signal, whoever made
        // it.
        QObject::connect(&model, &ClipboardModel::retryStorageRequested, &model, [this] { ++script.retries; });
    }

    // Opens; the storage fails with `message` as if the store had a connection or not.
    void failOpening(bool connected)
    {
        // The message is always that of ClipboardStorageError::unavailable(), which
        // recovery_data() expects in its rows. The failure stays set, so a later opening fails too
        // until a test clears it.
        script.prepareFailure = ClipboardStorageError::unavailable();
        script.connected = connected;
        QCoro::waitFor(model.openStorage(0s, CancellationToken()));
        // The failed opening recorded its own events; dropping them leaves only those of the
        // recovery under test.
        fixture.telemetry.backend->events.clear();
    }
};

// A disk store in a temporary folder with a key held in memory, made once and closed, and a history
// over it that has not opened it.
struct DiskStore {
    // Declared first and so destroyed last: the folder is removed only after this object has let
    // go of its history.
    QTemporaryDir folder;
    ClipboardDatabaseConfiguration configuration;
    // One provider shared by the first store, the history and the test, so all of them work with
    // the same key, and a test can hand that key to another process.
    std::shared_ptr<InMemoryDatabaseKeyProvider> key = std::make_shared<InMemoryDatabaseKeyProvider>();
    std::shared_ptr<ClipboardHistory> history;

    // Creates the database on disk first and only then the history, so the tests meet an existing
    // file that nobody has open.
    DiskStore()
    {
        configuration.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("data/clipboard.db")));
        configuration.keyProvider = key;
        configuration.temporaryFiles = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Lumetra Files")));
        {
            // The block destroys this store again before the history is made. Left open, it would
            // still hold the database when a test wants another process to hold it or wants to
            // damage the file.
            ClipboardStore first(ClipboardStorage::disk, configuration);
            test::offGuiThread([&] { first.database().open(0s); });
        }
        ClipboardHistory::Options options;
        options.configuration = configuration;
        options.settings = std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("history.json")));
        history =
            ClipboardHistory::create(std::make_shared<test::FakeClipboardProvider>(), ClipboardStorage::disk, options);
    }

    // The real counterparts of the scripted closures: preparing and resetting run on the data
    // pool, and the third closure asks the database itself whether it has a connection. The reset
    // offer in the tests over disk stores therefore follows from the store's true state.
    ClipboardModel::Storage storage(WorkerPools &pools) const
    {
        const std::shared_ptr<ClipboardStore> store = history->store();
        return {std::bind_front(&prepareStore, history, &pools.data),
                std::bind_front(&resetStore, history, &pools.data),
                [store] { return store->database().isConnected(); }};
    }
};

// A file that is missing, unreadable or empty gives an empty array in each case, so an equality
// check says something only when the expected bytes are not empty. The damaged database has 8192
// of them.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One instance runs every test function and data row. The worker pools and the temporary folder
// are shared between them, while each test builds its own model, store and telemetry.
class TestClipboardModel : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_folder;

    // A new random name on each call, so settings written by one data row are not found by the
    // next.
    QString settingsPath() const { return m_folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)); }

private Q_SLOTS:
    // ---- Opening

    void opening_data()
    {
        // Names the error preparing throws: empty for none, "cancel" for an opening that is
        // cancelled while it waits, otherwise a key of the table in opening().
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("connected");
        // The result of openStorage. The test also expects hasStorageChanges() to equal it, since
        // only a successful opening leaves a subscription to the store's changes.
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("lifecycle");
        QTest::addColumn<QStringList>("events");
        const QStringList failed{telemetryEvent("storage_open", "started"), telemetryEvent("storage_open", "failed")};
        QTest::newRow("ready") << QString() << true << true << "ready"
                               << QStringList{telemetryEvent("storage_open", "started"),
                                              telemetryEvent("storage_open", "succeeded")};
        QTest::newRow("fails before the store opened: the reset is offered")
            << "inUse" << false << false << QStringLiteral("unavailable(%1, idle, reset offered)").arg(inUse())
            << failed;
        // The same error as in the row above, with only the connection flag changed. The offer
        // thus depends on whether the store had opened, not on the error alone.
        QTest::newRow("fails with the store open: retry only")
            << "inUse" << true << false << QStringLiteral("unavailable(%1, idle, retry only)").arg(inUse()) << failed;
        // The reset mends a missing or invalid key; a keyring that is locked or does not answer holds
        // a key that may be fine, and a full disk wants space: Retry alone.
        const auto described = [](const ClipboardStorageError &error, const char *offer) {
            return QStringLiteral("unavailable(%1, idle, %2)").arg(error.description(), QLatin1String(offer));
        };
        QTest::newRow("the key missing: the reset is offered")
            << "keyMissing" << false << false << described(ClipboardStorageError::keyMissing(), "reset offered")
            << failed;
        QTest::newRow("the key invalid: the reset is offered")
            << "invalidKey" << false << false << described(ClipboardStorageError::invalidKey(), "reset offered")
            << failed;
        QTest::newRow("the keyring locked: retry only")
            << "locked" << false << false
            << described(ClipboardStorageError::keychain(SecretStoreError::lockedCode), "retry only") << failed;
        QTest::newRow("the keyring not answering: retry only")
            << "timedOut" << false << false
            << described(ClipboardStorageError::keychain(SecretServiceStore::timedOutCode()), "retry only") << failed;
        QTest::newRow("the disk full: retry only")
            << "outOfSpace" << false << false << described(ClipboardStorageError::outOfSpace(), "retry only") << failed;
        // A cancelled opening is not a failure: the lifecycle stays at preparing, and no outcome
        // follows the started event.
        QTest::newRow("cancelled") << "cancel" << false << false << "preparing"
                                   << QStringList{telemetryEvent("storage_open", "started")};
    }

    // Each row opens a scripted model over a store holding one entry and one snippet, then checks
    // the answer, the lifecycle, the events and what was loaded.
    void opening()
    {
        QFETCH(QString, failure);
        QFETCH(bool, connected);
        QFETCH(bool, answer);
        QFETCH(QString, lifecycle);
        QFETCH(QStringList, events);
        Scripted f(m_pools, settingsPath());
        f.store.addHistoryEntry(QStringLiteral("first"));
        f.store.saveSnippet(QStringLiteral("Signature"));
        f.script.connected = connected;
        const QHash<QString, ClipboardStorageError> failures{
            {QStringLiteral("inUse"), ClipboardStorageError::inUse()},
            {QStringLiteral("keyMissing"), ClipboardStorageError::keyMissing()},
            {QStringLiteral("invalidKey"), ClipboardStorageError::invalidKey()},
            {QStringLiteral("locked"), ClipboardStorageError::keychain(SecretStoreError::lockedCode)},
            {QStringLiteral("timedOut"), ClipboardStorageError::keychain(SecretServiceStore::timedOutCode())},
            {QStringLiteral("outOfSpace"), ClipboardStorageError::outOfSpace()}};
        // An empty name and "cancel" are not in the table, so for those rows preparing has no
        // failure to throw.
        if (const auto found = failures.constFind(failure); found != failures.cend())
            f.script.prepareFailure = *found;
        test::CoroutineGate gate;
        CancellationSource opening;
        if (failure == QLatin1String("cancel"))
            f.script.prepareGate = &gate;
        // Started as a job and not waited for here, because the cancelled row has to act while the
        // opening stands at the gate.
        const auto outcome = startOpening(&f.model, 0s, opening.token());
        if (failure == QLatin1String("cancel")) {
            // The started event shows that the opening is under way; cancelling earlier would test
            // a job that had not begun.
            QTRY_VERIFY_WITH_TIMEOUT(f.fixture.events().size() == 1, timeout);
            // Cancelled before the gate opens. The other way round, scriptedPrepare could pass its
            // token check and the opening would succeed.
            opening.cancel();
            gate.open();
        }
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), timeout);
        // The first star reads the shared pointer, the second the optional, which the line above
        // made sure is set.
        QCOMPARE(**outcome, answer);
        QCOMPARE(describe(f.model.storageLifecycle()), lifecycle);
        QCOMPARE(f.fixture.events(), events);
        QCOMPARE(f.model.hasStorageChanges(), answer);
        if (answer) {
            // The one snippet saved above: a successful opening has loaded the library as well as
            // the history results.
            QCOMPARE(f.fixture.handlerItems.library.snapshot()->size(), 1);
            // Snippets come only with a query: the newest entry alone.
            QCOMPARE(f.model.historySearch()->items().size(), 1);
        } else {
            // The snapshot is null, not an empty list: after a failed or cancelled opening the
            // library counts as not loaded.
            QVERIFY(!f.fixture.handlerItems.library.snapshot());
        }
    }

    // The snippet library's first load failing makes the storage unavailable with its sentence.
    void aFailingSnippetLibraryMakesTheStorageUnavailable()
    {
        test::TemporaryHistory store;
        Telemetry telemetry(settingsPath());
        // The library's loader throws std::runtime_error, while the storage below prepares without
        // trouble. The opening can then fail only in the step after preparing.
        test::ItemActions handlerItems(store.history(), &failingLibraryLoad, &noUnlock, &noDetails, m_pools,
                                       telemetry.telemetry);
        ItemActionHandler &handler = handlerItems.handler;
        CancellationSource lifetime;
        // The connection closure answers true, as the store did open, so the failure has to come
        // out as "retry only". No reset closure is given, because none may be called in that
        // state.
        ClipboardModel model({&preparedAlready, {}, [] { return true; }}, store.history(), handler,
                             handlerItems.library, handlerItems.session, new ClipboardStateCoordinator,
                             new ClipboardSearchModel(ClipboardDataSource::history, {}, {}, telemetry.telemetry),
                             m_pools, telemetry.telemetry, lifetime.token());
        QVERIFY(!QCoro::waitFor(model.openStorage(0s, CancellationToken())));
        // The exception is not a ClipboardStorageError, so its own what() text becomes the
        // message.
        QCOMPARE(describe(model.storageLifecycle()),
                 QStringLiteral("unavailable(the store is gone, idle, retry only)"));
    }

    // A new opening shows preparing, drops the snippet rows and empties both searches before it
    // loads anything.
    void anOpeningStartsFromNothing()
    {
        Scripted f(m_pools, settingsPath());
        f.store.addHistoryEntry(QStringLiteral("first"));
        f.store.saveSnippet(QStringLiteral("Signature"));
        // The snippet search exists only once it is made. Made before the opening, it is filled by
        // the opening together with the history search.
        f.model.makeSnippetSearch();
        QVERIFY(QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        QCOMPARE(f.model.snippetSearch()->items().size(), 1);
        QVERIFY(f.fixture.handlerItems.library.snapshot());

        test::CoroutineGate gate;
        // Holds the second opening inside preparing, so the checks below see what the model
        // cleared before any new rows could be loaded.
        f.script.prepareGate = &gate;
        const auto outcome = startOpening(&f.model);
        QTRY_COMPARE_WITH_TIMEOUT(describe(f.model.storageLifecycle()), QStringLiteral("preparing"), timeout);
        QVERIFY(!f.fixture.handlerItems.library.snapshot());
        QVERIFY(f.model.historySearch()->items().isEmpty());
        QVERIFY(f.model.snippetSearch()->items().isEmpty());
        // The subscription of the first opening is gone as well; the second one brings a new one
        // only when it succeeds.
        QVERIFY(!f.model.hasStorageChanges());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value() && **outcome, timeout);
        // The snippet is back after the second opening, so the emptiness above was the cleared
        // state and not a loss in the store.
        QCOMPARE(f.model.snippetSearch()->items().size(), 1);
    }

    // ---- Recovery

    void recovery_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("chooses");
        QTest::addColumn<QString>("resetOutcome");
        // The words stand for calls: "confirm" and "withdraw" set and clear the reset
        // confirmation, and "save" runs saveCopyAndReset to its end.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("lifecycle");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("retries");
        const QString failure = ClipboardStorageError::unavailable().description();
        // Builds the expected text for a lifecycle that still offers the reset. Without a message
        // it uses that of the failed opening; only the row whose reset fails passes another.
        const auto state = [&failure](const char *recovery, const QString &message = QString()) {
            return QStringLiteral("unavailable(%1, %2, reset offered)")
                .arg(message.isEmpty() ? failure : message, QLatin1String(recovery));
        };
        const QStringList none;
        const QString ok = QStringLiteral("ok");
        QTest::newRow("confirm") << false << true << ok << QStringList{"confirm"} << state("confirming") << none << 0
                                 << 0;
        QTest::newRow("confirm, withdraw")
            << false << true << ok << QStringList{"confirm", "withdraw"} << state("idle") << none << 0 << 0;
        // Withdrawing a confirmation that was never asked for leaves the state as it was.
        QTest::newRow("withdraw while idle")
            << false << true << ok << QStringList{"withdraw"} << state("idle") << none << 0 << 0;
        QTest::newRow("confirm twice") << false << true << ok << QStringList{"confirm", "confirm"}
                                       << state("confirming") << none << 0 << 0;
        // With no folder the recovery returns to idle. The reset counts as started only after a
        // folder is chosen, hence no events and no resets.
        QTest::newRow("chooser dismissed")
            << false << false << ok << QStringList{"confirm", "save"} << state("idle") << none << 0 << 0;
        QTest::newRow("reset succeeds") << false << true << ok << QStringList{"confirm", "save"} << state("idle")
                                        << QStringList{telemetryEvent("storage_reset", "started"),
                                                       telemetryEvent("storage_reset", "succeeded")}
                                        << 1 << 1;
        // The confirmation is a state for the panel to show, not a condition: saveCopyAndReset
        // also runs from idle.
        QTest::newRow("save without confirming")
            << false << true << ok << QStringList{"save"} << state("idle")
            << QStringList{telemetryEvent("storage_reset", "started"), telemetryEvent("storage_reset", "succeeded")}
            << 1 << 1;
        // The reset's own error replaces the message of the failed opening. No retry is asked for,
        // since the store has not changed for the better, but the reset stays on offer.
        QTest::newRow("reset fails") << false << true << "copyFailed" << QStringList{"save"}
                                     << state("idle", copyFailed())
                                     << QStringList{telemetryEvent("storage_reset", "started"),
                                                    telemetryEvent("storage_reset", "failed")}
                                     << 1 << 0;
        // Cancelling keeps the old message and records no outcome. The reset still counts once,
        // because the script notes the folder before it throws.
        QTest::newRow("reset cancelled") << false << true << "cancelled" << QStringList{"save"} << state("idle")
                                         << QStringList{telemetryEvent("storage_reset", "started")} << 1 << 0;
        // With a connection the lifecycle has canReset false, and the confirmation is refused
        // without any change of state.
        QTest::newRow("retry only: no confirmation")
            << true << true << ok << QStringList{"confirm"}
            << QStringLiteral("unavailable(%1, idle, retry only)").arg(failure) << none << 0 << 0;
        // The refusal holds in saveCopyAndReset itself too, before the chooser is asked, so a
        // caller cannot get round the missing offer.
        QTest::newRow("retry only: no reset")
            << true << true << ok << QStringList{"confirm", "save"}
            << QStringLiteral("unavailable(%1, idle, retry only)").arg(failure) << none << 0 << 0;
    }

    // Brings the model to unavailable, plays the row's steps in order, and compares the end state
    // together with the calls that reached the script.
    void recovery()
    {
        QFETCH(bool, connected);
        QFETCH(bool, chooses);
        QFETCH(QString, resetOutcome);
        QFETCH(QStringList, steps);
        QFETCH(QString, lifecycle);
        QFETCH(QStringList, events);
        QFETCH(int, resets);
        QFETCH(int, retries);
        Scripted f(m_pools, settingsPath());
        f.failOpening(connected);
        // The folder need not exist: the scripted reset only writes the address down.
        const QUrl folder = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("copies")));
        if (chooses)
            f.script.folder = folder;
        f.script.resetOutcome = resetOutcome;
        for (const QString &step : steps) {
            if (step == QLatin1String("confirm"))
                f.model.setResetConfirmation(true);
            else if (step == QLatin1String("withdraw"))
                f.model.setResetConfirmation(false);
            else
                QCoro::waitFor(f.model.saveCopyAndReset());
        }
        QCOMPARE(describe(f.model.storageLifecycle()), lifecycle);
        // Of the four recovery names only "confirming" contains this word, so the expected text
        // also tells what the query should answer.
        QCOMPARE(f.model.isConfirmingReset(), lifecycle.contains(QLatin1String("confirming")));
        QCOMPARE(f.fixture.events(), events);
        // One call for a row that saves while the reset is offered, also when the chooser is then
        // dismissed; none when the store had a connection. For "confirm, save" with connected true
        // the expected number is 0.
        QCOMPARE(f.script.chooserCalls, !connected && steps.contains(QStringLiteral("save")) ? 1 : 0);
        QCOMPARE(f.script.resets.size(), resets);
        if (resets)
            QCOMPARE(f.script.resets.first(), folder);
        QCOMPARE(f.script.retries, retries);
    }

    // While a folder is chosen or the reset runs, the panel's recovery buttons do nothing; outside
    // the unavailable state neither does the reset.
    void theRecoveryIsGuarded()
    {
        Scripted f(m_pools, settingsPath());
        // A new model is still preparing, so this call must return without asking for a folder.
        // The same holds below once the storage is ready.
        QCoro::waitFor(f.model.saveCopyAndReset());
        f.model.setResetConfirmation(true);
        QCOMPARE(describe(f.model.storageLifecycle()), QStringLiteral("preparing"));
        QVERIFY(QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        QCoro::waitFor(f.model.saveCopyAndReset());
        QCOMPARE(describe(f.model.storageLifecycle()), QStringLiteral("ready"));
        QCOMPARE(f.script.chooserCalls, 0);

        // Opens again, this time failing, which takes the model from ready to unavailable with the
        // reset offered.
        f.failOpening(false);
        const QString message = f.model.storageLifecycle().message;
        test::CoroutineGate chooser;
        test::CoroutineGate reset;
        f.script.chooserGate = &chooser;
        f.script.resetGate = &reset;
        f.script.folder = QUrl::fromLocalFile(m_folder.path());
        // Started as a job, because waiting for it here would block on the chooser's gate, which
        // this same function opens further down.
        const Job<void> saving = startJob(CancellationToken(), &ClipboardModel::saveCopyAndReset, &f.model);
        QTRY_COMPARE_WITH_TIMEOUT(f.model.storageLifecycle().recovery, Recovery::choosingDirectory, timeout);
        // Has to return at once. If the model let a second recovery in, it would wait at the
        // closed gate and this line would not come back.
        QCoro::waitFor(f.model.saveCopyAndReset());
        f.model.setResetConfirmation(true);
        // Neither asking for nor withdrawing the confirmation may overwrite choosingDirectory. A
        // withdrawal that set idle would let a second chooser open over the first.
        f.model.setResetConfirmation(false);
        QCOMPARE(f.model.storageLifecycle().recovery, Recovery::choosingDirectory);
        QCOMPARE(f.script.chooserCalls, 1);
        chooser.open();
        // The reset waits at its own gate, so this step stays visible long enough to try the guard
        // again.
        QTRY_COMPARE_WITH_TIMEOUT(f.model.storageLifecycle().recovery, Recovery::resetting, timeout);
        QCoro::waitFor(f.model.saveCopyAndReset());
        QCOMPARE(f.script.chooserCalls, 1);
        // The message of the failed opening stays in place while the recovery runs, so the panel
        // still has its reason to show.
        QCOMPARE(f.model.storageLifecycle().message, message);
        reset.open();
        QTRY_VERIFY_WITH_TIMEOUT(saving.isFinished(), timeout);
        QCOMPARE(f.model.storageLifecycle().recovery, Recovery::idle);
        QCOMPARE(f.script.resets.size(), 1);
        // Three calls of saveCopyAndReset were made while unavailable, and exactly one reset and
        // one retry came of them.
        QCOMPARE(f.script.retries, 1);
    }

    // The system folder chooser with its texts: one folder, new folders allowed.
    void theFolderChooser()
    {
        QWidget window;
        QFileDialog *dialog = makeStorageCopyDirectoryDialog(&window);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Storage Copy"));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Save Copy & Reset"));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        // The dialog is modal to the window it was given; made without a parent further down, it
        // has no window to block and is not modal.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("storageCopyMessage"));
        // The label is found by its object name, so renaming it in the dialog shows up here as a
        // null pointer before the text is read.
        QVERIFY(message);
        QCOMPARE(message->text(), QStringLiteral("Choose where to save a copy before resetting history and snippets."));
        delete dialog;
        QFileDialog *free = makeStorageCopyDirectoryDialog(nullptr);
        QCOMPARE(free->windowModality(), Qt::NonModal);
        // Without a parent nobody else deletes this dialog.
        delete free;
    }

    // ---- Searches and the change loop

    void refreshingTheSearches()
    {
        Scripted f(m_pools, settingsPath());
        f.store.addHistoryEntry(QStringLiteral("first"));
        ClipboardSearchModel *snippets = f.model.makeSnippetSearch();
        // Asking again returns the existing search rather than a second one, so the pointer stays
        // valid for callers that already hold it.
        QCOMPARE(f.model.makeSnippetSearch(), snippets);
        ClipboardStateCoordinator *coordinator = f.model.coordinator();
        const auto info = Presentation::info(ClipboardEntryDetails(ClipboardItemRecord::history({}), std::nullopt));

        // Before the storage is ready nothing happens, not even closing the popover.
        coordinator->setPresentation(info);
        // The storage is still preparing here. Returning early keeps the popover, and neither
        // search starts a load against a store that is not open.
        f.model.refreshSearches();
        QVERIFY(f.model.isInfoPresented());
        QVERIFY(!f.model.historySearch()->isQueryInFlight());
        QVERIFY(!snippets->isQueryInFlight());

        QVERIFY(QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        // Taken after the opening, which fetches on its own; the sum at the end counts from here.
        const int fetches = *f.fixture.fetches;
        f.model.refreshSearches();
        QVERIFY(!f.model.isInfoPresented());
        // Without a query the history's results hold no snippets.
        QVERIFY(!f.model.historySearch()->isQueryInFlight());
        // Checked before the event loop runs again, while the load cannot have delivered yet. The
        // next line then lets it finish, so it does not overlap with what follows.
        QVERIFY(snippets->isQueryInFlight());
        QCoro::waitFor(snippets->waitForResults());

        // An error is not closed by the popover's closing.
        coordinator->setPresentation(Presentation::error(QStringLiteral("failed")));
        f.model.setInfoPresented(false);
        // Presenting through this setter does nothing either: both calls leave the error in place,
        // so only a shown info can be closed by it.
        f.model.setInfoPresented(true);
        QCOMPARE(coordinator->presentation().kind, Presentation::Kind::error);

        // With a query the history results may hold snippets as well, so from here on refreshing
        // has to load them again.
        f.model.historySearch()->setQueryText(QStringLiteral("fir"));
        // The load for the new query must end first, or the flight seen after the refresh could
        // still be this one.
        QCoro::waitFor(f.model.historySearch()->waitForResults());
        f.model.refreshSearches();
        QVERIFY(f.model.historySearch()->isQueryInFlight());
        QCoro::waitFor(f.model.historySearch()->waitForResults());
        // One fetch for the query text and one for the refresh with a query. The refresh without a
        // query added none, and the snippet search has its own loader, which is not counted.
        QCOMPARE(*f.fixture.fetches, fetches + 2);
    }

    void theChangeLoopWithoutASubscription()
    {
        Scripted f(m_pools, settingsPath());
        const qint64 resets = f.model.coordinator()->revision();
        // The model was never opened, so there is no subscription to read. The loop has to return
        // by itself, for the token is not cancelled and waitFor would otherwise not end.
        QCoro::waitFor(f.model.observeStorageChanges(CancellationToken()));
        // A loop that never ran does not reset the coordinator, unlike one that was cancelled,
        // which raises the revision by one.
        QCOMPARE(f.model.coordinator()->revision(), resets);
    }

    // A change of the snippets alone changes nothing; one of the history puts its published row
    // into the history search, keeping the selection only while a Reveal runs. A change published
    // on this thread reaches the search once the posted events are drained.
    void theChangeLoop_data()
    {
        QTest::addColumn<bool>("revealing");
        // The title of the entry selected after a new one has arrived at the top.
        QTest::addColumn<QString>("selected");
        QTest::newRow("the first row") << false << "new";
        QTest::newRow("kept while revealing") << true << "older";
    }

    void theChangeLoop()
    {
        QFETCH(bool, revealing);
        QFETCH(QString, selected);
        Scripted f(m_pools, settingsPath());
        const ClipboardRecord older = f.store.addHistoryEntry(QStringLiteral("older"));
        // The clock moves only by hand. Without these steps the entries would share one date, and
        // their order would not follow from it.
        f.clock->advance(1s);
        f.store.addHistoryEntry(QStringLiteral("newer"));
        f.clock->advance(1s);
        QVERIFY(QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        ClipboardSearchModel *search = f.model.historySearch();
        search->select(older);
        // The details load in the background after select(), so the title is polled, and the empty
        // string stands in while there are none.
        QTRY_COMPARE_WITH_TIMEOUT(search->selectedDetails() ? search->selectedDetails()->title() : QString(),
                                  QStringLiteral("older"), timeout);
        if (revealing)
            f.model.coordinator()->setPresentation(Presentation::reveal(QStringLiteral("text"), std::nullopt));
        QCOMPARE(f.model.isRevealing(), revealing);

        CancellationSource loop;
        const Job<void> changes = startJob(loop.token(), &ClipboardModel::observeStorageChanges, &f.model);
        // The loop takes the subscription out of the model when it starts, so this turning false
        // shows that it is listening. A change published after this point is the loop's to handle.
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.hasStorageChanges(), timeout);
        const int fetches = *f.fixture.fetches;
        const std::shared_ptr<ClipboardStore> store = f.store.history()->store();
        // Published directly with the snippets' scope, without touching the store: the history
        // search, having no query, must not react.
        store->publisher().notifyChanged(ClipboardResourceScope::snippets);
        // Two queued hops wake the loop: the subscription's signal, then the coroutine's resumption.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        // The absence of a load cannot be waited for, so the posted events are drained above and
        // the state is then read once.
        QVERIFY(!search->isQueryInFlight());
        QCOMPARE(*f.fixture.fetches, fetches);

        // The saved row comes with the change: nothing is fetched for it.
        f.store.addHistoryEntry(QStringLiteral("new"));
        // The rows are "older", "newer" and the one just saved.
        QTRY_COMPARE_WITH_TIMEOUT(search->items().size(), 3, timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!search->isQueryInFlight(), timeout);
        QCOMPARE(*f.fixture.fetches, fetches);
        QCOMPARE(search->selectedDetails()->title(), selected);

        // Read right before the cancelling, so earlier resets of the coordinator do not enter the
        // difference.
        const qint64 resets = f.model.coordinator()->revision();
        loop.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(changes.isFinished(), timeout);
        // Ending the loop resets the coordinator exactly once.
        QCOMPARE(f.model.coordinator()->revision(), resets + 1);
    }

    // A history change with a changes loader: the change loop reads the new entry's row alone (no
    // whole load) and it goes to the top; the first row is selected, as after a reload.
    void theChangeLoopUpdatesRows()
    {
        Scripted f(m_pools, settingsPath());
        f.store.addHistoryEntry(QStringLiteral("older"));
        f.clock->advance(1s);
        QVERIFY(QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        ClipboardSearchModel *search = f.model.historySearch();
        // Set after the opening, whose first load is a whole one, and before the loop starts, so
        // the change below already finds it.
        search->setLoadChanges(loadChangesClosure(f.store.history(), &m_pools.data));
        CancellationSource loop;
        const Job<void> changes = startJob(loop.token(), &ClipboardModel::observeStorageChanges, &f.model);
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.hasStorageChanges(), timeout);
        const int fetches = *f.fixture.fetches;

        f.store.addHistoryEntry(QStringLiteral("new"));
        QTRY_COMPARE_WITH_TIMEOUT(search->items().size(), 2, timeout);
        QTRY_VERIFY_WITH_TIMEOUT(!search->isQueryInFlight(), timeout);
        // The new entry is a second younger in the clock's time or at least the last saved, and it
        // leads the list. The unchanged fetch count below shows it came without a whole load.
        QCOMPARE(search->items().first().record().title, QStringLiteral("new"));
        QCOMPARE(search->selectedDetails()->title(), QStringLiteral("new"));
        QCOMPARE(*f.fixture.fetches, fetches);
        loop.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(changes.isFinished(), timeout);
    }

    // After every step of a sequence of saves (several in one second too), copies that move an
    // entry up, text changes, protection, deletions and prunings, the history search's results, which
    // the change loop brings up to date row by row, equal a fresh load of the same query, selected
    // entry included (but for the date of the typed-text row, made when the results are); no whole list is loaded on
    // the way but after a clear, whose entries are not named. Steps: s save, S save in the same second, c copy, t new
    // text, p protect or unprotect, d delete, x prune, k clear; "random" makes 150 steps from the seed.
    void resultsFollowTheStoreLikeAFreshLoad_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("steps");
        QTest::newRow("saves") << QString() << "ssss";
        // The capital letters leave the clock alone, so several entries share one date, and their
        // order must still agree with that of a fresh load.
        QTest::newRow("saves in one second") << QString() << "sSSSsSS";
        QTest::newRow("a copy moves up") << QString() << "ssscscc";
        QTest::newRow("new texts") << QString() << "ssstttt";
        QTest::newRow("protection") << QString() << "ssspppp";
        QTest::newRow("deletions") << QString() << "sssdsdd";
        QTest::newRow("pruning") << QString() << "ssssxsx";
        QTest::newRow("a clear reloads") << QString() << "sssksss";
        QTest::newRow("query: saves") << "apple"
                                      << "sSsSss";
        QTest::newRow("query: new texts") << "apple"
                                          << "ssstttt";
        // Protecting an entry takes its text out of what the query can match, and lifting the
        // protection brings it back, so rows leave and enter the results without being deleted.
        QTest::newRow("query: protection hides the text") << "apple"
                                                          << "ssspppp";
        // None of the texts contains "Fruit". Entries match through the name of their source
        // application, which must survive text changes and protection in the rows kept up to date.
        QTest::newRow("query: source application") << "Fruit"
                                                   << "sssstpd";
        QTest::newRow("query: copies, deletions, pruning") << "apple"
                                                           << "sssscdxsc";
        QTest::newRow("random, everything") << QString() << "random";
        QTest::newRow("random, a query") << "apple"
                                         << "random";
    }

    void resultsFollowTheStoreLikeAFreshLoad()
    {
        QFETCH(QString, query);
        QFETCH(QString, steps);
        // A fixed seed, made anew for each row, so a failing sequence comes again on the next run
        // with the same standard library. Both random rows therefore play the same steps.
        std::mt19937 random(44);
        // A number from 0 to count - 1. The count must be at least 1, which is why the step loop
        // below asks for it only when the store holds something.
        const auto pick = [&random](qsizetype count) {
            return qsizetype(std::uniform_int_distribution<qsizetype>(0, count - 1)(random));
        };
        if (steps == QStringLiteral("random")) {
            // Letters that stand more than once are drawn more often: 5 of the 15 are saves, while
            // prune and clear have one each. In 150 steps that makes about 50 saves and 10 clears,
            // so the history grows between clears.
            const QString kinds = QStringLiteral("sssSSccttppddxk");
            steps.clear();
            for (int step = 0; step < 150; ++step)
                steps.append(kinds.at(pick(kinds.size())));
        }
        Scripted f(m_pools, settingsPath());
        // Gives one of the two source identifiers used below a display name, which the "Fruit"
        // query looks for; the other one gets none here.
        f.store.provider()->setAppName(QStringLiteral("org.example.fruit"),
                                       SourceApp{QStringLiteral("org.example.fruit"), QStringLiteral("Fruit")});
        const std::shared_ptr<ClipboardHistory> history = f.store.history();
        const std::shared_ptr<ClipboardStore> store = history->store();
        QVERIFY(QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        ClipboardSearchModel *search = f.model.historySearch();
        search->setLoadChanges(loadChangesClosure(history, &m_pools.data));
        search->setQueryText(query);
        // The query's own load has to be over before the fetch count is taken, or it would be
        // blamed on the steps.
        QVERIFY(QCoro::waitFor(search->waitForResults()));
        CancellationSource loop;
        const Job<void> changes = startJob(loop.token(), &ClipboardModel::observeStorageChanges, &f.model);
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.hasStorageChanges(), timeout);
        const int fetches = *f.fixture.fetches;

        const ClipboardResultCalls calls = ClipboardResultCalls::over(history);
        // The measure for every step: the whole list loaded anew from the store with the same
        // query, past the model and its counter.
        const auto freshLoad = [&] {
            return test::offGuiThread([&] { return loadClipboardResults(ClipboardDataSource::history, query, calls); });
        };
        // The rows as text (title, date, copies, protection, metadata), for the message of a mismatch.
        const auto describeRows = [](const QList<ClipboardListItem> &rows) {
            QStringList lines;
            for (const ClipboardListItem &row : rows)
                lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                                 .arg(row.record().title, row.record().date.toString(Qt::ISODate))
                                 .arg(row.record().accessedCount)
                                 .arg(row.record().isSecure)
                                 .arg(row.metadata.has_value()));
            return lines.join(QStringLiteral("; "));
        };
        // Filled by the last failed comparison in caughtUp, so a timeout reports what was shown
        // and what should have been.
        QString mismatch;
        // Polled until it is true. A load in flight counts as not caught up; otherwise the shown
        // rows and the selection are compared with a fresh load. It may well be false at first, as
        // the change reaches the search only through the event loop.
        const auto caughtUp = [&] {
            if (search->isQueryInFlight())
                return false;
            const ClipboardSearchResults fresh = freshLoad();
            // The typed-text row is dated when it is made (a store that did not change makes none).
            const auto undated = [](QList<ClipboardListItem> rows) {
                for (ClipboardListItem &row : rows) {
                    if (row.id() == ClipboardRecord::typedTextID()) {
                        ClipboardRecord record = row.record();
                        // Clearing both dates on both sides takes the moment of creation out of
                        // the comparison. The list is passed by value, so the rows of the search
                        // itself are not touched.
                        record.date = record.capturedAt = QDateTime();
                        row.itemRecord = ClipboardItemRecord::history(record);
                    }
                }
                return rows;
            };
            // Reduces a selection to its identifier and title, with an empty string for none. It
            // serves only the typed-text row, whose date would make a full comparison fail.
            const auto selected = [](const std::optional<ClipboardEntryDetails> &details) {
                return details ? details->id().toString() + details->title() : QString();
            };
            const bool typedFirst = fresh.selectedItem && fresh.selectedItem->id() == ClipboardRecord::typedTextID();
            if (undated(search->items().toList()) == undated(fresh.items.toList()) &&
                (typedFirst ? selected(search->selectedDetails()) == selected(fresh.selectedItem)
                            : search->selectedDetails() == fresh.selectedItem))
                return true;
            mismatch = QStringLiteral("shown: ") + describeRows(search->items().toList()) +
                       QStringLiteral("\nfresh: ") + describeRows(fresh.items.toList()) +
                       QStringLiteral("\nselected equal: ") +
                       QString::number(search->selectedDetails() == fresh.selectedItem);
            return false;
        };
        // Two of the five texts contain "apple", so under that query saves and text changes both
        // add rows and leave the results unchanged.
        const QStringList texts{QStringLiteral("apple pie"), QStringLiteral("banana"), QStringLiteral("green apple"),
                                QStringLiteral("cherry"), QStringLiteral("plum")};
        const QList<std::optional<QString>> sources{std::nullopt, QStringLiteral("org.example.fruit"),
                                                    QStringLiteral("org.example.other")};
        bool cleared = false;
        for (const QChar step : std::as_const(steps)) {
            const QList<ClipboardRecord> stored = f.store.historyRecords();
            // With nothing stored there is no entry to act on, so any step becomes a plain save.
            // After a clear in the random sequence, a following "d" or even "S" is played as "s".
            const char kind = stored.isEmpty() ? 's' : step.toLatin1();
            // A random stored entry for the steps that need one. It is drawn on every step, also
            // for saves, which simply do not use it.
            const ClipboardRecord target = stored.isEmpty() ? ClipboardRecord() : stored.at(pick(stored.size()));
            // A save in the same second leaves the clock alone and so gets the date of the step
            // before; every other step is a second later than the last.
            if (kind != 'S')
                f.clock->advance(1s);
            // The store is changed from another thread than the model's, so the change comes to
            // the loop as a queued event, as it would from a worker.
            test::offGuiThread([&] {
                switch (kind) {
                case 's':
                case 'S':
                    history->addHistoryEntry(QUuid::createUuid(),
                                             {ClipboardItem::fromText(texts.at(pick(texts.size())))},
                                             sources.at(pick(sources.size())), false);
                    break;
                case 'c':
                    store->history().markCopied(target.id);
                    break;
                case 't':
                    // A protected entry keeps its text. The step then changes nothing, and the
                    // comparison below holds without any new row.
                    if (!target.isSecure)
                        store->history().updateHistoryEntry(target,
                                                            {ClipboardItem::fromText(texts.at(pick(texts.size())))});
                    break;
                case 'p':
                    // Turns the protection round, so repeated steps on the same entry go both
                    // ways.
                    store->history().setHistoryProtection(target.id, !target.isSecure);
                    break;
                case 'd':
                    store->deletion().deleteEntries({target.id}, ClipboardDataSource::history);
                    break;
                case 'x':
                    // Uses the date of a stored entry as the limit, so the cut falls right on an
                    // existing date, possibly one shared by several entries.
                    store->deletion().pruneHistory(target.date);
                    break;
                case 'k':
                    store->deletion().clearHistory();
                    break;
                }
            });
            // Asks for the step that was played, not the one that was written: a clear that became
            // a save on an empty store has cleared nothing.
            cleared = cleared || kind == 'k';
            // Checked after each step, so a mismatch is reported at the step that caused it and
            // cannot be covered up by a later one.
            QTRY_VERIFY2_WITH_TIMEOUT(caughtUp(), qPrintable(mismatch), timeout);
        }
        // A clear does not name its entries and is followed by a whole load, so the count can be
        // held to only in sequences without one.
        if (!cleared)
            QCOMPARE(*f.fixture.fetches, fetches);
        loop.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(changes.isFinished(), timeout);
    }

    void reloadingTheSnippetLibraryLogsItsFailure()
    {
        test::TemporaryHistory store;
        Telemetry telemetry(settingsPath());
        test::ItemActions handlerItems(store.history(), &failingLibraryLoad, &noUnlock, &noDetails, m_pools,
                                       telemetry.telemetry);
        ItemActionHandler &handler = handlerItems.handler;
        CancellationSource lifetime;
        // The storage closures are left empty, since reloading the library alone does not go
        // through them.
        ClipboardModel model({}, store.history(), handler, handlerItems.library, handlerItems.session,
                             new ClipboardStateCoordinator,
                             new ClipboardSearchModel(ClipboardDataSource::history, {}, {}, telemetry.telemetry),
                             m_pools, telemetry.telemetry, lifetime.token());
        // Begins after the setup, so only messages from the reload are caught.
        test::LogCapture::Scope capture;
        // The loader's exception must end inside the reload: waitFor would throw it on into the
        // test.
        QCoro::waitFor(model.reloadSnippetLibrary());
        // The whole list is compared, so a second message would fail the test as well.
        QCOMPARE(test::LogCapture::take(), QStringList{"Could not load snippet count: the store is gone"});
    }

    // ---- Over real stores

    // Held by another process: a zero timeout fails at once; a wait of five seconds opens once the
    // other process lets go.
    void aStoreHeldByAnotherProcess()
    {
        DiskStore disk;
        Model f(m_pools, settingsPath(), disk.history, disk.storage(m_pools));
        QProcess holder;
        // Starts this same executable in its holder mode, which main() recognises by the argument.
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-store", disk.configuration.databasePath()});
        QVERIFY(holder.waitForStarted());
        // The other process has no access to the key held in memory here, so it gets it as a line
        // of hexadecimal digits on its standard input.
        holder.write(disk.key->storedKey()->bytes().toHex() + "\n");
        // The holder reports once it has the database open. Opening before this line would race
        // with it and might succeed.
        QCOMPARE(test::readLine(holder), QByteArray("ready"));

        QVERIFY(!QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        // This process never got a connection, so the reset is offered although the database
        // itself is sound.
        QCOMPARE(describe(f.model.storageLifecycle()),
                 QStringLiteral("unavailable(%1, idle, reset offered)").arg(inUse()));

        // Run as a job, because the holder has to be let go while this opening is waiting.
        const auto outcome = startOpening(&f.model, 5s);
        QTRY_COMPARE_WITH_TIMEOUT(describe(f.model.storageLifecycle()), QStringLiteral("preparing"), timeout);
        // The end of its input tells the holder to close the store and exit.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), timeout);
        QVERIFY(**outcome);
        QCOMPARE(describe(f.model.storageLifecycle()), QStringLiteral("ready"));
    }

    // A damaged database: unavailable with the reset offered; a folder saves the copy and the store
    // starts anew, ready after the retry; a folder that cannot take the copy resets nothing; a
    // dismissed chooser records nothing.
    void aDamagedDatabase_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a folder that cannot be written") << "unwritable";
        QTest::newRow("dismissed") << QString();
    }

    void aDamagedDatabase()
    {
        QFETCH(QString, chosen);
        DiskStore disk;
        const QString database = disk.configuration.databasePath();
        {
            // The block closes the file at its end, so the bytes are on disk before they are read
            // back and before the store tries to open them.
            QFile file(database);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(8192, 'x'));
        }
        // Kept to show later that the database was left alone, or that the saved copy holds
        // exactly these bytes.
        const QByteArray damaged = readFile(database);
        Model f(m_pools, settingsPath(), disk.history, disk.storage(m_pools));
        QVERIFY(!QCoro::waitFor(f.model.openStorage(0s, CancellationToken())));
        QCOMPARE(f.model.storageLifecycle().kind, Lifecycle::Kind::unavailable);
        QVERIFY(f.model.storageLifecycle().canReset);
        // The store's own wording is not fixed here; it is remembered, because a dismissed chooser
        // has to leave it as it was.
        const QString message = f.model.storageLifecycle().message;
        QVERIFY(!message.isEmpty());

        QTemporaryDir copies;
        std::optional<QUrl> folder;
        if (chosen == QLatin1String("folder")) {
            folder = QUrl::fromLocalFile(copies.path());
        } else if (chosen == QLatin1String("unwritable")) {
            // Below a plain file no folder can be made, whoever runs the test.
            const QString plain = copies.filePath(QStringLiteral("plain"));
            QFile file(plain);
            // Opening for writing creates the plain file; nothing needs to be written to it.
            QVERIFY(file.open(QIODevice::WriteOnly));
            folder = QUrl::fromLocalFile(plain + QStringLiteral("/copies"));
        }
        f.model.setChooseStorageCopyDirectory(std::bind_front(&fixedFolder, folder));
        // Drops the events of the failed opening, so the lists below begin with the reset.
        f.telemetry.backend->events.clear();
        f.model.setResetConfirmation(true);
        // Returns when the reset has ended. The opening it asks for runs as a job of its own, so
        // the ready state further down has to be waited for.
        QCoro::waitFor(f.model.saveCopyAndReset());

        if (chosen.isEmpty()) {
            QCOMPARE(describe(f.model.storageLifecycle()),
                     QStringLiteral("unavailable(%1, idle, reset offered)").arg(message));
            QVERIFY(f.events().isEmpty());
            QCOMPARE(readFile(database), damaged);
        } else if (chosen == QLatin1String("unwritable")) {
            // The failed copy replaces the message, and the reset stays on offer so another folder
            // can be tried.
            QCOMPARE(describe(f.model.storageLifecycle()),
                     QStringLiteral("unavailable(%1, idle, reset offered)").arg(copyFailed()));
            QCOMPARE(f.events(), (QStringList{telemetryEvent("storage_reset", "started"),
                                              telemetryEvent("storage_reset", "failed")}));
            // The copy comes before the reset: when it cannot be made, the damaged file is still
            // there byte for byte.
            QCOMPARE(readFile(database), damaged);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(describe(f.model.storageLifecycle()), QStringLiteral("ready"), timeout);
            // The reset is recorded as succeeded before the retry opens the store, and that
            // opening brings its own pair of events.
            QCOMPARE(
                f.events(),
                (QStringList{telemetryEvent("storage_reset", "started"), telemetryEvent("storage_reset", "succeeded"),
                             telemetryEvent("storage_open", "started"), telemetryEvent("storage_open", "succeeded")}));
            // The rest of the folder's name is left to the wildcard. Exactly one match shows that
            // the copy was made once, in a folder of its own below the chosen one.
            const QStringList saved =
                QDir(copies.path()).entryList({QStringLiteral("Lumetra Storage Copy *")}, QDir::Dirs);
            QCOMPARE(saved.size(), 1);
            // The copy holds the database under its usual file name and unrepaired, with the very
            // bytes that could not be opened.
            QCOMPARE(readFile(copies.filePath(saved.first() + QStringLiteral("/clipboard.db"))), damaged);
            QVERIFY(readFile(database) != damaged);
        }
    }
};

// One executable plays two parts: the test run, and the second process that
// aStoreHeldByAnotherProcess() starts to hold a store.
int main(int argc, char **argv)
{
    // Decided before the application object is made, so the holder runs without a GUI and its
    // arguments never reach the test runner.
    if (argc == 3 && qstrcmp(argv[1], "--hold-store") == 0)
        return test::holdStore(QString::fromLocal8Bit(argv[2]));
    // A QApplication and not a core one, because the folder chooser test creates widgets.
    QApplication app(argc, argv);
    TestClipboardModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardmodel.moc"
