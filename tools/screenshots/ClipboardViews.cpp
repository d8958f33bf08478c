/*
 * Renders the clipboard panel in its storage, preview, dialog, search and empty states and saves a
 * picture of each. A `Store` holds an in-memory history, filled with samples or left empty; a
 * `Panel` builds a model and a window over it. `captureClipboardViews` puts a panel into a state,
 * and its `shoot` helper shows the window, waits for readiness and saves it. Loading is
 * asynchronous, so readiness is polled from the models and the preview widgets while events are
 * processed. A store must outlive the panels over it.
 */
#include "ClipboardViews.h"

#include "ScreenshotFixtures.h"
#include "app/access/ItemActionHandler.h"
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/detail/ClipboardDetailFooter.h"
#include "app/detail/ClipboardDetailView.h"
#include "app/detail/ClipboardNativePreviewView.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/panel/ClipboardPanelLayout.h"
#include "app/panel/ClipboardPanelWindow.h"
#include "app/panel/ClipboardView.h"
#include "app/tasks/Job.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Clock.h"
#include "platform/support/OneShotTimer.h"
#include "support/ItemActions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace lumetra {

namespace {

using screenshots::drawnIcon;
using screenshots::drawnPdf;
using screenshots::encoded;
using screenshots::historyOptions;
using screenshots::itemOf;
using screenshots::sampleApps;
using screenshots::saved;
using screenshots::shownUntil;
using screenshots::SteppingClock;

QByteArray pngBytes()
{
    QImage picture(480, 300, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0x6f, 0xa8, 0xdc));
    sky.setColorAt(1, QColor(0xf6, 0xd3, 0x65));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(0x3b, 0x6e, 0x3b));
    painter.setPen(Qt::NoPen);
    // Both ellipses are centred below the picture, so only their tops show as hills: this one
    // starts at 360 - 150 = 210 of 300 rows.
    painter.drawEllipse(QPointF(120, 360), 260, 150);
    painter.drawEllipse(QPointF(400, 380), 240, 150);
    // The painter has to finish before the image is read for encoding.
    painter.end();
    return encoded(picture);
}

QByteArray pdfBytes()
{
    return drawnPdf(1, [](QPainter &painter, int) {
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
        painter.drawText(QPoint(60, 90), QStringLiteral("Quarterly report"));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        // The last of the 20 baselines is at 140 + 19 * 22 = 558.
        for (int line = 0; line < 20; ++line)
            painter.drawText(QPoint(60, 140 + line * 22), QStringLiteral("Line %1 of the summary.").arg(line + 1));
    });
}

// Sixty numbered sentences, long enough to wrap and scroll. The long-text picture finds this entry
// by its opening words, so the two must be changed together.
QString longText()
{
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines.append(QStringLiteral("%1. The quick brown fox jumps over the lazy dog, then naps beside the "
                                    "river until the evening train whistles past the old mill.")
                         .arg(i));
    return lines.join(QLatin1Char('\n'));
}

// Stands in for opening the store. `fails` is bound when the panel is built and decides between an
// available and an unavailable storage.
QCoro::Task<> prepareStore(bool fails, CancellationToken)
{
    // Thrown inside a coroutine, the error reaches whoever awaits the task, not the code that
    // starts it.
    if (fails)
        throw ClipboardStorageError::inUse();
    co_return;
}

// A reset that does nothing, so even a completed recovery would leave the sample store alone.
QCoro::Task<> noReset(QUrl, CancellationToken)
{
    co_return;
}

// A folder choice that never ends: the recovery stays on "Saving copy and resetting…".
QCoro::Task<std::optional<QUrl>> neverChosen(QTimer *never)
{
    // The timer passed in is never started, so this wait does not end by a timeout. The return
    // below only gives the coroutine its result type.
    co_await qCoro(never, &QTimer::timeout);
    co_return std::nullopt;
}

// A free function for `startJob`, which is given the model and the token separately. The coroutine
// keeps its own copy of the pointer, so the model must live as long as the job.
QCoro::Task<> saveCopyAndReset(ClipboardModel *model, CancellationToken token)
{
    co_await model->saveCopyAndReset(token);
}

QCoro::Task<> openStorage(ClipboardModel *model, CancellationToken token)
{
    co_await model->openStorage(std::chrono::nanoseconds::zero(), token);
}

// The rows with their applications' names, as the desktop would give them.
QCoro::Task<ClipboardSearchResults> loadNamed(ClipboardResultsLoader load, QString query, CancellationToken token)
{
    // `load`, `query` and `token` are taken by value, because they must survive this suspension.
    ClipboardSearchResults results = co_await load(query, token);
    // The rows are copied out, changed and wrapped anew. Rows without an application identifier,
    // or with one that is not among the samples, pass through unchanged.
    QList<ClipboardListItem> rows = results.items.toList();
    for (ClipboardListItem &row : rows) {
        if (const std::optional<QString> &id = row.record().context.sourceAppBundleID)
            if (const auto found = sampleApps().constFind(*id); found != sampleApps().constEnd())
                row.sourceApp = SourceApp{*id, found->first};
    }
    results.items = ClipboardListRows(rows);
    co_return results;
}

// The members depend on their order: the defaults file lies in `folder`, and `history` is
// destroyed before either of them.
struct Store {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    std::shared_ptr<ClipboardHistory> history;
    std::optional<SnippetRecord> snippet;

    explicit Store(bool seeded)
    {
        ClipboardHistory::Options options = historyOptions(folder);
        // Returns at once without throwing, so no authentication prompt can appear during a run.
        options.authenticateItem = [](std::stop_token) {};
        options.clock = std::make_shared<SteppingClock>();
        history =
            ClipboardHistory::create(std::make_shared<SystemClipboard>(defaults), ClipboardStorage::inMemory, options);
        // The store refuses the GUI thread. Oldest first.
        std::thread filler([this, history = history, seeded] {
            // The store has to be prepared before anything is added. An unseeded one is prepared
            // too and then left empty.
            history->prepare(std::chrono::nanoseconds::zero());
            if (!seeded)
                return;
            const QString editor = QStringLiteral("org.gnome.TextEditor");
            const QString browser = QStringLiteral("firefox-esr");
            const QString files = QStringLiteral("org.gnome.Nautilus");
            // Incremented before use, so the eight entries get the sample IDs of 1 to 8, the same
            // on every run.
            int added = 0;
            const auto add = [&](const QList<ClipboardItem> &items, std::optional<QString> app, bool secure = false) {
                history->addHistoryEntry(screenshots::sampleID(++added), items, app, secure);
            };
            add({ClipboardItem::fromText(longText())}, editor);
            add({itemOf(QStringLiteral("public.png"), pngBytes())}, browser);
            add({itemOf(QStringLiteral("com.adobe.pdf"), pdfBytes())}, files);
            add({itemOf(QStringLiteral("public.rtf"),
                        QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs28{\\b Release notes} for the "
                                   "spring update\\par\\fs24 {\\i Faster} search, a {\\ul clearer} panel and fewer "
                                   "surprises.\\par}"))},
                editor);
            // The one entry added as secure, which is how the locked picture finds it. It has no
            // application, so its row needs no icon.
            add({ClipboardItem::fromText(QStringLiteral("correct horse battery staple"))}, std::nullopt, true);
            add({itemOf(QStringLiteral("public.url"), QByteArray("https://www.debian.org/releases/bookworm/"))},
                browser);
            // One entry made of two items, unlike the others.
            add({ClipboardItem::fromText(QStringLiteral("ssh deploy@build-01.example.net")),
                 ClipboardItem::fromText(QStringLiteral("cd /srv/releases"))},
                std::nullopt);
            add({ClipboardItem::fromText(
                    QStringLiteral("Thanks for the quick reply! I'll send the draft tomorrow morning.\n\nAlex"))},
                editor);
            // The record is kept because the deletion dialog is later opened for this very
            // snippet.
            snippet = history->saveSnippet(
                std::nullopt, QStringLiteral("Reply: thanks"),
                {ClipboardItem::fromText(QStringLiteral("Thanks, received with gratitude!\nAlex"))}, std::nullopt,
                false, {});
            history->saveSnippet(std::nullopt, QStringLiteral("Release checklist"),
                                 {ClipboardItem::fromText(QStringLiteral("1. Tag\n2. Build\n3. Publish"))},
                                 std::nullopt, false, {});
        });
        // Joining here makes the constructor wait for the samples, so `snippet` can be read
        // afterwards without a lock.
        filler.join();
    }
};

// A model over a store, and the panel window with the clipboard view on it.
struct Panel {
    // Declared first and so destroyed last: the model uses the library, the session and the
    // handler in here.
    std::unique_ptr<test::ItemActions> actions;
    CancellationSource lifetime;
    std::unique_ptr<ClipboardModel> model;
    ClipboardPanelWindow *window = nullptr;
    ClipboardView *view = nullptr;

    Panel(const Store &store, bool fails, WorkerPools &pools, AppTelemetry &telemetry, SourceAppIcons *icons)
    {
        actions = std::make_unique<test::ItemActions>(store.history, pools, telemetry);
        // The loader is built in layers: the innermost reads the history on the data pool, the
        // next one involves the snippet library, and `loadNamed` receives the result as its `load`
        // argument and adds the application names.
        auto *search = new ClipboardSearchModel(
            ClipboardDataSource::history,
            std::bind_front(&loadNamed, loadResultsAfterLibraryClosure(&actions->library,
                                                                       loadResultsClosure(ClipboardDataSource::history,
                                                                                          store.history, &pools.data))),
            loadDetailsClosure(store.history, &pools.data), telemetry, lifetime.token());
        ClipboardModel::Storage storage{std::bind_front(&prepareStore, fails), &noReset, [] { return false; }};
        model = std::make_unique<ClipboardModel>(std::move(storage), store.history, actions->handler, actions->library,
                                                 actions->session, new ClipboardStateCoordinator, search, pools,
                                                 telemetry, lifetime.token());
        // Filled by position, so the values must follow the order in which the struct declares its
        // members.
        ClipboardView::Services services{
            ClipboardDetailServices::over(ClipboardOutputPreparation(store.history->configuration()), pools.data,
                                          lifetime.token(), icons),
            icons,
            lifetime.token(),
            &pools,
            &telemetry,
            {},
            &actions->session};
        view = new ClipboardView(model.get(), services, {});
        window = new ClipboardPanelWindow(view);
        // A fixed size gives all states pictures of the same dimensions.
        window->setFixedSize(ClipboardPanelLayout::defaultSize().toSize());
    }

    ~Panel()
    {
        // The window goes first, while the model its view shows still exists. The token is then
        // cancelled, so that running jobs are told to stop before the members are destroyed.
        // `view` was handed to the window and is not deleted here.
        delete window;
        lifetime.cancel();
    }

    void open()
    {
        // The job needs the event loop, so this method processes events until storage has left
        // `preparing` and the first query is done, for at most 20 seconds. It reports nothing when
        // time runs out.
        startJob(lifetime.token(), &openStorage, model.get());
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() &&
               (model->storageLifecycle().kind == ClipboardModel::StorageLifecycle::Kind::preparing ||
                model->search()->isQueryInFlight()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Selects the first row whose record fits.
    bool select(const char *what, const std::function<bool(const ClipboardRecord &)> &fits)
    {
        // The first match in list order wins. Without a match the selection stays as it was, and
        // the caller records the failure but still takes its picture.
        for (const ClipboardListItem &row : model->search()->items()) {
            if (fits(row.record())) {
                model->search()->select(row.record());
                return true;
            }
        }
        std::printf("FAILED: no row for %s\n", what);
        return false;
    }
};

// The previews in `root` have their content.
bool settled(QWidget *root)
{
    // The footer's kind and size are the ones worked out from the content.
    for (const ClipboardDetailFooter *footer : root->findChildren<ClipboardDetailFooter *>()) {
        // Hidden widgets are skipped here and below, since a preview that is not on show may never
        // finish loading.
        if (footer->isVisible() && footer->isComputingMetadata())
            return false;
    }
    for (const ClipboardNativePreviewView *native : root->findChildren<ClipboardNativePreviewView *>()) {
        if (!native->isVisible())
            continue;
        if (native->currentState().kind == ClipboardNativePreviewView::State::Kind::loading)
            return false;
        // Images decoded and PDF pages rendered at the size the view ended at.
        if (!native->quickLook()->isSettled())
            return false;
    }
    for (const ClipboardTextPreview *text : root->findChildren<ClipboardTextPreview *>()) {
        // The sample texts all have content, so an empty document means that the text has not
        // arrived yet.
        if (text->isVisible() && text->textView()->document()->isEmpty())
            return false;
    }
    // A window without visible previews also ends up here, which lets the empty panel count as
    // settled.
    return true;
}

// All waiting for a widget to be shown goes through here, so the pictures share one set of limits.
bool showUntil(QWidget *widget, const std::function<bool()> &ready)
{
    return shownUntil(widget, ready, 15000, 20, 10);
}

} // namespace

bool captureClipboardViews(WorkerPools &pools, AppTelemetry &telemetry, const QDir &output, const QString &paletteName)
{
    // For the state "clipboard-view-ready" and a palette named "dark" the file is
    // "clipboard-view-ready-dark.png".
    const auto file = [&](const char *state) {
        return output.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(state), paletteName));
    };
    CancellationSource iconLifetime;
    // One icon cache serves all the panels, and is declared before them because they keep a
    // pointer to it. Icons loaded for one panel are there for the next.
    SourceAppIcons icons(pools, iconLifetime.token(), &drawnIcon);
    bool allSaved = true;
    const auto shoot = [&](Panel &panel, const char *state, const std::function<bool()> &ready) {
        // Nothing is saved unless the state became ready. The window is hidden afterwards either
        // way, so a dialog that needs it behind must have it shown again.
        const bool ok = showUntil(panel.window, ready) && saved(panel.window, file(state));
        if (!ok)
            std::printf("FAILED %s: never ready\n", state);
        allSaved &= ok;
        panel.window->hide();
    };
    // Also waits for the rows' application icons, which load once a row is first drawn.
    const auto settledPanel = [&icons](Panel &panel) {
        // Holds the panel by reference, so the returned function must not be kept longer than the
        // panel.
        return [&panel, &icons] {
            const ClipboardSearchModel *search = panel.model->search();
            // Rows without an application have no icon to wait for. For an empty list the test is
            // true at once.
            const bool iconsLoaded = std::ranges::all_of(search->items(), [&icons](const ClipboardListItem &row) {
                return !row.sourceApp || icons.cached(row.sourceApp->bundleID).has_value();
            });
            return !search->isQueryInFlight() && !search->isLoadingSelection() && iconsLoaded && settled(panel.window);
        };
    };

    // Shared by the next three panels. Each builds its own model over it, so selections and
    // dialogs do not pass from one to another.
    const Store seeded(true);
    {
        // `open` is not called here: the picture shows the state a model has before its storage is
        // opened.
        Panel opening(seeded, false, pools, telemetry, &icons);
        shoot(opening, "clipboard-view-opening", {});
    }
    {
        // With `fails` set, preparing throws the "in use" error, and `open` returns once the model
        // has left `preparing`.
        Panel unavailable(seeded, true, pools, telemetry, &icons);
        unavailable.open();
        shoot(unavailable, "clipboard-view-unavailable", {});
        // The confirmation, as a sheet over the panel.
        showUntil(unavailable.window, {});
        unavailable.model->setResetConfirmation(true);
        // Null if the view made no dialog, which counts as a failed picture rather than a crash.
        QMessageBox *box = unavailable.view->resetConfirmation();
        allSaved &= box && showUntil(box, {}) && saved(box, file("clipboard-view-confirm-reset"));
        // Withdrawn before the recovery starts, so that the dialog is not part of the next
        // picture.
        unavailable.model->setResetConfirmation(false);
        QTimer never;
        unavailable.model->setChooseStorageCopyDirectory(std::bind_front(&neverChosen, &never));
        startJob(unavailable.lifetime.token(), &saveCopyAndReset, unavailable.model.get());
        shoot(unavailable, "clipboard-view-resetting", [&] {
            // The directory choice never completes, so the model stays in this recovery step for
            // as long as the picture takes.
            return unavailable.model->storageLifecycle().recovery == ClipboardModel::Recovery::choosingDirectory;
        });
    }
    {
        // One panel goes through the remaining seeded states in turn, so their order matters: the
        // selections need the unfiltered history, which the query and the change of mode below
        // replace.
        Panel ready(seeded, false, pools, telemetry, &icons);
        ready.open();
        // Captures only the pointer, which is enough for the string literals passed to it.
        const auto titled = [](const char *start) {
            return [start](const ClipboardRecord &record) { return record.title.startsWith(QLatin1String(start)); };
        };
        const auto ofKind = [](ClipboardPreviewKind kind) {
            return [kind](const ClipboardRecord &record) { return record.previewKind == kind; };
        };
        allSaved &= ready.select("a text", titled("Thanks for the quick reply"));
        shoot(ready, "clipboard-view-ready", settledPanel(ready));
        allSaved &= ready.select("a secure item", [](const ClipboardRecord &record) { return record.isSecure; });
        shoot(ready, "clipboard-view-locked", settledPanel(ready));
        allSaved &= ready.select("an image", ofKind(ClipboardPreviewKind::png));
        shoot(ready, "clipboard-view-image", settledPanel(ready));
        allSaved &= ready.select("a PDF", ofKind(ClipboardPreviewKind::pdf));
        shoot(ready, "clipboard-view-pdf", settledPanel(ready));
        allSaved &= ready.select("rich text", ofKind(ClipboardPreviewKind::rtf));
        shoot(ready, "clipboard-view-rich-text", settledPanel(ready));
        allSaved &= ready.select("a long text", titled("1. The quick brown fox"));
        shoot(ready, "clipboard-view-long-text", settledPanel(ready));

        // The snippet deletion's confirmation, as a sheet over the panel.
        showUntil(ready.window, {});
        // The dialog is opened through the coordinator, as a presentation. The snippet is there to
        // dereference because this store was seeded.
        ready.model->coordinator()->setPresentation(
            ClipboardStateCoordinator::Presentation::deleteSnippet(*seeded.snippet));
        QMessageBox *box = ready.view->deleteConfirmation();
        allSaved &= box && showUntil(box, {}) && saved(box, file("clipboard-view-confirm-delete-snippet"));
        // Closes the dialog without confirming, so the snippet is still stored for the snippets
        // picture.
        ready.model->coordinator()->setPresentation(ClipboardStateCoordinator::Presentation::none());
        ready.window->hide();

        // The query is not cleared here before the change to snippets. Both sample snippets have
        // titles beginning with "Re".
        ready.model->search()->setQueryText(QStringLiteral("re"));
        shoot(ready, "clipboard-view-search", settledPanel(ready));

        ready.model->setMode(ClipboardDataSource::snippets);
        QDeadlineTimer deadline(15000);
        // The search model may take up the new source later than `setMode` returns. Without this
        // wait, the history rows still on show could pass the settled test and be saved as the
        // snippets picture.
        while (ready.model->search()->source() != ClipboardDataSource::snippets && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        shoot(ready, "clipboard-view-snippets", settledPanel(ready));
    }
    {
        // A store of its own, declared before the panel so that it is destroyed after it.
        const Store empty(false);
        Panel panel(empty, false, pools, telemetry, &icons);
        panel.open();
        shoot(panel, "clipboard-view-empty", settledPanel(panel));
    }
    return allSaved;
}

} // namespace lumetra
