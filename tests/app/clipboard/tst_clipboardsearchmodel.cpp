// The search model over scripted loaders whose answers the test gives in a chosen order: fetching on
// every change of the query with overtaken fetches cancelled and never applied, which row stays
// selected, the search events, reset, waiting for results, the action target, the selection's
// details, arrow keys, focus, typing into the query, what observers hear, the completion hint, and
// a model destroyed with work in flight.
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/FakeTelemetry.h"
#include "support/ScriptedSearchLoads.h"
#include "support/StandardMetatypes.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>

using namespace lumetra;

namespace {

// Rows are named by one word; the name is the row's title and makes its identifier.
QUuid searchModelIdOf(const QString &name)
{
    // The identifier is computed from the name within a fixed namespace, so the same name gives
    // the same identifier in each call. That lets a step such as "select b" name a row that an
    // earlier answer created.
    static const QUuid space = QUuid::fromString(QStringLiteral("{5b1a3c9e-2f47-4d1b-9a0e-7c3d2e1f4a60}"));
    return QUuid::createUuidV5(space, name);
}

// The date is fixed and the identifier follows from the name, so two records made for the same
// name compare equal. Tests that expect a reload with the same rows to notify nobody, or a bare
// row to equal a given one, rely on this.
ClipboardRecord searchModelRecordOf(const QString &name, bool secure = false)
{
    ClipboardRecord record;
    record.id = searchModelIdOf(name);
    record.title = name;
    record.date = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    record.capturedAt = record.date;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = secure;
    return record;
}

ClipboardListItem searchModelHistoryRow(const QString &name, bool secure = false)
{
    return ClipboardListItem::bare(searchModelRecordOf(name, secure));
}

// Identifier and title are given separately, so a snippet can have a title of several words, or
// one with accents, while its identifier comes from a single short word.
ClipboardListItem searchModelSnippetRow(const QString &id, const QString &title)
{
    SnippetRecord snippet;
    snippet.record = searchModelRecordOf(id);
    snippet.record.title = title;
    return {ClipboardItemRecord::snippet(std::move(snippet)), std::nullopt, std::nullopt};
}

// The text becomes the preview's text, which describe() prints in parentheses and completionHint()
// searches. Record and source application are taken over from the row.
ClipboardEntryDetails searchModelDetailsOf(const ClipboardListItem &row, const QString &text)
{
    ClipboardPreview preview;
    preview.textRepresentation = text;
    return ClipboardEntryDetails(row.itemRecord, {}, std::move(preview), row.sourceApp);
}

// The loader's own details of its first row read "name@query"; details the search loads
// afterwards read "name#query" (see answerDetails).
ClipboardSearchResults searchModelResultsOf(const QString &query, const QString &names,
                                            std::optional<QString> error = std::nullopt)
{
    QList<ClipboardListItem> rows;
    // Skipping empty parts makes an empty string yield no rows instead of one row without a name,
    // which is how "answer 0" and "answer 0 error" produce an empty list.
    for (const QString &name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        rows.append(searchModelHistoryRow(name));
    // Stays empty when there are no rows. Otherwise the details of the first row come with the
    // results, so showing that row needs no separate detail load.
    std::optional<ClipboardEntryDetails> first;
    if (!rows.isEmpty())
        first = searchModelDetailsOf(rows.first(), rows.first().record().title + QLatin1Char('@') + query);
    return ClipboardSearchResults::make(query, std::move(rows), std::move(first), std::move(error));
}

// Rows whose titles together take more than a list lets go while it is not kept: "big0", "big1", …
// each with a title of 60,000 bytes that begins with its name.
ClipboardSearchResults searchModelLargeResultsOf(const QString &query)
{
    constexpr qsizetype titleBytes = 60'000;
    // The division rounds down and two rows are added, so the titles exceed the bound by more than
    // one title. Were the bound 1,000,000 bytes, this would give 16 + 2 = 18 rows with 1,080,000
    // bytes.
    const qsizetype count = qsizetype(ClipboardSearchModel::releasableRowBytes / titleBytes) + 2;
    QList<ClipboardListItem> rows;
    for (qsizetype index = 0; index < count; ++index) {
        ClipboardRecord record = searchModelRecordOf(QStringLiteral("big%1").arg(index));
        // Pads with dots behind the name, and namesOf() cuts at the first dot to get "big0" back.
        // The identifier was made from the unpadded name, so "select big1" still finds its row.
        record.title = record.title.leftJustified(titleBytes, QLatin1Char('.'));
        rows.append(ClipboardListItem::bare(record));
    }
    const ClipboardEntryDetails first = searchModelDetailsOf(rows.first(), QStringLiteral("big0@") + query);
    return ClipboardSearchResults::make(query, std::move(rows), first);
}

// The rows' names: their titles up to the padding of large rows.
QStringList namesOf(const ClipboardListRows &rows)
{
    // A row's name must not contain a dot, or it would come out shortened here. Small rows have no
    // padding and are returned as they are.
    QStringList names;
    for (const ClipboardListItem &row : rows)
        names.append(row.record().title.section(QLatin1Char('.'), 0, 0));
    return names;
}

QString searchEvent(const char *outcome)
{
    return QStringLiteral("operation_result operation=search outcome=") + QLatin1String(outcome);
}

// How an awaited action target ended.
struct TargetOutcome {
    // Tells an awaited target that is still waiting from one that has finished. It is set last,
    // after the text, whichever of the handled ways the wait ended.
    bool ended = false;
    QString text; // "target <preview>", "nothing", "cancelled", "fileNoSuchFile", "other"
};

// Loader, token and outcome are taken by value and so live in the coroutine's frame. The callers
// drop the returned task and go on, and the coroutine writes into the shared outcome whenever the
// load ends.
QCoro::Task<> awaitTarget(ClipboardSearchModel::TargetLoader loader, CancellationToken token,
                          std::shared_ptr<TargetOutcome> outcome)
{
    try {
        QCoro::Task<std::optional<ClipboardActionTarget>> load = loader(token);
        const std::optional<ClipboardActionTarget> target = co_await load;
        outcome->text =
            target ? QStringLiteral("target ") + target->detail.preview.textRepresentation : QStringLiteral("nothing");
    } catch (const OperationCancelled &) {
        outcome->text = QStringLiteral("cancelled");
    } catch (const FileError &error) {
        // Exceptions other than a cancellation or a FileError are not caught. They would skip the
        // line that sets `ended`, and the test would fail on that flag.
        outcome->text =
            error.code() == FileErrorCode::fileNoSuchFile ? QStringLiteral("fileNoSuchFile") : QStringLiteral("other");
    }
    outcome->ended = true;
}

QCoro::Task<> awaitResults(ClipboardSearchModel *model, CancellationToken token,
                           std::shared_ptr<std::optional<bool>> answer)
{
    // The model is used to start the wait and not touched after it, so the coroutine may resume
    // when the model is already gone. The answer has three states: no value while waiting, then
    // true or false.
    const bool done = co_await model->waitForResults(token);
    *answer = done;
}

// A read-ahead the test lets end: each call is counted, keeps its token and ends once `opened`.
class SearchModelPrepareGate : public QObject {
    Q_OBJECT
public:
    int started = 0;
    // One token per call, kept after the call has ended, so that a test can ask later whether the
    // model cancelled it.
    QList<CancellationToken> tokens;
Q_SIGNALS:
    void opened();
};

QCoro::Task<void> searchModelPrepare(std::shared_ptr<SearchModelPrepareGate> gate, CancellationToken token)
{
    ++gate->started;
    gate->tokens.append(token);
    // The coroutine holds its own share of the gate, so the object whose signal it awaits lives at
    // least as long as the wait. One emission of `opened` resumes the read-aheads waiting at that
    // moment.
    co_await qCoro(gate.get(), &SearchModelPrepareGate::opened);
}

// Lets jobs started on the event loop begin (fetches and detail loads are jobs).
void searchModelStartJobs()
{
    // Delivers what has been posted without running the event loop, so timers do not fire here. A
    // step can therefore follow "hide" or "answer 0 large" before the timer that releases rows has
    // had a chance to end, even with a delay of zero.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestClipboardSearchModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    // The order of the members matters. Telemetry is built from the defaults and the backend, and
    // the model from the loads and telemetry, so each comes after what it uses. Members are
    // destroyed in reverse, so the model goes while the others still exist.
    struct Fixture {
        UserDefaults defaults;
        std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
        AppTelemetry telemetry;
        test::ScriptedSearchLoads loads;
        std::unique_ptr<ClipboardSearchModel> model;

        explicit Fixture(const QString &settings, ClipboardDataSource source = ClipboardDataSource::history)
            : defaults(settings), telemetry(defaults, backend)
        {
            telemetry.start();
            // Drops whatever starting telemetry recorded, so a test sees only the events that its
            // own steps cause.
            backend->events.clear();
            model =
                std::make_unique<ClipboardSearchModel>(source, loads.resultsLoader(), loads.detailsLoader(), telemetry);
        }

        QStringList searchEvents() const
        {
            QStringList events;
            for (const QString &event : backend->events)
                if (event.contains(QLatin1String("operation=search")))
                    events.append(event);
            return events;
        }

        // "query: [a b] sel=a (a@query)", with " fetching", " loading" and " error=…" when so.
        QString describe() const
        {
            QStringList rows;
            for (const ClipboardListItem &row : model->items())
                rows.append(row.record().title);
            const std::optional<QUuid> selected = model->selectedItemID();
            // "-" stands for no selection and "?" for a selected row whose name is not in the
            // short list below. Identifiers cannot be turned back into names, so each known name
            // is hashed and compared.
            QString selectedName = QStringLiteral("-");
            if (selected) {
                selectedName = QStringLiteral("?");
                for (const char *name : {"a", "b", "c", "x", "y", "z"})
                    if (searchModelIdOf(name) == *selected)
                        selectedName = name;
            }
            const std::optional<ClipboardEntryDetails> &details = model->selectedDetails();
            QString text = model->snapshot().query + QStringLiteral(": [") + rows.join(QLatin1Char(' ')) +
                           QStringLiteral("] sel=") + selectedName + QStringLiteral(" (") +
                           (details ? details->preview.textRepresentation : QStringLiteral("none")) + QLatin1Char(')');
            // The suffixes come in a fixed order, fetching, loading, error, because the tables
            // compare the whole string. The query at its start is the one of the results on
            // display, not the text typed last.
            if (model->isQueryInFlight())
                text += QStringLiteral(" fetching");
            if (model->isLoadingSelection())
                text += QStringLiteral(" loading");
            if (model->snapshot().error)
                text += QStringLiteral(" error=") + *model->snapshot().error;
            return text;
        }

        // One step of a script:
        //   "type X", "type" (the empty text), "reload", "reload keep", "reload prefer X", "reset",
        //   "hide" and "show" (the rows are not kept, kept), "update X" (entry X changed),
        //   "answer N a b c" (fetch N answers rows a b c for its query), "answer N error",
        //   "answer N large" (rows big0, big1, … whose titles take more than a list keeps hidden),
        //   "details N" (detail load N answers "name#query"), "details N none",
        //   "select X", "select none", "move 1", "move -1".
        void run(const QString &step)
        {
            // Steps are split at single spaces, so row names and queries in a script are single
            // words, and "none", "error" and "large" have a meaning of their own in their places.
            const QStringList words = step.split(QLatin1Char(' '));
            const QString &verb = words.first();
            if (verb == QLatin1String("type")) {
                model->setQueryText(words.size() > 1 ? words.at(1) : QString());
            } else if (verb == QLatin1String("reload")) {
                if (words.size() == 1)
                    model->reload(false);
                else if (words.at(1) == QLatin1String("keep"))
                    model->reload(true);
                else
                    model->reload(false, searchModelIdOf(words.at(2)));
            } else if (verb == QLatin1String("reset")) {
                model->reset();
            } else if (verb == QLatin1String("hide") || verb == QLatin1String("show")) {
                model->setKeepsRows(verb == QLatin1String("show"));
            } else if (verb == QLatin1String("update")) {
                model->update({searchModelIdOf(words.at(1))}, false);
            } else if (verb == QLatin1String("answer")) {
                // Fetches are numbered from 0 in the order their loaders were called, whether or
                // not they were overtaken since. A reload takes the next number just as a new text
                // does.
                const int call = words.at(1).toInt();
                // The answer carries the query its fetch was started with. A late answer to an
                // overtaken fetch therefore looks like a genuine result for the old text, and the
                // model has to be the one to turn it away.
                const QString query = loads.results(call).query;
                if (words.size() > 2 && words.at(2) == QLatin1String("error"))
                    loads.answerResults(call, searchModelResultsOf(query, QString(), QStringLiteral("Failed.")));
                else if (words.size() > 2 && words.at(2) == QLatin1String("large"))
                    loads.answerResults(call, searchModelLargeResultsOf(query));
                else
                    loads.answerResults(call, searchModelResultsOf(query, words.mid(2).join(QLatin1Char(' '))));
            } else if (verb == QLatin1String("details")) {
                // Detail loads have a numbering of their own, separate from the fetches. A third
                // word, whatever it is, makes the load end without details.
                const int call = words.at(1).toInt();
                const test::ScriptedSearchLoads::DetailsCall &load = loads.details(call);
                if (words.size() > 2)
                    loads.answerDetails(call, std::nullopt);
                else
                    loads.answerDetails(call, searchModelDetailsOf(*load.row, load.row->record().title +
                                                                                  QLatin1Char('#') + load.query));
            } else if (verb == QLatin1String("select")) {
                // The model is given a whole record, not an identifier looked up among the rows.
                // That is why a script can select "z" while the list shows only a and b.
                if (words.at(1) == QLatin1String("none"))
                    model->select(std::nullopt);
                else
                    model->select(searchModelRecordOf(words.at(1)));
            } else if (verb == QLatin1String("move")) {
                model->moveSelection(words.at(1).toInt());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            // Starting the jobs after each step gives each change of the text its own fetch, so
            // the following step can answer it by number. Without this "type a", "type ab" would
            // not reliably leave two fetches behind.
            searchModelStartJobs();
        }
        void run(const QStringList &steps)
        {
            for (const QString &step : steps)
                run(step);
        }

        // The fetches whose loader was asked to stop.
        QList<int> stoppedFetches() const
        {
            // Collects the numbers of the fetches whose loader was told to stop. Fetches that
            // ended before being overtaken are not among them, which the tables use to tell a
            // cancelled fetch from a finished one.
            QList<int> stopped;
            for (int index = 0; index < loads.resultsCount(); ++index)
                if (loads.results(index).stopped())
                    stopped.append(index);
            return stopped;
        }
    };

    QString settingsPath() const { return m_folder.filePath(QStringLiteral("settings.json")); }

private Q_SLOTS:
    // `state` is what describe() returns after the last step, `events` the search events in order,
    // and `stopped` the fetches that were asked to stop. Steps answer fetches and detail loads by
    // number, so an additional or missing load also makes a row fail.
    void fetchingAndKeepingTheSelection_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<int>>("stopped");

        const QStringList none;
        const QStringList succeeded = {searchEvent("succeeded")};
        // Each new text stops the fetch before it, so 0 and 1 are stopped and 2 is applied at
        // once. The answers to 1 and 0 arrive when newer rows are already shown and change neither
        // the rows nor the events.
        QTest::newRow("a, ab, abc before any answer, answered in reverse order")
            << QStringList{"type a", "type ab", "type abc", "answer 2 x y", "answer 1 a", "answer 0 a b"}
            << "abc: [x y] sel=x (x@abc)" << succeeded << QList<int>{0, 1};
        QTest::newRow("a, ab, abc answered in order")
            << QStringList{"type a", "type ab", "type abc", "answer 0 a b", "answer 1 a", "answer 2 x y"}
            << "abc: [x y] sel=x (x@abc)" << succeeded << QList<int>{0, 1};
        // Until the new fetch answers, the old rows, their query "a" and the selected row stay on
        // display; "fetching" is the one visible difference. Fetch 0 had finished, so it was not
        // stopped.
        QTest::newRow("a query in flight") << QStringList{"type a", "answer 0 a b", "type ab"}
                                           << "a: [a b] sel=a (a@a) fetching" << succeeded << QList<int>{};
        QTest::newRow("the query on display reloaded records no search")
            << QStringList{"type q", "answer 0 a b", "reload", "answer 1 b a"} << "q: [b a] sel=b (b@q)" << succeeded
            << QList<int>{};
        QTest::newRow("the empty query records no search")
            << QStringList{"reload", "answer 0 a b"} << ": [a b] sel=a (a@)" << none << QList<int>{};
        QTest::newRow("an error without rows")
            << QStringList{"type q", "answer 0 error"} << "q: [] sel=- (none) error=Failed."
            << QStringList{searchEvent("failed")} << QList<int>{};
        // b is no longer the first row, so the details that came with the results, those of c, do
        // not fit it. The model loads b's details for the new results as load 1 and then shows b.
        QTest::newRow("keeping the selection: the row is still there")
            << QStringList{"type q",      "answer 0 a b c", "select b", "details 0",
                           "reload keep", "answer 1 c b",   "details 1"}
            << "q: [c b] sel=b (b#q)" << succeeded << QList<int>{};
        // Without b the selection falls back to the new first row, whose details came with the
        // results as c@q. No further detail load is needed.
        QTest::newRow("keeping the selection: the row is gone")
            << QStringList{"type q", "answer 0 a b c", "select b", "details 0", "reload keep", "answer 1 c a"}
            << "q: [c a] sel=c (c@q)" << succeeded << QList<int>{};
        // "type r" starts fetch 1 and the reload overtakes it with fetch 2. Although b is among
        // the new rows, it was chosen for the query q, so keeping the selection does not apply and
        // a is selected. The new query still counts as one search.
        QTest::newRow("keeping the selection after the query changed")
            << QStringList{"type q", "answer 0 a b c", "select b", "details 0", "type r", "reload keep", "answer 2 a b"}
            << "r: [a b] sel=a (a@r)" << QStringList{searchEvent("succeeded"), searchEvent("succeeded")}
            << QList<int>{1};
        QTest::newRow("not keeping the selection")
            << QStringList{"type q", "answer 0 a b c", "select b", "details 0", "reload", "answer 1 a b"}
            << "q: [a b] sel=a (a@q)" << succeeded << QList<int>{};
        QTest::newRow("a preferred row among the new rows")
            << QStringList{"type q", "answer 0 a b", "reload prefer c", "answer 1 a b c", "details 0"}
            << "q: [a b c] sel=c (c#q)" << succeeded << QList<int>{};
        // When the preferred row is not there the first row is selected. The row selected before
        // is not used instead, although b is in the new list.
        QTest::newRow("a preferred row that is not there, the selected one is")
            << QStringList{"type q", "answer 0 a b", "select b", "details 0", "reload prefer z", "answer 1 a b"}
            << "q: [a b] sel=a (a@q)" << succeeded << QList<int>{};
        // Fetch 2 overtakes fetch 1 before its rows were applied, so the wish for c is still open
        // and passes on to fetch 2. In the next row fetch 1 has been applied, the wish is spent,
        // and the second reload selects a.
        QTest::newRow("a second reload in flight keeps the first one's preferred row")
            << QStringList{"type q",         "answer 0 a b c", "reload prefer c", "reload",
                           "answer 1 a b c", "answer 2 a b c", "details 0"}
            << "q: [a b c] sel=c (c#q)" << succeeded << QList<int>{1};
        QTest::newRow("a second reload after the first was applied has none")
            << QStringList{"type q",    "answer 0 a b c", "reload prefer c", "answer 1 a b c",
                           "details 0", "reload",         "answer 2 a b c"}
            << "q: [a b c] sel=a (a@q)" << succeeded << QList<int>{};
        // c is chosen after the text changed, so the choice belongs to the coming results and
        // survives them. Load 0 fetched c's details for the old rows, and load 1 fetches them
        // again for qq.
        QTest::newRow("a row chosen during the fetch, its details first")
            << QStringList{"type q", "answer 0 a b c", "type qq", "select c", "details 0", "answer 1 b c", "details 1"}
            << "qq: [b c] sel=c (c#qq)" << QStringList{searchEvent("succeeded"), searchEvent("succeeded")}
            << QList<int>{};
        // Load 0 answers last with c#q, the right row for the wrong query. The state still reads
        // c#qq, so the late answer was dropped.
        QTest::newRow("a row chosen during the fetch, the results first")
            << QStringList{"type q", "answer 0 a b c", "type qq", "select c", "answer 1 b c", "details 1", "details 0"}
            << "qq: [b c] sel=c (c#qq)" << QStringList{searchEvent("succeeded"), searchEvent("succeeded")}
            << QList<int>{};
        QTest::newRow("a row chosen during the fetch that the new rows lack")
            << QStringList{"type q", "answer 0 a b c", "type qq", "select c", "details 0", "answer 1 a b"}
            << "qq: [a b] sel=a (a@qq)" << QStringList{searchEvent("succeeded"), searchEvent("succeeded")}
            << QList<int>{};
        // Load 0 is for the preferred c and holds back the new rows. Choosing b meanwhile starts
        // load 1. When load 0 ends, the selection is decided again in favour of b, which takes
        // load 2, and the late load 1 changes nothing.
        QTest::newRow("a row chosen while the results' details load: decided again")
            << QStringList{"type q",   "answer 0 a b c", "reload prefer c", "answer 1 a b c",
                           "select b", "details 0",      "details 2",       "details 1"}
            << "q: [a b c] sel=b (b#q)" << succeeded << QList<int>{};
        // The reset asks fetch 0 to stop and its answer is ignored. The displayed query is empty
        // again and no search event is recorded for a search that never finished.
        QTest::newRow("a reset during the fetch drops it")
            << QStringList{"type q", "reset", "answer 0 a b"} << ": [] sel=- (none)" << none << QList<int>{0};
        QTest::newRow("a reset after results empties them")
            << QStringList{"type q", "answer 0 a b", "select b", "reset", "details 0"} << ": [] sel=- (none)"
            << succeeded << QList<int>{};
        // The rows are shown all the same, but the preferred row b is not selected when its
        // details cannot be had, and the selection does not fall back to the first row.
        QTest::newRow("a detail load that yields nothing")
            << QStringList{"type q", "answer 0 a b", "reload prefer b", "answer 1 a b", "details 0 none"}
            << "q: [a b] sel=- (none)" << succeeded << QList<int>{};
    }
    void fetchingAndKeepingTheSelection()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, state);
        QFETCH(QStringList, events);
        QFETCH(QList<int>, stopped);

        Fixture fixture(settingsPath());
        fixture.run(steps);
        QCOMPARE(fixture.describe(), state);
        QCOMPARE(fixture.searchEvents(), events);
        QCOMPARE(fixture.stoppedFetches(), stopped);
    }

    void selectingAndMoving_data()
    {
        // In addition to the state, the number of detail loads begun is compared, so a needless
        // second load for the same row fails the test even when the display ends up right.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("detailLoads");

        // The details of a come with the results, so these two steps cause no detail load and the
        // counts below start from 0.
        const QStringList shown = {"type q", "answer 0 a b c"};
        QTest::newRow("a row") << shown + QStringList{"select b", "details 0"} << "q: [a b c] sel=b (b#q)" << 1;
        // The selection moves at once, while the details of the row before, a@q, stay visible
        // until those of b arrive.
        QTest::newRow("while its details load")
            << shown + QStringList{"select b"} << "q: [a b c] sel=b (a@q) loading" << 1;
        QTest::newRow("the same row while its details load")
            << shown + QStringList{"select b", "select b"} << "q: [a b c] sel=b (a@q) loading" << 1;
        // Choosing the row whose details are already shown loads nothing again. After a failed
        // load there are no details to show, so there the same choice starts a second one, as a
        // later row expects.
        QTest::newRow("the same row once its details are shown")
            << shown + QStringList{"select b", "details 0", "select b"} << "q: [a b c] sel=b (b#q)" << 1;
        QTest::newRow("the settled row again") << shown + QStringList{"select a"} << "q: [a b c] sel=a (a@q)" << 0;
        QTest::newRow("the same row after its details failed")
            << shown + QStringList{"select b", "details 0 none", "select b"} << "q: [a b c] sel=b (none) loading" << 2;
        // Load 1, for c, answers first and is shown. Load 0 answers later for b, which is no
        // longer selected, and must not replace it.
        QTest::newRow("two rows in quick succession")
            << shown + QStringList{"select b", "select c", "details 1", "details 0"} << "q: [a b c] sel=c (c#q)" << 2;
        QTest::newRow("no row") << shown + QStringList{"select none"} << "q: [a b c] sel=- (none)" << 0;
        // While a query is in flight, taking the selection away leaves the old details in place.
        // With no query in flight, as in the row before, they go together with the selection.
        QTest::newRow("no row while a query is in flight")
            << shown + QStringList{"select b", "details 0", "type r", "select none"}
            << "q: [a b c] sel=- (b#q) fetching" << 1;
        QTest::newRow("no row while a query is in flight, then its results")
            << shown + QStringList{"select b", "details 0", "type r", "select none", "answer 1 a b"}
            << "r: [a b] sel=a (a@r)" << 1;
        // b was chosen before the text changed, so the choice belongs to the old rows. The new
        // rows contain b, but a is selected; a choice made after the change would have been kept.
        QTest::newRow("a row, then the query changes before its details")
            << shown + QStringList{"select b", "type r", "details 0", "answer 1 a b"} << "r: [a b] sel=a (a@r)" << 1;
        // With the text settled, choosing a again costs nothing. During a fetch the same choice
        // starts a detail load, so both markers appear while the old details stay visible.
        QTest::newRow("the settled row while a query is in flight")
            << shown + QStringList{"type r", "select a"} << "q: [a b c] sel=a (a@q) fetching loading" << 1;
        QTest::newRow("down") << shown + QStringList{"move 1", "details 0"} << "q: [a b c] sel=b (b#q)" << 1;
        // The arrow keys wrap around: one step up from the first of three rows selects the last,
        // and one step down from the last selects the first.
        QTest::newRow("up from the first row")
            << shown + QStringList{"move -1", "details 0"} << "q: [a b c] sel=c (c#q)" << 1;
        QTest::newRow("down from the last row")
            << shown + QStringList{"select c", "details 0", "move 1", "details 1"} << "q: [a b c] sel=a (a#q)" << 2;
        // With nothing selected, even a step up goes to the first row and not to the last. The
        // same holds when the selected row is not in the list, as with z below.
        QTest::newRow("up with nothing selected")
            << shown + QStringList{"select none", "move -1", "details 0"} << "q: [a b c] sel=a (a#q)" << 1;
        QTest::newRow("down from a row that is not among the rows")
            << shown + QStringList{"select z", "details 0 none", "move 1", "details 1"} << "q: [a b c] sel=a (a#q)"
            << 2;
        // "answer 0" without names gives a list without rows. Moving in it selects nothing and
        // starts no detail load.
        QTest::newRow("moving in an empty list")
            << QStringList{"type q", "answer 0", "move 1", "move -1"} << "q: [] sel=- (none)" << 0;
    }
    void selectingAndMoving()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, state);
        QFETCH(int, detailLoads);

        Fixture fixture(settingsPath());
        fixture.run(steps);
        QCOMPARE(fixture.describe(), state);
        QCOMPARE(fixture.loads.detailsCount(), detailLoads);
    }

    void theDetailLoadOfARowNotOnDisplayUsesABareRow()
    {
        Fixture fixture(settingsPath());
        // z is not among the rows, so the model has no list row to hand to the loader and makes
        // one from the record alone.
        fixture.run({"type q", "answer 0 a b", "select z"});
        QCOMPARE(fixture.loads.detailsCount(), 1);
        QCOMPARE(*fixture.loads.details(0).row, searchModelHistoryRow(QStringLiteral("z")));
        // The load uses the query of the results on display.
        QCOMPARE(fixture.loads.details(0).query, QStringLiteral("q"));
    }

    void waitingForResults_data()
    {
        // `before` runs first, then the wait begins, then `during` runs. The wait answers true
        // only when rows for the text it began with were loaded without an error.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("during");
        QTest::addColumn<bool>("answer");

        QTest::newRow("nothing fetched yet") << QStringList() << QStringList() << false;
        QTest::newRow("after a finished fetch") << QStringList{"type q", "answer 0 a"} << QStringList() << true;
        QTest::newRow("after a finished fetch with an error")
            << QStringList{"type q", "answer 0 error"} << QStringList() << false;
        QTest::newRow("a fetch that succeeds") << QStringList{"type q"} << QStringList{"answer 0 a"} << true;
        QTest::newRow("a fetch with an error") << QStringList{"type q"} << QStringList{"answer 0 error"} << false;
        // The wait is for the text it began with. Once the text is r it ends with false, although
        // the fetch for r succeeds afterwards.
        QTest::newRow("the text changes")
            << QStringList{"type q"} << QStringList{"type r", "answer 0 a", "answer 1 a"} << false;
        QTest::newRow("a reset") << QStringList{"type q"} << QStringList{"reset", "answer 0 a"} << false;
        QTest::newRow("after a reset") << QStringList{"type q", "answer 0 a", "reset"} << QStringList() << false;
        // A reload of the same text replaces the fetch but not the question, so the wait goes on
        // to fetch 1 and takes its answer. In the next row that newer fetch fails and the wait
        // answers false.
        QTest::newRow("a newer fetch for the same text")
            << QStringList{"type q"} << QStringList{"reload", "answer 0 a", "answer 1 a b"} << true;
        QTest::newRow("a newer fetch for the same text that fails")
            << QStringList{"type q"} << QStringList{"reload", "answer 0 a", "answer 1 error"} << false;
    }
    void waitingForResults()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, during);
        QFETCH(bool, answer);

        Fixture fixture(settingsPath());
        fixture.run(before);
        // Shared with the waiting coroutine, which writes into it whenever the model answers.
        auto outcome = std::make_shared<std::optional<bool>>();
        awaitResults(fixture.model.get(), CancellationToken(), outcome);
        // Without a fetch in flight the answer comes at once.
        QCOMPARE(outcome->has_value(), !fixture.model->isQueryInFlight());
        fixture.run(during);
        QVERIFY(outcome->has_value());
        QCOMPARE(**outcome, answer);
    }

    void waitingForResultsEndsWithItsToken()
    {
        Fixture fixture(settingsPath());
        fixture.run("type q");
        CancellationSource waiting;
        auto outcome = std::make_shared<std::optional<bool>>();
        awaitResults(fixture.model.get(), waiting.token(), outcome);
        waiting.cancel();
        // Cancelling the token ends the wait alone. The fetch goes on, and its answer is applied
        // to the model as the last line shows.
        fixture.run("answer 0 a");
        QVERIFY(outcome->has_value());
        QCOMPARE(**outcome, false);
        QCOMPARE(fixture.describe(), QStringLiteral("q: [a] sel=a (a@q)"));
    }

    void theActionSelection_data()
    {
        // `selection` is what the model offers straight after `before`: "none", "ready" with the
        // text of the details on display, or "pending". `after` and `outcome` matter for a pending
        // one only, since the test returns early for the other two.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("cancelCaller");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("nothing selected")
            << QStringList{"type q", "answer 0 a", "select none"} << "none" << QStringList() << false << "";
        QTest::newRow("no results yet") << QStringList() << "none" << QStringList() << false << "";
        QTest::newRow("details on display")
            << QStringList{"type q", "answer 0 a b"} << "ready a@q" << QStringList() << false << "";
        QTest::newRow("a chosen row's details on display")
            << QStringList{"type q", "answer 0 a b", "select b", "details 0"} << "ready b#q" << QStringList() << false
            << "";
        // With a query in flight the action must not hit the old row a. The target waits for the
        // new results and is their first row, here b with the text b@r.
        QTest::newRow("a query in flight: the new results' entry")
            << QStringList{"type q", "answer 0 a b", "type r"} << "pending" << QStringList{"answer 1 b a"} << false
            << "target b@r";
        // Results that arrive without rows end the wait with an empty target, not with an error or
        // a cancellation.
        QTest::newRow("a query in flight: results without rows")
            << QStringList{"type q", "answer 0 a b", "type r"} << "pending" << QStringList{"answer 1"} << false
            << "nothing";
        // A newer text makes the awaited results obsolete. The target ends as cancelled and is not
        // carried over to the rows of s.
        QTest::newRow("a query in flight, overtaken")
            << QStringList{"type q", "answer 0 a b", "type r"} << "pending"
            << QStringList{"type s", "answer 1 a", "answer 2 b"} << false << "cancelled";
        QTest::newRow("a query in flight, reset") << QStringList{"type q", "answer 0 a b", "type r"} << "pending"
                                                  << QStringList{"reset", "answer 1 a"} << false << "cancelled";
        QTest::newRow("a query in flight, the caller cancelled")
            << QStringList{"type q", "answer 0 a b", "type r"} << "pending" << QStringList{"answer 1 a"} << true
            << "cancelled";
        // Load 0 is the model's own for the chosen row. The pending target starts load 1 for
        // itself, so answering load 1 is enough to finish it while load 0 is still open.
        QTest::newRow("a chosen row whose details load")
            << QStringList{"type q", "answer 0 a b", "select b"} << "pending" << QStringList{"details 1"} << false
            << "target b#q";
        // A load that ends without details means that the entry is no longer there. The target
        // reports this as a FileError, so the caller can tell it from a list without rows.
        QTest::newRow("a chosen row that was deleted meanwhile")
            << QStringList{"type q", "answer 0 a b", "select b"} << "pending" << QStringList{"details 1 none"} << false
            << "fileNoSuchFile";
        // The model's own load 0 failed, yet the action is still offered. The target asks again
        // with load 1 and succeeds, although the display has no details.
        QTest::newRow("a chosen row whose details failed to load")
            << QStringList{"type q", "answer 0 a b", "select b", "details 0 none"} << "pending"
            << QStringList{"details 1"} << false << "target b#q";
        QTest::newRow("a chosen row, the caller cancelled")
            << QStringList{"type q", "answer 0 a b", "select b"} << "pending" << QStringList{"details 1"} << true
            << "cancelled";
    }
    void theActionSelection()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, selection);
        QFETCH(QStringList, after);
        QFETCH(bool, cancelCaller);
        QFETCH(QString, outcome);

        Fixture fixture(settingsPath());
        fixture.run(before);
        const QString stateBefore = fixture.describe();
        const std::optional<ClipboardSearchModel::ActionSelection> chosen = fixture.model->actionSelection();
        // An empty optional means that there is nothing to act on. Otherwise the variant holds
        // either a target that can be used at once or a loader that has to be awaited.
        if (!chosen) {
            QCOMPARE(QStringLiteral("none"), selection);
            return;
        }
        if (const auto *ready = std::get_if<ClipboardSearchModel::Ready>(&*chosen)) {
            QCOMPARE(QStringLiteral("ready ") + ready->target.detail.preview.textRepresentation, selection);
            return;
        }
        QCOMPARE(QStringLiteral("pending"), selection);
        CancellationSource caller;
        auto ended = std::make_shared<TargetOutcome>();
        awaitTarget(std::get<ClipboardSearchModel::Pending>(*chosen).load, caller.token(), ended);
        searchModelStartJobs();
        // Waiting changes nothing in the model.
        QCOMPARE(fixture.describe(), stateBefore);
        if (cancelCaller)
            caller.cancel();
        // Runs after the caller was cancelled, if it was. In those rows the load is answered all
        // the same, and the outcome must remain "cancelled".
        fixture.run(after);
        QVERIFY(ended->ended);
        QCOMPARE(ended->text, outcome);
    }

    void observers_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("steps");
        // Signals heard, in the order of: snapshot, items, selectedDetails, selection, queryRequest.
        QTest::addColumn<QList<int>>("heard");

        // Applying the results changes the four displayed parts, and the request is notified once
        // because the fetch ends. Its start was notified during `before`, when nobody listened
        // yet.
        QTest::newRow("results applied") << QStringList{"type q"} << QStringList{"answer 0 a b"}
                                         << QList<int>{1, 1, 1, 1, 1};
        // The new rows and details equal the old ones, so the four display signals stay silent.
        // The request is heard twice, once when the reload starts and once when it ends.
        QTest::newRow("the same results again") << QStringList{"type q", "answer 0 a b"}
                                                << QStringList{"reload", "answer 1 a b"} << QList<int>{0, 0, 0, 0, 2};
        // The selection is notified again although b was already selected, because its details
        // have stopped loading. The list itself has not changed and keeps quiet.
        QTest::newRow("a chosen row's details arrive") << QStringList{"type q", "answer 0 a b", "select b"}
                                                       << QStringList{"details 0"} << QList<int>{1, 0, 1, 1, 0};
        // No fetch was in flight, so emptying the display changes nothing about the request.
        // Resetting a model that is already empty, as in the next row, notifies nobody at all.
        QTest::newRow("a reset") << QStringList{"type q", "answer 0 a b"} << QStringList{"reset"}
                                 << QList<int>{1, 1, 1, 1, 0};
        QTest::newRow("a reset of empty results") << QStringList() << QStringList{"reset"} << QList<int>{0, 0, 0, 0, 0};
    }
    void observers()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, heard);

        Fixture fixture(settingsPath());
        fixture.run(before);
        ClipboardSearchModel *model = fixture.model.get();
        // The spies are attached after the preparation steps, so they count only what `steps`
        // causes.
        QSignalSpy snapshot(model, &ClipboardSearchModel::snapshotChanged);
        QSignalSpy items(model, &ClipboardSearchModel::itemsChanged);
        QSignalSpy details(model, &ClipboardSearchModel::selectedDetailsChanged);
        QSignalSpy selection(model, &ClipboardSearchModel::selectionChanged);
        QSignalSpy request(model, &ClipboardSearchModel::queryRequestChanged);
        fixture.run(steps);
        QCOMPARE((QList<int>{int(snapshot.count()), int(items.count()), int(details.count()), int(selection.count()),
                             int(request.count())}),
                 heard);
    }

    void theQueryText_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("changes");

        QTest::newRow("a new text") << "a"
                                    << "ab" << true;
        QTest::newRow("the same text") << "a"
                                       << "a" << false;
        // The two texts differ in their code units, one accented letter against a letter followed
        // by a combining accent, but are canonically equivalent. Treating them as different would
        // repeat a search that finds the same rows.
        QTest::newRow("the same text decomposed")
            << QStringLiteral("caf\u00E9") << QStringLiteral("cafe\u0301") << false;
        QTest::newRow("emptied") << "a"
                                 << "" << true;
    }
    void theQueryText()
    {
        QFETCH(QString, initial);
        QFETCH(QString, text);
        QFETCH(bool, changes);

        Fixture fixture(settingsPath());
        fixture.model->setQueryText(initial);
        // Lets the fetch for the first text begin, so that it is counted. The totals below are
        // therefore 2 with a change and 1 without.
        searchModelStartJobs();
        QSignalSpy changed(fixture.model.get(), &ClipboardSearchModel::queryTextChanged);
        fixture.model->setQueryText(text);
        searchModelStartJobs();
        QCOMPARE(changed.count(), changes ? 1 : 0);
        QCOMPARE(fixture.loads.resultsCount(), changes ? 2 : 1);
        // This holds for the decomposed form too. The model takes over the text exactly as
        // written, even though it sent no signal and started no fetch for it.
        QCOMPARE(fixture.model->queryText(), text);
        if (changes)
            QCOMPARE(fixture.loads.results(1).query, text);
    }

    void focusAndTyping()
    {
        Fixture fixture(settingsPath());
        ClipboardSearchModel *model = fixture.model.get();
        // A new model already wants the focus with its text selected, but no request has been
        // counted yet.
        QVERIFY(model->isFocused());
        QVERIFY(model->selectsAllOnFocus());
        QCOMPARE(model->focusRequest(), qint64(0));
        QSignalSpy focused(model, &ClipboardSearchModel::isFocusedChanged);
        QSignalSpy selectsAll(model, &ClipboardSearchModel::selectsAllOnFocusChanged);
        QSignalSpy requests(model, &ClipboardSearchModel::focusRequestChanged);

        // Writing the value already held notifies nobody.
        model->setFocused(true);
        QCOMPARE(focused.count(), 0);

        // Typing while the list has focus: appended, fetched, the field focused without selecting.
        model->setQueryText(QStringLiteral("a"));
        searchModelStartJobs();
        // Stands for the focus moving from the query field to the list.
        model->setFocused(false);
        model->appendToQuery(QStringLiteral("x"));
        searchModelStartJobs();
        QCOMPARE(model->queryText(), QStringLiteral("ax"));
        QCOMPARE(fixture.loads.resultsCount(), 2);
        QCOMPARE(fixture.loads.results(1).query, QStringLiteral("ax"));
        QVERIFY(model->isFocused());
        QVERIFY(!model->selectsAllOnFocus());
        // The request is a counter and not a flag, so that asking for the focus can be noticed
        // even when the model already counts as focused.
        QCOMPARE(model->focusRequest(), qint64(1));

        // An empty text changes no query and fetches nothing, but asks for focus all the same.
        model->appendToQuery(QString());
        searchModelStartJobs();
        QCOMPARE(model->queryText(), QStringLiteral("ax"));
        QCOMPARE(fixture.loads.resultsCount(), 2);
        QCOMPARE(model->focusRequest(), qint64(2));

        // Focus twice: two requests, each selecting all.
        model->focus();
        QVERIFY(model->selectsAllOnFocus());
        model->focus();
        QCOMPARE(model->focusRequest(), qint64(4));
        // Two calls of appendToQuery and two of focus() make four. Selecting all changed twice,
        // off with the first appended text and on with the first focus(). The focus changed twice
        // as well, off by setFocused(false) and on again with the first appended text.
        QCOMPARE(requests.count(), 4);
        QCOMPARE(selectsAll.count(), 2);
        QCOMPARE(focused.count(), 2);
    }

    void completionHint_data()
    {
        // The hint is what would complete the typed query. It comes from the name of a snippet
        // that begins with the query, or else from the preview text behind the first place where
        // the query occurs, up to the end of that line.
        QTest::addColumn<QString>("kind"); // "snippet", "history", "secure" or "none"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("hint");

        // The first four letters match without regard to case, and the rest is returned in the
        // name's own spelling.
        QTest::newRow("a snippet name") << "snippet"
                                        << "Shipping Address"
                                        << ""
                                        << "ship"
                                        << "ping Address";
        // "ANN" is found in the middle of the first line. What follows is "a," and the line break
        // after it ends the hint, so "thanks" is left out.
        QTest::newRow("preview text") << "history"
                                      << ""
                                      << "Dear Anna,\nthanks"
                                      << "ANN"
                                      << "a,";
        QTest::newRow("an empty query") << "snippet"
                                        << "Shipping Address"
                                        << "Shipping"
                                        << ""
                                        << "";
        QTest::newRow("nothing selected") << "none"
                                          << ""
                                          << ""
                                          << "ship"
                                          << "";
        QTest::newRow("name: case and accents ignored") << "snippet" << QStringLiteral("Résumé draft") << ""
                                                        << "RESU" << QStringLiteral("mé draft");
        // The name spells each accented letter with two code units and the query with one, so the
        // match covers 8 units of the name for 6 of the query. The hint has to be cut by the
        // name's length, or it would begin inside the word.
        QTest::newRow("name decomposed") << "snippet" << QStringLiteral("Re\u0301sume\u0301 draft") << ""
                                         << QStringLiteral("résumé") << " draft";
        QTest::newRow("query decomposed")
            << "snippet" << QStringLiteral("Résumé") << "" << QStringLiteral("re\u0301s") << QStringLiteral("umé");
        // The single letter ß matches two letters of the query, so six typed letters cover five of
        // the name. The ligature in the next row is the same case: one character stands for "fi".
        QTest::newRow("name: sharp s against SS") << "snippet" << QStringLiteral("Straße 5") << ""
                                                  << "STRASS"
                                                  << "e 5";
        QTest::newRow("name: a ligature") << "snippet" << QStringLiteral("\uFB01nance plan") << ""
                                          << "fi"
                                          << "nance plan";
        // The emoji takes two UTF-16 units. The hint has to begin before both of them, as half a
        // pair is not a character.
        QTest::newRow("name: an emoji right after the match") << "snippet" << QStringLiteral("Hi\U0001F600 there") << ""
                                                              << "hi" << QStringLiteral("\U0001F600 there");
        // The name matches completely and leaves nothing to complete. The preview text "Ship it"
        // would offer " it", but it is not consulted once the name has matched.
        QTest::newRow("name equal to the query") << "snippet"
                                                 << "Ship"
                                                 << "Ship it"
                                                 << "ship"
                                                 << "";
        // A name counts only from its first character, so "Reship" does not match "ship". The
        // preview text is tried next and supplies "ment list".
        QTest::newRow("name matching after its first character: the preview text") << "snippet"
                                                                                   << "Reship"
                                                                                   << "shipment list"
                                                                                   << "ship"
                                                                                   << "ment list";
        QTest::newRow("name not matching, nor the preview text") << "snippet"
                                                                 << "Reship"
                                                                 << "other"
                                                                 << "ship"
                                                                 << "";
        QTest::newRow("preview: anywhere") << "history"
                                           << ""
                                           << "say hello world"
                                           << "HELLO"
                                           << " world";
        // In the preview text accents have to match, so "cafe" does not find "café". For a name
        // the same kind of difference is ignored.
        QTest::newRow("preview: diacritics count") << "history"
                                                   << "" << QStringLiteral("café au lait") << "cafe"
                                                   << "";
        QTest::newRow("preview: case ignored")
            << "history"
            << "" << QStringLiteral("café au lait") << QStringLiteral("CAFÉ") << " au lait";
        QTest::newRow("preview decomposed")
            << "history"
            << "" << QStringLiteral("cafe\u0301 noir") << QStringLiteral("CAFÉ") << " noir";
        QTest::newRow("preview: a ligature") << "history"
                                             << "" << QStringLiteral("the \uFB01le name") << "FI"
                                             << "le name";
        QTest::newRow("preview: an emoji right after the match")
            << "history"
            << "" << QStringLiteral("ab\U0001F600c") << "AB" << QStringLiteral("\U0001F600c");
        // The text begins with a plain a followed by a combining accent, which together make one
        // letter. Matching the a alone would cut that letter apart and start the hint with a loose
        // accent.
        QTest::newRow("preview: a base letter never matches its accented form")
            << "history"
            << "" << QStringLiteral("a\u0301b") << "a"
            << "";
        // "one" occurs twice. The hint continues from the first occurrence and runs to the end of
        // the line, the second one included.
        QTest::newRow("preview: the first occurrence") << "history"
                                                       << ""
                                                       << "one two one three"
                                                       << "one"
                                                       << " two one three";
        QTest::newRow("preview: the match ends the text") << "history"
                                                          << ""
                                                          << "ends here"
                                                          << "HERE"
                                                          << "";
        const QList<QPair<const char *, QChar>> breaks = {{"line feed", QChar(0x0A)},
                                                          {"vertical tab", QChar(0x0B)},
                                                          {"form feed", QChar(0x0C)},
                                                          {"carriage return", QChar(0x0D)},
                                                          {"next line", QChar(0x85)},
                                                          {"line separator", QChar(0x2028)},
                                                          {"paragraph separator", QChar(0x2029)}};
        // The text is "xyz", the break character and "rest". With the query "x" the hint must be
        // "yz" for each of the seven characters, so a kind of break that was not recognised would
        // show up as a longer hint.
        for (const auto &[name, character] : breaks)
            QTest::addRow("preview: cut at a %s", name)
                << "history"
                << "" << QStringLiteral("xyz") + character + QStringLiteral("rest") << "x"
                << "yz";
        // The match ends directly before the line break, so nothing of its line is left and the
        // hint is empty; the text of the next line is not used.
        QTest::newRow("preview: a line break right after the match") << "history"
                                                                     << "" << QStringLiteral("xyz\r\nrest") << "xyz"
                                                                     << "";
        QTest::newRow("a secure entry without content") << "secure"
                                                        << ""
                                                        << ""
                                                        << "sec"
                                                        << "";
    }
    void completionHint()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, hint);

        Fixture fixture(settingsPath());
        fixture.model->setQueryText(query);
        // Setting an empty text on a new model changes nothing and so starts no fetch. The reload
        // makes sure that there is a fetch 0 to answer below.
        if (query.isEmpty())
            fixture.model->reload(false);
        searchModelStartJobs();
        const ClipboardListItem row = kind == QLatin1String("snippet")
                                          ? searchModelSnippetRow(QStringLiteral("a"), name)
                                          : searchModelHistoryRow(QStringLiteral("a"), kind == QLatin1String("secure"));
        std::optional<ClipboardEntryDetails> details;
        // For "none" the results carry a row but no details, so the model ends up without a
        // selection to complete from.
        if (kind != QLatin1String("none"))
            details = searchModelDetailsOf(row, text);
        fixture.loads.answerResults(0, ClipboardSearchResults::make(query, {row}, details));
        // Checked first, so that a wrong hint cannot be blamed on details that never reached the
        // model.
        QCOMPARE(fixture.model->selectedDetails(), details);
        QCOMPARE(fixture.model->completionHint(), hint);
    }

    // Which rows a model not told to keep them lets go; decided once every wait that began before
    // a later zero-length timer has ended.
    void rowsGoOnlyWhenLargeAndNotKept_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("released");
        QTest::addColumn<int>("fetches");

        // Rows go only when they are not kept, are large, and nothing happens before the wait
        // ends. The rows of this table leave out one of these conditions at a time; the order of
        // hiding and answering makes no difference.
        QTest::newRow("hidden, large rows") << QStringList{"hide", "type q", "answer 0 large"} << true << 1;
        QTest::newRow("hidden after large rows came") << QStringList{"type q", "answer 0 large", "hide"} << true << 1;
        QTest::newRow("kept, large rows") << QStringList{"type q", "answer 0 large"} << false << 1;
        QTest::newRow("hidden, small rows") << QStringList{"hide", "type q", "answer 0 a b"} << false << 1;
        QTest::newRow("shown again before the wait ended")
            << QStringList{"hide", "type q", "answer 0 large", "show"} << false << 1;
        // Typing again starts a second fetch, and rows are not let go while it is in flight. The
        // old large rows stay on display until the new ones come.
        QTest::newRow("a fetch began before the wait ended")
            << QStringList{"hide", "type q", "answer 0 large", "type r"} << false << 2;
        QTest::newRow("reset before the wait ended")
            << QStringList{"hide", "type q", "answer 0 large", "reset"} << false << 1;
    }
    void rowsGoOnlyWhenLargeAndNotKept()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, released);
        QFETCH(int, fetches);

        Fixture fixture(settingsPath());
        fixture.model->setRowReleaseDelay(std::chrono::milliseconds(0));
        fixture.run(steps);
        bool later = false;
        // Started after the model's own timer of the same length, so by the time this one has
        // fired a release would have happened. Without it the rows that expect no release would
        // pass merely by looking too early.
        QTimer::singleShot(0, [&later] { later = true; });
        QTRY_VERIFY(later);
        // Released rows keep the first ones, as many as fit in a few hundred kilobytes.
        QCOMPARE(fixture.model->rowsHeld(),
                 released ? ClipboardSearchModel::RowsHeld::released : ClipboardSearchModel::RowsHeld::all);
        // Each title has 60,000 bytes, so the four rows that stay hold 240,000 bytes in their
        // titles. The fifth and later rows are gone.
        if (released)
            QCOMPARE(namesOf(fixture.model->items()), (QStringList{"big0", "big1", "big2", "big3"}));
        // Of these scripts only the reset ends with an empty list. That list still counts as fully
        // held, since nothing is left to load again.
        QCOMPARE(fixture.model->items().isEmpty(), steps.last() == QLatin1String("reset"));
        QCOMPARE(fixture.loads.resultsCount(), fetches);
        // The reset row expects "q" as well: reset() empties the results and leaves the typed text
        // alone.
        QCOMPARE(fixture.model->queryText(), steps.contains(QLatin1String("type r")) ? "r" : "q");
    }

    void releasedRowsComeBackWhenKeptAgain()
    {
        Fixture fixture(settingsPath());
        fixture.model->setRowReleaseDelay(std::chrono::milliseconds(0));
        fixture.run({"hide", "type q", "answer 0 large", "select big1", "details 0"});
        QTRY_COMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::released);
        QCOMPARE(fixture.model->items().size(), 4);
        // The release also drops the selection, although the chosen big1 is among the four rows
        // that stay.
        QVERIFY(!fixture.model->selectedItemID());
        QVERIFY(!fixture.model->isQueryInFlight());
        // The store changed meanwhile: nothing is fetched for rows nobody keeps, and the first rows
        // of a query, which cannot be matched without one, go too.
        auto waited = std::make_shared<std::optional<bool>>();
        fixture.run("update big0");
        awaitResults(fixture.model.get(), CancellationToken(), waited);
        // Still the one fetch from the beginning: the changed entry did not cause a reload while
        // the rows were not kept.
        QCOMPARE(fixture.loads.resultsCount(), 1);
        // With no fetch in flight and no rows that could be trusted to match, a wait ends at once
        // and answers false.
        QCOMPARE(*waited, std::optional<bool>(false));
        QVERIFY(fixture.model->items().isEmpty());
        QCOMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::released);

        // Kept again: the query's rows load at once, the first one selected as for a new fetch (the
        // panel, showing, selects the first of no rows meanwhile).
        fixture.run({"show", "select none"});
        // Nothing could be shown at once here, because the first rows went with the update. The
        // rows therefore load as an ordinary fetch, number 1, which counts as a query in flight.
        QCOMPARE(fixture.loads.resultsCount(), 2);
        QCOMPARE(fixture.loads.results(1).query, QStringLiteral("q"));
        QCOMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::all);
        QVERIFY(fixture.model->isQueryInFlight());
        fixture.run("answer 1 large");
        QCOMPARE(fixture.model->items().size(), searchModelLargeResultsOf(QStringLiteral("q")).items.size());
        // big1 was selected before the release, but that choice is not remembered. The new rows
        // start with their first one, as they do after typing.
        QCOMPARE(fixture.model->selectedItemID(), std::optional(searchModelIdOf(QStringLiteral("big0"))));
        QCOMPARE(fixture.model->selectedDetails()->preview.textRepresentation, QStringLiteral("big0@q"));
        // Reloading the same query again records no second search event.
        QCOMPARE(fixture.searchEvents(), QStringList{searchEvent("succeeded")});
    }

    // Kept again, the first rows kept on release show at once with no fetch in flight; the rest
    // loads behind them and is appended, or, when it no longer begins with them, the query is
    // reloaded keeping the selection.
    void firstRowsShowAtOnceWhenKeptAgain_data()
    {
        // The words that go into "answer 1 …", that is, the rows found when the whole list is
        // loaded again behind the four that are shown.
        QTest::addColumn<QString>("rest");
        QTest::addColumn<bool>("appended");
        QTest::newRow("the rest begins with the rows shown") << "large" << true;
        // These rows do not begin with big0, big1, big2, big3, so they cannot be appended to what
        // is on display.
        QTest::newRow("the rows changed meanwhile") << "big1 big0" << false;
    }
    void firstRowsShowAtOnceWhenKeptAgain()
    {
        QFETCH(QString, rest);
        QFETCH(bool, appended);

        Fixture fixture(settingsPath());
        fixture.model->setRowReleaseDelay(std::chrono::milliseconds(0));
        fixture.run({"hide", "type q", "answer 0 large"});
        QTRY_COMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::released);
        // Appending is announced separately from replacing the list, so this spy tells the two
        // ways of completing the rows apart.
        QSignalSpy appends(fixture.model->rowEdits(), &ClipboardRowEdits::rowsAboutToBeAppended);

        fixture.run({"show", "select big1"});
        QCOMPARE(namesOf(fixture.model->items()), (QStringList{"big0", "big1", "big2", "big3"}));
        QVERIFY(!fixture.model->isQueryInFlight());
        QCOMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::firstRows);
        // The load of the rest is fetch 1. It runs although isQueryInFlight() is false, so the
        // rows shown can be used meanwhile.
        QCOMPARE(fixture.loads.resultsCount(), 2);
        fixture.run("details 0");
        const QString &shown = fixture.model->selectedDetails()->preview.textRepresentation;
        // The details are named after the padded title, so the text begins with "big1." and ends
        // with "#q", the mark of a detail load made after the search.
        QVERIFY(shown.startsWith(QLatin1String("big1.")) && shown.endsWith(QLatin1String("#q")));

        fixture.run("answer 1 " + rest);
        QTRY_COMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::all);
        QCOMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::all);
        if (appended) {
            QCOMPARE(appends.size(), 1);
            // The first argument is the index of the first new row. Four rows were on display, so
            // it is 4.
            QCOMPARE(appends.first().at(0).toInt(), 4);
            QCOMPARE(fixture.model->items().size(), searchModelLargeResultsOf(QStringLiteral("q")).items.size());
            QVERIFY(!fixture.model->isQueryInFlight());
        } else {
            QCOMPARE(appends.size(), 0);
            // The rest did not fit, so the model starts fetch 2 for the whole query instead of
            // using the answer to fetch 1.
            QCOMPARE(fixture.loads.resultsCount(), 3);
            fixture.run("answer 2 big1 big0");
            QCOMPARE(namesOf(fixture.model->items()), (QStringList{"big1", "big0"}));
        }
        // The row the user chose stays selected; reloading the rows records no search event.
        QCOMPARE(fixture.model->selectedItemID(), std::optional(searchModelIdOf(QStringLiteral("big1"))));
        QCOMPARE(fixture.searchEvents(), QStringList{searchEvent("succeeded")});
    }

    // Hidden again before the rest came: its load stops and the first rows stay.
    void hidingAgainStopsLoadingTheRest()
    {
        Fixture fixture(settingsPath());
        fixture.model->setRowReleaseDelay(std::chrono::milliseconds(0));
        fixture.run({"hide", "type q", "answer 0 large"});
        QTRY_COMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::released);
        // "show" starts loading the rest as fetch 1, and "hide" comes before its answer.
        fixture.run({"show", "hide"});
        QTRY_VERIFY(fixture.loads.results(1).stopped());
        QCOMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::released);
        QCOMPARE(fixture.model->items().size(), 4);
        // Shown once more: the rest loads again.
        fixture.run("show");
        // The stopped load is not taken up again. Fetch 2 starts afresh, and its answer has to
        // bring the whole list, the first four rows included.
        QCOMPARE(fixture.loads.resultsCount(), 3);
        fixture.run("answer 2 large");
        QTRY_COMPARE(fixture.model->rowsHeld(), ClipboardSearchModel::RowsHeld::all);
        QCOMPARE(fixture.model->items().size(), searchModelLargeResultsOf(QStringLiteral("q")).items.size());
    }

    // The read-ahead before typing waits for the fetch under way, runs one at a time, and is
    // cancelled with the model.
    void preparingASearch()
    {
        Fixture fixture(settingsPath());
        // Shared between the test and the read-aheads, so the gate is still there when the model
        // has been destroyed.
        auto gate = std::make_shared<SearchModelPrepareGate>();
        fixture.model->setPrepareSearch(
            [gate](CancellationToken token) { return searchModelPrepare(gate, std::move(token)); });
        fixture.run("reload");
        fixture.model->prepareSearch();
        searchModelStartJobs();
        // The reload is still in flight, so the read-ahead is held back. It begins as soon as
        // fetch 0 has been answered, without another call of prepareSearch().
        QCOMPARE(gate->started, 0);
        fixture.run("answer 0 a b");
        QCOMPARE(gate->started, 1);
        fixture.model->prepareSearch();
        searchModelStartJobs();
        // The first read-ahead is still waiting at the gate, so the second call starts no other
        // beside it. After the gate has opened, a new call starts the next one.
        QCOMPARE(gate->started, 1);
        Q_EMIT gate->opened();
        searchModelStartJobs();
        fixture.model->prepareSearch();
        searchModelStartJobs();
        QCOMPARE(gate->started, 2);
        // Checked before the model goes, so the cancellation seen afterwards can only come from
        // its destruction.
        QVERIFY(!gate->tokens.last().isCancelled());
        fixture.model.reset();
        QVERIFY(gate->tokens.last().isCancelled());
    }

    void aModelDestroyedWithWorkInFlightChangesNothing()
    {
        Fixture fixture(settingsPath());
        fixture.run({"type q", "answer 0 a b", "type r"});
        const std::optional<ClipboardSearchModel::ActionSelection> chosen = fixture.model->actionSelection();
        // The query r is in flight, so the target is a pending one that waits for fetch 1.
        QVERIFY(chosen && std::holds_alternative<ClipboardSearchModel::Pending>(*chosen));
        auto ended = std::make_shared<TargetOutcome>();
        awaitTarget(std::get<ClipboardSearchModel::Pending>(*chosen).load, CancellationToken(), ended);
        // Choosing b during the fetch starts a detail load, so the model now has both kinds of
        // work open, along with a waiting target and, below, a wait for results.
        fixture.run("select b");
        QCOMPARE(fixture.loads.pendingResults(), 1);
        QCOMPARE(fixture.loads.pendingDetails(), 1);
        auto waited = std::make_shared<std::optional<bool>>();
        awaitResults(fixture.model.get(), CancellationToken(), waited);

        fixture.model.reset();
        // The model's going asked its loads to stop.
        QVERIFY(fixture.loads.results(1).stopped());
        QVERIFY(fixture.loads.details(0).stopped());
        // These two steps use the scripted loads and not the model, so they may run after it is
        // gone. The answers find nobody to apply them.
        fixture.run({"answer 1 a b", "details 0"});
        // The one event belongs to q, which finished before. The fetch for r records nothing,
        // neither a success nor a failure.
        QCOMPARE(fixture.searchEvents(), QStringList{searchEvent("succeeded")});
        QVERIFY(ended->ended);
        QCOMPARE(ended->text, QStringLiteral("cancelled"));
        QVERIFY(waited->has_value());
        // The wait for results outlives the model and still ends, with false. A coroutine left
        // hanging here would never have set the value.
        QCOMPARE(**waited, false);
    }

    void aJobOfAGoneModelNeverStarts()
    {
        Fixture fixture(settingsPath());
        // Set directly and not through run(), which would start the job at once. The job is still
        // only queued when the model is destroyed.
        fixture.model->setQueryText(QStringLiteral("q"));
        fixture.model.reset();
        searchModelStartJobs();
        // The queued job found its model gone and did not call the loader.
        QCOMPARE(fixture.loads.resultsCount(), 0);
    }
};

// Two classes with Q_OBJECT are defined in this source file, the gate and the test itself, and the
// moc output included below serves both.
QTEST_MAIN(TestClipboardSearchModel)
#include "tst_clipboardsearchmodel.moc"
