// The clipboard model's secure previews over a real unlock session whose unlocks and detail loads
// are fakes, and a search whose loads the test answers: the request the refresh is keyed by, the
// details shown in place of the locked placeholder, the refresh itself, and the refresh run the way
// the panel runs it, in a keyed task that follows the model's notifications.
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/KeyedTask.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/ScriptedSearchLoads.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>
#include <stdexcept>

using namespace lumetra;
using Phase = ClipboardStateCoordinator::Phase;

namespace {

using Details = std::optional<ClipboardEntryDetails>;

// Entries are named by a collection letter and a word: "hA" is the history entry A, "sA" the
// snippet with A's identifier, "hP" the ordinary history entry P. Every entry but P is secure.
QUuid securePreviewIdOf(const QString &name)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("{0e6f5a2b-9c1d-4e7f-8a3b-2d4c6e8f1a5b}"));
    return QUuid::createUuidV5(space, name.mid(1));
}

bool isSnippet(const QString &name)
{
    return name.startsWith(QLatin1Char('s'));
}

// The entry as a list row and its details; `title` tells loads apart (the search's details carry
// the entry's name, the unlock session's the name and the load's number).
ClipboardItemRecord itemRecordOf(const QString &name, const QString &title)
{
    ClipboardRecord record;
    record.id = securePreviewIdOf(name);
    record.title = title;
    record.date = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    record.capturedAt = record.date;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = name != QLatin1String("hP");
    if (!isSnippet(name))
        return ClipboardItemRecord::history(record);
    return ClipboardItemRecord::snippet(SnippetRecord{record, {}, record.date, {}});
}

ClipboardListItem securePreviewRowOf(const QString &name)
{
    return {itemRecordOf(name, name), std::nullopt, std::nullopt};
}

ClipboardEntryDetails securePreviewDetailsOf(const QString &name, const QString &title)
{
    return ClipboardEntryDetails(itemRecordOf(name, title), std::nullopt);
}

QString nameOf(const QUuid &id, ClipboardDataSource source)
{
    for (const char *word : {"A", "B", "C", "P"}) {
        const QString name =
            (source == ClipboardDataSource::snippets ? QStringLiteral("s") : QStringLiteral("h")) + QLatin1String(word);
        if (securePreviewIdOf(name) == id)
            return name;
    }
    return QStringLiteral("?");
}

struct SecurePreviewLoadFailure : std::runtime_error {
    SecurePreviewLoadFailure() : std::runtime_error("the entry could not be read") {}
};

// The unlock session's detail loads: counted per entry, answered at once with the entry's secure
// details titled "<name> #<count>", or failing while `failLoads` holds.
struct SessionLoads {
    QHash<QString, int> counts;
    bool failLoads = false;
};

QCoro::Task<std::optional<ItemAccess>> unlockAtOnce(QUuid id, ClipboardDataSource source,
                                                    std::shared_ptr<ItemAuthenticationRequest>, CancellationToken)
{
    co_return ItemAccess(nullptr, id, source);
}

QCoro::Task<Details> countedLoad(SessionLoads *loads, ItemAccess access, CancellationToken)
{
    const QString name = nameOf(access.id(), access.source());
    const int count = ++loads->counts[name];
    if (loads->failLoads)
        throw SecurePreviewLoadFailure();
    co_return securePreviewDetailsOf(name, QStringLiteral("%1 #%2").arg(name).arg(count));
}

QCoro::Task<QList<ClipboardListItem>> noSnippets(CancellationToken)
{
    co_return QList<ClipboardListItem>();
}

// A clipboard model with a real unlock session; its history search lists hA, hB and hP, loaded
// through loads the test answers.
struct Fixture {
    UserDefaults defaults;
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry{defaults, backend};
    SessionLoads sessionLoads;
    test::ScriptedSearchLoads searchLoads;
    test::ItemActions handlerItems;
    ItemActionHandler &handler = handlerItems.handler;
    CancellationSource lifetime;
    ClipboardModel model;
    ItemUnlockSession &session = handlerItems.session;
    ClipboardSearchModel &search = *model.search();

    Fixture(WorkerPools &pools, const QString &settings)
        : defaults(settings), handlerItems(nullptr, &noSnippets, &unlockAtOnce,
                                           std::bind_front(&countedLoad, &sessionLoads), pools, telemetry),
          model({}, nullptr, handler, handlerItems.library, handlerItems.session, new ClipboardStateCoordinator,
                new ClipboardSearchModel(ClipboardDataSource::history, searchLoads.resultsLoader(),
                                         searchLoads.detailsLoader(), telemetry, lifetime.token()),
                pools, telemetry, lifetime.token())
    {
        session.beginPresentation(ItemUnlockSession::Presentation::clipboard);
    }

    // Answers the search's loads still waiting, so that no coroutine is left suspended.
    ~Fixture()
    {
        for (int index = 0; index < searchLoads.resultsCount(); ++index) {
            if (!searchLoads.results(index).ended)
                searchLoads.answerResults(index, {});
        }
        for (int index = 0; index < searchLoads.detailsCount(); ++index) {
            if (!searchLoads.details(index).ended)
                searchLoads.answerDetails(index, std::nullopt);
        }
    }

    void unlock(const QString &name)
    {
        const std::optional<ItemAccess> access = test::await(session.authenticate(
            securePreviewIdOf(name), isSnippet(name) ? ClipboardDataSource::snippets : ClipboardDataSource::history,
            nullptr, CancellationToken()));
        QVERIFY(access.has_value());
    }

    // Fetches the list (hA, hB, hP, with the secure snippet `name` added when one is asked for) and
    // answers the search's query, with the first row selected.
    void showList(const QString &snippet = {})
    {
        QList<ClipboardListItem> rows{securePreviewRowOf(QStringLiteral("hA")),
                                      securePreviewRowOf(QStringLiteral("hB")),
                                      securePreviewRowOf(QStringLiteral("hP"))};
        if (!snippet.isEmpty())
            rows.prepend(securePreviewRowOf(snippet));
        search.reload(false);
        QTRY_COMPARE(searchLoads.pendingResults(), 1);
        const QString first = rows.first().record().title;
        searchLoads.answerResults(searchLoads.resultsCount() - 1,
                                  ClipboardSearchResults::make(QString(), rows, securePreviewDetailsOf(first, first)));
        QTRY_VERIFY(!search.isQueryInFlight());
    }

    // Chooses a row; its details are answered unless the selection is to stay loading.
    void select(const QString &name, bool answer = true)
    {
        search.select(securePreviewRowOf(name).record());
        QTRY_VERIFY(searchLoads.pendingDetails() == 1);
        if (!answer)
            return;
        searchLoads.answerDetails(searchLoads.detailsCount() - 1, securePreviewDetailsOf(name, name));
        QTRY_VERIFY(!search.isLoadingSelection());
        QCOMPARE(search.selectedDetails()->title(), name);
    }

    // Brings the panel into `state` with `name` selected: "settled", "loading" (hA shown, `name`'s
    // details loading; not hA), "queryInFlight" (the list fetched again, unanswered) or "empty" (no rows).
    void arrange(const QString &state, const QString &name)
    {
        if (state == QLatin1String("empty")) {
            search.reload(false);
            QTRY_COMPARE(searchLoads.pendingResults(), 1);
            searchLoads.answerResults(0, ClipboardSearchResults::make(QString(), {}));
            QTRY_VERIFY(!search.isQueryInFlight());
            return;
        }
        // The list opens on its first row: the snippet when one is asked for, else hA.
        showList(isSnippet(name) ? name : QString());
        if (state == QLatin1String("loading")) {
            select(name, false);
            return;
        }
        if (!isSnippet(name) && name != QLatin1String("hA"))
            select(name);
        if (state == QLatin1String("queryInFlight")) {
            search.reload(true);
            QTRY_VERIFY(search.isQueryInFlight());
        }
    }

    QString shownTitle() const
    {
        const Details shown = model.unlockedPreviewDetails();
        return shown ? shown->title() : QStringLiteral("placeholder");
    }
};

Phase securePreviewPhaseNamed(const QString &name)
{
    if (name == QLatin1String("authenticating"))
        return Phase::of(Phase::Kind::authenticating);
    if (name == QLatin1String("authenticatingInline"))
        return Phase::of(Phase::Kind::authenticatingInline);
    return Phase::of(Phase::Kind::idle);
}

} // namespace

class TestClipboardSecurePreview : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_folder;

    QString settingsPath() const { return m_folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)); }

private Q_SLOTS:
    void request_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("previewsActive");
        QTest::addColumn<bool>("named");
        QTest::addColumn<ClipboardDataSource>("source");
        QTest::newRow("settled secure history entry") << "settled"
                                                      << "hA" << true << true << ClipboardDataSource::history;
        QTest::newRow("settled ordinary entry: named too") << "settled"
                                                           << "hP" << true << true << ClipboardDataSource::history;
        QTest::newRow("settled secure snippet") << "settled"
                                                << "sA" << true << true << ClipboardDataSource::snippets;
        QTest::newRow("panel hidden: no id, the snippet flag stays")
            << "settled"
            << "sA" << false << false << ClipboardDataSource::snippets;
        QTest::newRow("query in flight") << "queryInFlight"
                                         << "hA" << true << false << ClipboardDataSource::history;
        QTest::newRow("selected row's details loading") << "loading"
                                                        << "hB" << true << false << ClipboardDataSource::history;
        QTest::newRow("nothing selected") << "empty"
                                          << "" << true << false << ClipboardDataSource::history;
    }

    void request()
    {
        QFETCH(QString, state);
        QFETCH(QString, selected);
        QFETCH(bool, previewsActive);
        QFETCH(bool, named);
        QFETCH(ClipboardDataSource, source);

        Fixture fixture(m_pools, settingsPath());
        // Something unlocked, so that the revision is not the initial one.
        fixture.unlock(QStringLiteral("hC"));
        fixture.arrange(state, selected);
        if (QTest::currentTestFailed())
            return;
        fixture.model.setPreviewsActive(previewsActive);

        const SecurePreviewRequest request = fixture.model.securePreviewRequest();
        QCOMPARE(request.id, named ? std::optional(securePreviewIdOf(selected)) : std::nullopt);
        QCOMPARE(request.source, source);
        QCOMPARE(request.revision, fixture.session.revision());
        QVERIFY(request.revision > 0);
    }

    void requestEquality()
    {
        const QUuid a = securePreviewIdOf(QStringLiteral("hA"));
        const SecurePreviewRequest base{a, ClipboardDataSource::history, 3};
        const QList<SecurePreviewRequest> others{
            {std::nullopt, ClipboardDataSource::history, 3},
            {a, ClipboardDataSource::snippets, 3},
            {a, ClipboardDataSource::history, 4},
            {securePreviewIdOf(QStringLiteral("hB")), ClipboardDataSource::history, 3}};
        QCOMPARE(base, (SecurePreviewRequest{a, ClipboardDataSource::history, 3}));
        QCOMPARE(qHash(base), qHash(SecurePreviewRequest{a, ClipboardDataSource::history, 3}));
        for (const SecurePreviewRequest &other : others)
            QVERIFY(!(base == other));
        // An absent id does not hash like the null identifier.
        QVERIFY(qHash(SecurePreviewRequest{std::nullopt, ClipboardDataSource::history, 0}) !=
                qHash(SecurePreviewRequest{QUuid(), ClipboardDataSource::history, 0}));
    }

    // What the pane shows in place of the placeholder, and what one refresh then loads.
    void previewAndRefresh_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("unlocked");
        QTest::addColumn<bool>("previewsActive");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("loadFails");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("refreshed");
        QTest::addColumn<QString>("shownAfter");
        const QStringList hA{"hA"};
        QTest::newRow("unlocked secure entry: the session's copy, reloaded once")
            << "settled"
            << "hA" << hA << true << "idle" << false << "hA #1"
            << "hA"
            << "hA #2";
        QTest::newRow("unlocked snippet") << "settled"
                                          << "sA" << QStringList{"sA"} << true << "idle" << false << "sA #1"
                                          << "sA"
                                          << "sA #2";
        QTest::newRow("locked secure entry: placeholder, no refresh")
            << "settled"
            << "hA" << QStringList{"hB"} << true << "idle" << false << "placeholder"
            << ""
            << "placeholder";
        QTest::newRow("ordinary entry: nothing in its place, no refresh")
            << "settled"
            << "hP" << hA << true << "idle" << false << "placeholder"
            << ""
            << "placeholder";
        QTest::newRow("the snippet with the same id is another key")
            << "settled"
            << "hA" << QStringList{"sA"} << true << "idle" << false << "placeholder"
            << ""
            << "placeholder";
        QTest::newRow("panel hidden: nothing shown whatever is unlocked")
            << "settled"
            << "hA" << hA << false << "idle" << false << "placeholder"
            << ""
            << "placeholder";
        QTest::newRow("query in flight: still shown, not refreshed") << "queryInFlight"
                                                                     << "hA" << hA << true << "idle" << false << "hA #1"
                                                                     << ""
                                                                     << "hA #1";
        QTest::newRow("another row loading: the shown entry stays, not refreshed")
            << "loading"
            << "hB" << QStringList{"hA", "hB"} << true << "idle" << false << "hA #1"
            << ""
            << "hA #1";
        QTest::newRow("authenticating: no refresh") << "settled"
                                                    << "hA" << hA << true << "authenticating" << false << "hA #1"
                                                    << ""
                                                    << "hA #1";
        QTest::newRow("authenticating inline: no refresh")
            << "settled"
            << "hA" << hA << true << "authenticatingInline" << false << "hA #1"
            << ""
            << "hA #1";
        QTest::newRow("a failed reload is dropped; the cached copy stays")
            << "settled"
            << "hA" << hA << true << "idle" << true << "hA #1"
            << "hA"
            << "hA #1";
    }

    void previewAndRefresh()
    {
        QFETCH(QString, state);
        QFETCH(QString, selected);
        QFETCH(QStringList, unlocked);
        QFETCH(bool, previewsActive);
        QFETCH(QString, phase);
        QFETCH(bool, loadFails);
        QFETCH(QString, shown);
        QFETCH(QString, refreshed);
        QFETCH(QString, shownAfter);

        Fixture fixture(m_pools, settingsPath());
        for (const QString &name : unlocked)
            fixture.unlock(name);
        fixture.arrange(state, selected);
        if (QTest::currentTestFailed())
            return;
        fixture.model.setPreviewsActive(previewsActive);
        fixture.model.coordinator()->setPhase(securePreviewPhaseNamed(phase));
        QCOMPARE(fixture.shownTitle(), shown);

        const QHash<QString, int> before = fixture.sessionLoads.counts;
        fixture.sessionLoads.failLoads = loadFails;
        test::await(fixture.model.refreshSecurePreview());
        QStringList reloaded;
        for (const auto &[name, count] : fixture.sessionLoads.counts.asKeyValueRange()) {
            for (int extra = before.value(name); extra < count; ++extra)
                reloaded.append(name);
        }
        QCOMPARE(reloaded.join(QLatin1Char(',')), refreshed);
        QCOMPARE(fixture.shownTitle(), shownAfter);
    }

    // The refresh as the panel runs it: a keyed task given the request at every notification.
    void refreshFollowsTheRequest()
    {
        Fixture fixture(m_pools, settingsPath());
        ClipboardModel &model = fixture.model;
        const QString hA = QStringLiteral("hA");
        KeyedTask<SecurePreviewRequest> task(
            fixture.lifetime.token(), [&model](CancellationToken token) { return model.refreshSecurePreview(token); });
        QObject::connect(&model, &ClipboardModel::securePreviewChanged, &model,
                         [&] { task.setKey(model.securePreviewRequest()); });
        task.setKey(model.securePreviewRequest());
        const auto loadsOf = [&fixture](const QString &name) { return fixture.sessionLoads.counts.value(name); };
        const auto settle = [&task] {
            QCoreApplication::sendPostedEvents();
            QTRY_VERIFY(!task.isRunning());
        };

        fixture.unlock(hA);
        fixture.showList();
        settle();
        // The list opens on hA, unlocked: its content is shown and reloaded once.
        QCOMPARE(loadsOf(hA), 2);
        QCOMPARE(fixture.shownTitle(), QStringLiteral("hA #2"));

        // Moving to an ordinary entry and back reloads hA again.
        fixture.select(QStringLiteral("hP"));
        settle();
        QCOMPARE(fixture.shownTitle(), QStringLiteral("placeholder"));
        fixture.select(hA);
        settle();
        QCOMPARE(loadsOf(hA), 3);

        // Another unlock during an authentication moves the revision; the refresh runs and returns.
        model.coordinator()->setPhase(Phase::of(Phase::Kind::authenticating));
        const int starts = task.starts();
        fixture.unlock(QStringLiteral("hB"));
        settle();
        QCOMPARE(task.starts(), starts + 1);
        QCOMPARE(loadsOf(hA), 3);
        // The phase alone does not restart it; the next unlock does, and now reloads hA.
        model.coordinator()->setPhase(Phase::of(Phase::Kind::idle));
        settle();
        QCOMPARE(task.starts(), starts + 1);
        fixture.unlock(QStringLiteral("hC"));
        settle();
        QCOMPARE(loadsOf(hA), 4);

        // A query in flight holds the refresh back until its results are applied.
        fixture.search.reload(true);
        settle();
        QCOMPARE(loadsOf(hA), 4);
        const int query = fixture.searchLoads.resultsCount() - 1;
        fixture.searchLoads.answerResults(
            query,
            ClipboardSearchResults::make(QString(), {securePreviewRowOf(hA), securePreviewRowOf(QStringLiteral("hP"))},
                                         securePreviewDetailsOf(hA, hA)));
        settle();
        QCOMPARE(loadsOf(hA), 5);

        // Hiding the panel names no entry; showing it again reloads.
        model.setPreviewsActive(false);
        settle();
        QVERIFY(!model.securePreviewRequest().id);
        QCOMPARE(loadsOf(hA), 5);
        model.setPreviewsActive(true);
        settle();
        QCOMPARE(loadsOf(hA), 6);

        // A lock moves the revision too: the refresh runs, finds hA locked and loads nothing.
        const int beforeLock = task.starts();
        fixture.session.lock(securePreviewIdOf(hA), ClipboardDataSource::history);
        settle();
        QCOMPARE(task.starts(), beforeLock + 1);
        QCOMPARE(loadsOf(hA), 6);
        QCOMPARE(fixture.shownTitle(), QStringLiteral("placeholder"));
    }
};

QTEST_MAIN(TestClipboardSecurePreview)
#include "tst_clipboardsecurepreview.moc"
