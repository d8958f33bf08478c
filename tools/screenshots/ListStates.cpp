#include "ListStates.h"

#include "ScreenshotFixtures.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/panel/ClipboardListView.h"
#include "app/panel/ClipboardSearchField.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/settings/UserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <thread>

namespace lumetra {

namespace {

using screenshots::drawnIcon;
using screenshots::encoded;
using screenshots::historyOptions;
using screenshots::itemOf;
using screenshots::sampleApps;
using screenshots::sampleID;
using screenshots::saved;
using screenshots::shownUntil;
using screenshots::SteppingClock;

// The rows with their applications' names, as the desktop would give them.
QCoro::Task<ClipboardSearchResults> loadNamed(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                              ClipboardDataSource source, QString query, CancellationToken token)
{
    const ClipboardResultsLoader load = loadResultsClosure(source, history, pool);
    ClipboardSearchResults results = co_await load(query, token);
    QList<ClipboardListItem> rows = results.items.toList();
    for (ClipboardListItem &row : rows) {
        if (const std::optional<QString> &id = row.record().context.sourceAppBundleID)
            if (const auto found = sampleApps().constFind(*id); found != sampleApps().constEnd())
                row.sourceApp = SourceApp{*id, found->first};
    }
    results.items = ClipboardListRows(rows);
    co_return results;
}

QCoro::Task<ClipboardSearchResults> answerWith(std::optional<QString> error, QString query, CancellationToken)
{
    co_return ClipboardSearchResults::make(query, {}, std::nullopt, error);
}

QCoro::Task<std::optional<ClipboardEntryDetails>> noDetails(ClipboardListItem, QString, CancellationToken)
{
    co_return std::nullopt;
}

} // namespace

struct ListStates::Store {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    WorkerPools &pools;
    AppTelemetry &telemetry;
    std::shared_ptr<ClipboardHistory> history;
    CancellationSource lifetime;
    SourceAppIcons icons;

    Store(WorkerPools &workers, AppTelemetry &appTelemetry)
        : pools(workers), telemetry(appTelemetry), icons(workers, lifetime.token(), &drawnIcon)
    {
        ClipboardHistory::Options options = historyOptions(folder);
        options.authenticateItem = [](std::stop_token) {};
        options.clock = std::make_shared<SteppingClock>();
        history =
            ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory, options);
        const QString report = folder.filePath(QStringLiteral("Quarterly report.pdf"));
        // The store refuses the GUI thread. Oldest first.
        std::thread filler([history = history, report] {
            history->prepare(std::chrono::nanoseconds::zero());
            const QString editor = QStringLiteral("org.gnome.TextEditor");
            const QString browser = QStringLiteral("firefox-esr");
            const QString files = QStringLiteral("org.gnome.Nautilus");
            int added = 0;
            const auto add = [&](const QList<ClipboardItem> &items, std::optional<QString> app, bool secure = false) {
                history->addHistoryEntry(sampleID(++added), items, app, secure);
            };
            QImage picture(32, 20, QImage::Format_RGB32);
            picture.fill(QColor(0x3d, 0x7e, 0xc9));
            const QByteArray png = encoded(picture);
            add({ClipboardItem::fromText(QStringLiteral("Meeting moved to Thursday, 10:30 in room B"))}, editor);
            add({itemOf(QStringLiteral("public.png"), png)}, std::nullopt);
            add({itemOf(QStringLiteral("com.adobe.pdf"), QByteArray("%PDF-1.4\n%%EOF\n"))}, std::nullopt);
            add({itemOf(QStringLiteral("public.file-url"), QUrl::fromLocalFile(report).toEncoded())}, files);
            add({itemOf(QStringLiteral("public.rtf"),
                        QByteArray("{\\rtf1\\ansi{\\b Release notes} for the spring update}"))},
                editor);
            add({ClipboardItem::fromText(QStringLiteral("correct horse battery staple"))}, std::nullopt, true);
            add({itemOf(QStringLiteral("public.url"), QByteArray("https://www.debian.org/releases/bookworm/"))},
                browser);
            add({ClipboardItem::fromText(QStringLiteral("Thanks for the quick reply! I'll send the draft tomorrow."))},
                editor);
            add({ClipboardItem::fromText(QStringLiteral("ssh deploy@build-01.example.net")),
                 ClipboardItem::fromText(QStringLiteral("cd /srv/releases"))},
                std::nullopt);
            history->saveSnippet(std::nullopt, QStringLiteral("Reply: thanks"),
                                 {ClipboardItem::fromText(QStringLiteral("Thanks, received with gratitude!\nAlex"))},
                                 std::nullopt, false, {});
            history->saveSnippet(std::nullopt, QStringLiteral("Release checklist"),
                                 {ClipboardItem::fromText(QStringLiteral("1. Tag\n2. Build\n3. Publish"))},
                                 std::nullopt, false, {});
        });
        filler.join();
    }

    std::unique_ptr<ClipboardSearchModel> search(ClipboardDataSource source)
    {
        return std::make_unique<ClipboardSearchModel>(source, std::bind_front(loadNamed, history, &pools.data, source),
                                                      loadDetailsClosure(history, &pools.data), telemetry);
    }
    std::unique_ptr<ClipboardSearchModel> answering(ClipboardDataSource source, std::optional<QString> error)
    {
        return std::make_unique<ClipboardSearchModel>(source, std::bind_front(answerWith, error), noDetails, telemetry);
    }
};

namespace {

// The left column of the panel: the field over the list.
class Column : public QWidget {
public:
    Column(ClipboardSearchModel *search, ClipboardDataSource source, SourceAppIcons &icons,
           const CancellationToken &lifetime)
    {
        setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 14, 0, 0);
        layout->setSpacing(8);
        field = new ClipboardSearchField(this);
        if (source == ClipboardDataSource::history)
            field->setPlaceholder(QStringLiteral("Search history and snippets…"), QStringLiteral("magnifyingglass"));
        else
            field->setPlaceholder(QStringLiteral("Search snippets…"), QStringLiteral("text.quote"));
        field->setModel(search);
        field->setContentsMargins(16, 0, 16, 0);
        layout->addWidget(field);
        list = new ClipboardListView(this);
        list->setShortcutHint([this](int index) -> std::optional<QString> {
            if (!commandOnly || index >= 9)
                return std::nullopt;
            return QStringLiteral("Ctrl+%1").arg(index + 1);
        });
        list->setIcons(&icons, lifetime);
        list->setSearch(search);
        layout->addWidget(list, 1);
        resize(360, 460);
    }
    ClipboardSearchField *field;
    ClipboardListView *list;
    bool commandOnly = false;
};

} // namespace

ListStates::ListStates(WorkerPools &pools, AppTelemetry &telemetry) : m_store(std::make_unique<Store>(pools, telemetry))
{}

ListStates::~ListStates() = default;

bool ListStates::captureAll(const QDir &output, const QString &paletteName)
{
    Store &store = *m_store;
    const auto file = [&](const char *state) {
        return output.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(state), paletteName));
    };
    bool allSaved = true;
    const auto shoot = [&](ClipboardSearchModel *search, ClipboardDataSource source, const char *state,
                           const std::function<void(Column &)> &prepare, const std::function<bool()> &ready) {
        Column column(search, source, store.icons, store.lifetime.token());
        if (prepare)
            prepare(column);
        const bool ok = shownUntil(&column, ready) && saved(&column, file(state));
        if (!ok)
            std::printf("FAILED %s: never ready\n", state);
        allSaved &= ok;
    };
    // Settled, with the applications' icons in the cache (the list asks for them at its first paint).
    const auto settled = [&store](ClipboardSearchModel *search) {
        return [search, &store] {
            if (search->isQueryInFlight() || search->isLoadingSelection())
                return false;
            for (const ClipboardListItem &row : search->items())
                if (row.sourceApp && !store.icons.cached(row.sourceApp->bundleID))
                    return false;
            return true;
        };
    };

    {
        std::unique_ptr<ClipboardSearchModel> history = store.search(ClipboardDataSource::history);
        history->reload(false);
        shoot(history.get(), ClipboardDataSource::history, "clipboard-list-mixed", {}, settled(history.get()));
        shoot(
            history.get(), ClipboardDataSource::history, "clipboard-list-shortcuts",
            [](Column &column) {
                column.commandOnly = true;
                column.list->setCommandOnlyPressed(true);
            },
            settled(history.get()));
        history->setQueryText(QStringLiteral("re"));
        history->moveSelection(1);
        shoot(history.get(), ClipboardDataSource::history, "clipboard-list-search", {}, settled(history.get()));
        history->setQueryText(QStringLiteral("Thanks"));
        shoot(
            history.get(), ClipboardDataSource::history, "clipboard-search-hint",
            [](Column &column) {
                column.list->hide();
                column.resize(360, 60);
            },
            [search = history.get()] { return !search->isQueryInFlight() && !search->completionHint().isEmpty(); });
    }
    {
        std::unique_ptr<ClipboardSearchModel> empty = store.answering(ClipboardDataSource::history, std::nullopt);
        empty->reload(false);
        shoot(empty.get(), ClipboardDataSource::history, "clipboard-list-empty-history", {}, settled(empty.get()));
        std::unique_ptr<ClipboardSearchModel> snippets = store.answering(ClipboardDataSource::snippets, std::nullopt);
        snippets->reload(false);
        shoot(snippets.get(), ClipboardDataSource::snippets, "clipboard-list-empty-snippets", {},
              settled(snippets.get()));
        empty->setQueryText(QStringLiteral("invoice"));
        shoot(empty.get(), ClipboardDataSource::history, "clipboard-list-no-results", {}, settled(empty.get()));
        std::unique_ptr<ClipboardSearchModel> failing = store.answering(
            ClipboardDataSource::history,
            QStringLiteral("Lumetra couldn’t open your clipboard history. Your saved data has been preserved."));
        failing->reload(false);
        shoot(failing.get(), ClipboardDataSource::history, "clipboard-list-error", {}, settled(failing.get()));
    }
    return allSaved;
}

} // namespace lumetra
