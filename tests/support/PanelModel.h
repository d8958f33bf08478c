#pragma once
// A real clipboard model for the panel's tests: over an in-memory history, its history search and
// the snippet searches it makes load through scripted loaders the test answers; the snippet
// searches made are counted, and what the panel controller is asked when a Reveal ends is written
// down. With it, rows named by one word (the name is the title and makes the identifier).
// GUI thread only.
#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/settings/UserDefaults.h"
#include "support/CoroutineGate.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/ScriptedSearchLoads.h"
#include "support/TemporaryHistory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace lumetra::test {

inline QUuid idOf(const QString &name)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("{0d6f1c2a-8e43-4b7f-a1d9-3c5e7f9b2d41}"));
    return QUuid::createUuidV5(space, name);
}

inline ClipboardRecord recordOf(const QString &name)
{
    ClipboardRecord record;
    record.id = idOf(name);
    record.title = name;
    record.date = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    record.capturedAt = record.date;
    record.previewKind = ClipboardPreviewKind::plainText;
    return record;
}

inline ClipboardListItem rowOf(const QString &name, bool snippet = false)
{
    if (!snippet)
        return ClipboardListItem::bare(recordOf(name));
    SnippetRecord record;
    record.record = recordOf(name);
    return {ClipboardItemRecord::snippet(std::move(record)), std::nullopt, std::nullopt};
}

inline ClipboardEntryDetails detailsOf(const ClipboardListItem &row)
{
    ClipboardPreview preview;
    preview.textRepresentation = row.record().title;
    return ClipboardEntryDetails(row.itemRecord, {}, std::move(preview), row.sourceApp);
}

// Rows named "r0" to "r<count-1>" (or the given names), the first one's details put in.
inline ClipboardSearchResults resultsOf(const QString &query, const QStringList &names, bool snippets = false,
                                        std::optional<QString> error = std::nullopt)
{
    QList<ClipboardListItem> rows;
    for (const QString &name : names)
        rows.append(rowOf(name, snippets));
    std::optional<ClipboardEntryDetails> first;
    if (!rows.isEmpty())
        first = detailsOf(rows.first());
    return ClipboardSearchResults::make(query, std::move(rows), std::move(first), std::move(error));
}

inline QStringList numberedRows(int count)
{
    QStringList names;
    for (int index = 0; index < count; ++index)
        names.append(QStringLiteral("r%1").arg(index));
    return names;
}

inline ClipboardActionTarget targetOf(const QString &name)
{
    return {detailsOf(rowOf(name))};
}

// Lets jobs started on the event loop begin (the coordinator's jobs and the searches' fetches).
inline void startJobs()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

inline QCoro::Task<> preparedAlready(CancellationToken)
{
    co_return;
}

inline QCoro::Task<> failingPrepare(CancellationToken)
{
    throw ClipboardStorageError::unavailable();
    co_return;
}

inline QCoro::Task<> waitAtGate(CoroutineGate *gate, CancellationToken)
{
    co_await passGate(gate);
}

// A real clipboard model over an in-memory history whose two searches load through scripted
// loaders; the snippet searches it makes are counted.
struct PanelModel {
    UserDefaults defaults;
    std::shared_ptr<FakeTelemetryBackend> telemetryEvents = std::make_shared<FakeTelemetryBackend>();
    AppTelemetry telemetry{defaults, telemetryEvents};
    TemporaryHistory store;
    ItemActions actions;
    ItemActionHandler &handler = actions.handler;
    ScriptedSearchLoads historyLoads;
    ScriptedSearchLoads snippetLoads;
    CancellationSource lifetime;
    ClipboardModel model;
    ClipboardStateCoordinator *coordinator = model.coordinator();
    QList<QPointer<ClipboardSearchModel>> snippetSearchesMade;
    QList<bool> finishedReveals;

    PanelModel(WorkerPools &pools, const QString &settings, ClipboardModel::PrepareHistory prepare = &preparedAlready)
        : defaults(settings), actions(store.history(), pools, telemetry),
          model({std::move(prepare), {}, [] { return false; }}, store.history(), handler, actions.library,
                actions.session, new ClipboardStateCoordinator,
                new ClipboardSearchModel(ClipboardDataSource::history, historyLoads.resultsLoader(),
                                         historyLoads.detailsLoader(), telemetry, lifetime.token()),
                pools, telemetry, lifetime.token())
    {
        model.setSnippetSearchFactory([this] {
            auto *search = new ClipboardSearchModel(ClipboardDataSource::snippets, snippetLoads.resultsLoader(),
                                                    snippetLoads.detailsLoader(), telemetry, lifetime.token());
            snippetSearchesMade.append(search);
            return search;
        });
        QObject::connect(&model, &ClipboardModel::revealFinished, &model,
                         [this](bool reshow) { finishedReveals.append(reshow); });
        telemetry.start();
        telemetryEvents->events.clear();
    }

    // The history list shows these rows.
    void showHistory(const QStringList &names, const QString &query = {})
    {
        ClipboardSearchModel *history = model.historySearch();
        if (history->queryText() != query)
            history->setQueryText(query);
        else
            history->reload(false);
        startJobs();
        historyLoads.answerResults(historyLoads.resultsCount() - 1, resultsOf(query, names));
        QVERIFY(!history->isQueryInFlight());
    }

    // Switches to the snippet list, which loads these rows.
    void showSnippets(const QStringList &names)
    {
        model.setMode(ClipboardDataSource::snippets);
        startJobs();
        QTRY_COMPARE_WITH_TIMEOUT(snippetLoads.pendingResults(), 1, 30000);
        const int last = snippetLoads.resultsCount() - 1;
        snippetLoads.answerResults(last, resultsOf(snippetLoads.results(last).query, names, true));
        QTRY_COMPARE_WITH_TIMEOUT(model.search(), model.snippetSearch(), 30000);
    }

    // Runs a job that waits at `gate` in `phase`.
    void runJob(ClipboardStateCoordinator::Phase phase, CoroutineGate *gate)
    {
        coordinator->run(phase, std::bind_front(&waitAtGate, gate));
        startJobs();
    }

    // The rows whose details the action pipeline's jobs asked a search for, after the first `from`
    // calls: a copy from a row loads the row's entry first (phase loading).
    static QStringList detailsAsked(const ScriptedSearchLoads &loads, int from)
    {
        QStringList names;
        for (int index = from; index < loads.detailsCount(); ++index)
            names.append(loads.details(index).row ? loads.details(index).row->record().title : QString());
        return names;
    }
};

// The kind of a presentation by its name, an error with its sentence ("error Shown").
inline QString describe(const ClipboardStateCoordinator::Presentation &presentation)
{
    static const char *const kinds[] = {"info",      "sharing",       "exporting", "reveal",
                                        "quickLook", "deleteSnippet", "error",     "none"};
    QString text = QLatin1String(kinds[int(presentation.kind)]);
    if (presentation.kind == ClipboardStateCoordinator::Presentation::Kind::error)
        text += QLatin1Char(' ') + presentation.message();
    return text;
}

} // namespace lumetra::test
