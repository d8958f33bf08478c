// What each item action does once the pipeline let it through: the editor requests, Type Text,
// copies, the presentations (info, share, Reveal and Quick Look, Save to File), deletion,
// conversion, protection, the file locations and Open. Each operation runs inside the pipeline's
// job on the GUI thread, leaves it only for blocking work on the pools, tests the job's token after
// every wait that precedes a visible effect, and reports a failure by throwing.
#include "app/clipboard/ClipboardActionPipeline.h"

#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardExport.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardSharePicker.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"

#include <QMenu>
#include <QPointer>

namespace lumetra {

namespace {

using Phase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;
using PreparedFile = std::shared_ptr<ClipboardPreparedFile>;

// Takes its arguments by value, so the coroutine frame keeps its own copies while it is suspended.
// The pool is a pointer so that performFileLocationAction can bind it in advance.
QCoro::Task<> showThroughDesktop(WorkerPool *pool, QList<QUrl> files, CancellationToken token)
{
    // A named object for the reason given in HistoryMaintenance::run: GCC 12 destroys a lambda
    // temporary inside a co_await expression twice.
    const auto show = [files](std::stop_token stop) { XdgDesktopHandoff().showInFileManager(files, stop); };
    co_await runBlocking(*pool, token, show);
}

// Opens through the desktop's opener, which refuses programs and launchers first.
QCoro::Task<> openThroughDesktop(WorkerPool *pool, QUrl url, CancellationToken token)
{
    const auto open = [url](std::stop_token stop) { XdgDesktopHandoff().open(url, stop); };
    co_await runBlocking(*pool, token, open);
}

// Scoped access to a file the operation hands on; stopped on every way out.
class FileAccess {
public:
    FileAccess() = default;
    // A copy would release the same paths a second time, so copying is ruled out.
    FileAccess(const FileAccess &) = delete;
    FileAccess &operator=(const FileAccess &) = delete;
    ~FileAccess() { stop(); }

    void start(const QUrl &url)
    {
        // Only paths whose access was really granted are remembered, which pairs each
        // stopAccessing with a successful start.
        if (url.isLocalFile() && Bookmark::startAccessing(url.toLocalFile()))
            m_paths.append(url.toLocalFile());
    }
    void stop()
    {
        // The list is emptied before the paths are released, so a repeated stop finds nothing left
        // to release.
        for (const QString &path : std::exchange(m_paths, {}))
            Bookmark::stopAccessing(path);
    }

private:
    QStringList m_paths;
};

} // namespace

// Routes a request to its operation and awaits it, so an exception thrown there leaves through
// this task too. The request and item are held by value in the coroutine frame, and the item is
// moved on to the one operation that runs.
QCoro::Task<> ClipboardActionPipeline::dispatchAuthorizedAction(ActionRequest request,
                                                                ItemActionHandler::AuthorizedItem item,
                                                                CancellationToken token)
{
    // Becomes null when the model is destroyed, which can happen while a co_await is suspended. It
    // is therefore tested after the wait, before anything is emitted through the model.
    const QPointer<ClipboardModel> self(&m_model);
    switch (request.action) {
    case ClipboardItemAction::typeText: {
        QCoro::Task<> typing = typeItem(std::move(item), request.typingTarget, token);
        co_await typing;
        co_return;
    }
    case ClipboardItemAction::copy: {
        QCoro::Task<> copying = m_itemActions.copy(std::move(item), request.copiedItems, token);
        co_await copying;
        // A copy that was cancelled, or that threw, does not dismiss the panel.
        if (!self || token.isCancelled())
            co_return;
        Q_EMIT m_model.dismissRequested();
        co_return;
    }
    case ClipboardItemAction::info:
    case ClipboardItemAction::share:
    case ClipboardItemAction::reveal:
    case ClipboardItemAction::saveToFile: {
        QCoro::Task<> presenting = prepareItemPresentation(request.action, std::move(item), token);
        co_await presenting;
        co_return;
    }
    // The snippet is deleted only for confirmDeleteSnippet; plain deleteSnippet ends in the group
    // below that does nothing.
    case ClipboardItemAction::confirmDeleteSnippet:
    case ClipboardItemAction::delete_: {
        QCoro::Task<> deleting = deleteItem(request.action, std::move(item), token);
        co_await deleting;
        co_return;
    }
    case ClipboardItemAction::toggleProtection: {
        QCoro::Task<> protecting = toggleProtection(std::move(item), request.source, token);
        co_await protecting;
        co_return;
    }
    case ClipboardItemAction::convertToPlainText:
    case ClipboardItemAction::revertToRichText: {
        QCoro::Task<> converting = convertItem(request.action, std::move(item), request.source, token);
        co_await converting;
        co_return;
    }
    case ClipboardItemAction::copyPath:
    case ClipboardItemAction::showInFinder: {
        QCoro::Task<> locating = performFileLocationAction(request.action, std::move(item), token);
        co_await locating;
        co_return;
    }
    case ClipboardItemAction::openURL: {
        QCoro::Task<> opening = openItemURL(std::move(item), request.itemIndex, token);
        co_await opening;
        co_return;
    }
    case ClipboardItemAction::unlock:
        // Authorization unlocked the item.
    case ClipboardItemAction::lock:
    // These have no work left at this point; the edit, duplicate and save-as-snippet requests are
    // answered by requestEditor. With each action named and no default, the compiler can warn when
    // a new one is added without a case.
    case ClipboardItemAction::newSnippet:
    case ClipboardItemAction::editContent:
    case ClipboardItemAction::duplicateSnippet:
    case ClipboardItemAction::saveAsSnippet:
    case ClipboardItemAction::deleteSnippet:
        co_return;
    }
}

// Translates an editing action into a destination for the model's editor. It runs straight through
// without waiting, so it needs neither a token nor a guard on the model.
void ClipboardActionPipeline::requestEditor(ClipboardItemAction action, const ClipboardEntryDetails &details)
{
    // Absent when the details belong to a history entry, which is how the cases below tell the two
    // kinds apart.
    const std::optional<SnippetRecord> snippet = details.snippetRecord();
    switch (action) {
    case ClipboardItemAction::editContent:
        if (snippet) {
            // A locked secure snippet opens without its content focused: the editor shows the lock.
            const bool locked =
                snippet->record.isSecure && !m_unlockSession.isUnlocked(snippet->id(), ClipboardDataSource::snippets);
            m_model.requestEditor(ClipboardEditorDestination::snippetOf(
                snippet->id(), locked ? std::nullopt : std::optional(ClipboardEditorField::content)));
        } else {
            // A history entry is handed over with its details, whereas a snippet is passed by its
            // id alone.
            m_model.requestEditor(ClipboardEditorDestination::history(details));
        }
        return;
    case ClipboardItemAction::duplicateSnippet:
        // Duplicating applies to snippets only; for a history entry the request is dropped.
        if (snippet)
            m_model.requestEditor(ClipboardEditorDestination::duplicateSnippet(snippet->id()));
        return;
    case ClipboardItemAction::saveAsSnippet:
        m_model.requestEditor(ClipboardEditorDestination::fromClipboard(details));
        return;
    default:
        return;
    }
}

// Prepares the text on the data pool, then returns to the GUI thread to request the typing.
QCoro::Task<> ClipboardActionPipeline::typeItem(ItemActionHandler::AuthorizedItem item,
                                                std::optional<RunningApp> target, CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    const ClipboardOutputPreparation preparation(m_history->configuration());
    const ClipboardEntryDetails details = item.detail;
    // Captures copies of the preparation and the details, so the worker thread reads nothing
    // through the pipeline or the model.
    const auto prepare = [preparation, details](std::stop_token stop) { return preparation.typingText(details, stop); };
    const std::optional<QString> text = co_await runBlocking(m_pools.data, token, prepare);
    if (!self || token.isCancelled())
        co_return;
    // Content that cannot be typed does nothing.
    if (!text || text->isEmpty())
        co_return;
    // Nothing is typed here: the text goes out with the signal, along with the target application,
    // which may be absent.
    Q_EMIT m_model.typeTextRequested(*text, target);
}

// Prepares what the coordinator is to show and sets it as the presentation. Info and export are
// set without a wait; share and reveal first load content on the data pool and so test the model
// and the token again.
QCoro::Task<> ClipboardActionPipeline::prepareItemPresentation(ClipboardItemAction action,
                                                               ItemActionHandler::AuthorizedItem item,
                                                               CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    switch (action) {
    case ClipboardItemAction::info:
        // The reloaded record without content: a secure entry is never unlocked for it.
        if (!token.isCancelled())
            m_model.coordinator()->setPresentation(Presentation::info(item.detail));
        co_return;
    case ClipboardItemAction::share: {
        // The flag travels with the shared items, so the presentation knows that they came from a
        // secure entry.
        const bool secure = item.detail.isSecure();
        QCoro::Task<QList<ClipboardShareItem>> sharing =
            ClipboardSharePicker::shareItems(item.detail, m_history, m_pools.data, token);
        QList<ClipboardShareItem> items = co_await sharing;
        if (!self || token.isCancelled())
            co_return;
        m_model.coordinator()->setPresentation(Presentation::sharing(ClipboardSharing{std::move(items), secure}));
        co_return;
    }
    case ClipboardItemAction::reveal: {
        QCoro::Task<> revealing = revealItem(item.detail, token);
        co_await revealing;
        // An exception from revealItem skips this, so a failed reveal is not counted as use.
        if (self && !token.isCancelled())
            m_telemetry.record(TelemetryEvent::featureUsed(TelemetryEvent::Feature::reveal));
        co_return;
    }
    case ClipboardItemAction::saveToFile: {
        // Only image, PDF and HTML bytes can be saved.
        std::optional<ClipboardExport> file = ClipboardExport::make(item.detail.preview.primaryItem());
        if (!file || token.isCancelled())
            co_return;
        // Only the start is recorded, because this step opens the export presentation and does not
        // learn its outcome.
        m_telemetry.record(
            TelemetryEvent::operation(TelemetryEvent::Operation::export_, TelemetryEvent::Outcome::started));
        m_model.coordinator()->setPresentation(Presentation::exporting(std::move(*file)));
        co_return;
    }
    default:
        co_return;
    }
}

// Works in two stages: it asks for the entry as text, and only when there is none does it prepare
// a file for Quick Look. Each stage has its own wait on the data pool and its own test afterwards.
QCoro::Task<> ClipboardActionPipeline::revealItem(ClipboardEntryDetails details, CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    if (details.items.isEmpty())
        co_return;
    const ClipboardOutputPreparation preparation(m_history->configuration());
    // The text is read from the first item together with the primary preview, while the file below
    // is made from the preview alone. Both are copied for the worker.
    const ClipboardItem first = details.items.first();
    const ClipboardItemPreview primary = details.preview.primaryItem();
    const auto readText = [preparation, first, primary](std::stop_token stop) {
        return preparation.revealText(first, primary, stop);
    };
    const std::optional<QString> text = co_await runBlocking(m_pools.data, token, readText);
    if (!self || token.isCancelled())
        co_return;
    // Whether there is a text decides, not its length: an empty string is still shown as text.
    if (text) {
        m_model.coordinator()->setPresentation(Presentation::reveal(*text, ClipboardActionTarget{details}));
        Q_EMIT m_model.revealTextPresented(*text);
        co_return;
    }
    // Nothing to show as text (an image, a file, rich text of attachments alone): Quick Look.
    const auto prepare = [preparation, primary](std::stop_token stop) {
        return preparation.preparedFile(primary, stop);
    };
    const PreparedFile file = co_await runBlocking(m_pools.data, token, prepare);
    if (!self || token.isCancelled())
        co_return;
    const QUrl url = file->url();
    // The shared file is passed along with its URL, so the presentation can keep a temporary copy
    // alive beyond this coroutine.
    m_model.coordinator()->setPresentation(Presentation::quickLook(url, file));
    ClipboardPanelState &panel = m_panel;
    // Access to the previous preview ends before the new one begins. The panel holds it because
    // the preview stays open after this coroutine returns, when a local FileAccess would already
    // have released it.
    panel.stopPreviewAccess();
    if (url.isLocalFile())
        panel.startPreviewAccess(url);
}

// Deletes one entry, from the snippets for confirmDeleteSnippet and from the history otherwise.
// Only the snippet branch refreshes its lists itself.
QCoro::Task<> ClipboardActionPipeline::deleteItem(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                                                  CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    const QUuid id = item.detail.id();
    if (action == ClipboardItemAction::confirmDeleteSnippet) {
        // The first list holds history ids and the second snippet ids; the history branch below
        // fills them the other way round.
        QCoro::Task<> deleting = m_itemActions.deleteItems({}, {id}, token);
        co_await deleting;
        if (!self || token.isCancelled())
            co_return;
        // The library is reloaded before the search list, and the model and token are tested
        // between the two because each reload may follow a long wait.
        QCoro::Task<> reloading = m_model.reloadSnippetLibrary(token);
        co_await reloading;
        if (!self || token.isCancelled())
            co_return;
        // There may be no snippet search at the moment, in which case reloading the library is
        // enough.
        if (ClipboardSearchModel *snippets = m_model.snippetSearch())
            snippets->reload(true);
        co_return;
    }
    // The typed text is stored nowhere; the history list follows the store's change tokens.
    if (id == ClipboardRecord::typedTextID())
        co_return;
    // Nothing follows this wait, so neither the model nor the token needs another test.
    QCoro::Task<> deleting = m_itemActions.deleteItems({id}, {}, token);
    co_await deleting;
}

QCoro::Task<> ClipboardActionPipeline::convertItem(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                                                   QPointer<ClipboardSearchModel> source, CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    // The flag gives the direction: true converts to plain text, false reverts to rich text.
    QCoro::Task<> converting =
        m_itemActions.convertText(std::move(item), action == ClipboardItemAction::convertToPlainText, token);
    co_await converting;
    // The search model is guarded separately from the clipboard model, since the list that sent
    // the request can go away first.
    if (!self || !source || token.isCancelled())
        co_return;
    source->reload(true);
    // Keeps the operation running until the reloaded list has its results; the answer itself is
    // not used.
    QCoro::Task<bool> waiting = source->waitForResults(token);
    co_await waiting;
}

// Flips the secure flag, refreshes the list the request came from and, where authentication was
// needed, asks for the focus back. The steps keep this order so that focus is requested only after
// the wait for new results.
QCoro::Task<> ClipboardActionPipeline::toggleProtection(ItemActionHandler::AuthorizedItem item,
                                                        QPointer<ClipboardSearchModel> source, CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    // The id, collection and flag are read up front; the new state is the opposite of the flag the
    // item was loaded with.
    const QUuid id = item.detail.id();
    const ClipboardDataSource collection = item.detail.itemRecord.source();
    const bool secure = item.detail.isSecure();
    // Protecting always counts as authenticated work; removing protection unless the item is
    // unlocked.
    const bool needsAuthentication = !(secure && m_unlockSession.isUnlocked(id, collection));
    // An unprotected item gives true, and so does a secure item that is still locked. Only a
    // secure item already unlocked gives false and skips this step.
    if (needsAuthentication)
        beginItemAuthentication(false, token);
    try {
        QCoro::Task<ClipboardItemRecord> changing = m_itemActions.setProtection(!secure, id, collection, token);
        co_await changing;
    } catch (...) {
        // The authentication state is cleared before the exception goes on to the pipeline, which
        // a cancelled change also reaches this way. If the model is gone there is no state left to
        // clear.
        if (self)
            endItemAuthentication();
        throw;
    }
    if (!self)
        co_return;
    // Comes before the token test, so a job cancelled during the change does not leave the
    // authentication state set.
    endItemAuthentication();
    if (token.isCancelled())
        co_return;
    // Without a source list there is nothing to refresh, and the focus request below still
    // follows.
    if (source) {
        source->reload(true);
        QCoro::Task<bool> waiting = source->waitForResults(token);
        co_await waiting;
        if (!self)
            co_return;
    }
    // Removing protection from an unlocked item began no authentication, so the focus is left
    // where it is.
    if (needsAuthentication && !token.isCancelled())
        Q_EMIT m_model.itemFocusRestoreRequested();
}

// Collects the URLs of all files in the entry first, then either copies their paths as text or
// shows them in the file manager. If preparing one file throws, nothing is copied or shown.
QCoro::Task<> ClipboardActionPipeline::performFileLocationAction(ClipboardItemAction action,
                                                                 ItemActionHandler::AuthorizedItem item,
                                                                 CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    const ClipboardOutputPreparation preparation(m_history->configuration());
    QList<QUrl> urls;
    for (const ClipboardItemPreview &preview : item.detail.preview.items) {
        // Items that are not files are skipped, so a mixed entry yields its files alone and an
        // entry without files ends at the empty test below.
        if (!preview.get<ClipboardFilePreview>())
            continue;
        // Handed off: the copy stays for whoever receives the path, until the next start.
        const auto prepare = [preparation, preview](std::stop_token stop) {
            return preparation.preparedFile(preview, stop)->handOff();
        };
        // Files are prepared one after another, which keeps the URLs in the order of the items.
        const QUrl url = co_await runBlocking(m_pools.data, token, prepare);
        if (!self || token.isCancelled())
            co_return;
        urls.append(url);
    }
    if (urls.isEmpty())
        co_return;
    if (action == ClipboardItemAction::copyPath) {
        QStringList paths;
        for (const QUrl &url : urls)
            paths.append(url.isLocalFile() ? url.toLocalFile() : url.path());
        // All paths become one text item that is copied in place of the files: /tmp/a.txt and
        // /tmp/b.txt give a single text of two lines.
        const QList<ClipboardItem> replacement{ClipboardItem::fromText(paths.join(QLatin1Char('\n')))};
        // The item is moved away only here, after the loop over its previews has finished with it.
        QCoro::Task<> copying = m_itemActions.copy(std::move(item), replacement, token);
        co_await copying;
        if (!self || token.isCancelled())
            co_return;
        Q_EMIT m_model.dismissRequested();
        co_return;
    }
    // The panel stays.
    FileAccess access;
    // The access lives in the coroutine frame, so it lasts through the wait below and is released
    // when the operation ends or throws.
    for (const QUrl &url : urls)
        access.start(url);
    // An installed handler replaces the desktop call. The handler is copied into a local that
    // lasts until the wait is over, so one that is a coroutine with captures keeps them while
    // suspended. The default runs on the waits pool, apart from the content work on the data pool.
    const ShowFiles show =
        m_showFilesHandler ? m_showFilesHandler : ShowFiles(std::bind_front(&showThroughDesktop, &m_pools.waits));
    QCoro::Task<> showing = show(urls, token);
    co_await showing;
}

// Opens one item of the entry, chosen by its index: it prepares the file, opens it under scoped
// access, hands the copy off and then dismisses the panel.
QCoro::Task<> ClipboardActionPipeline::openItemURL(ItemActionHandler::AuthorizedItem item, int itemIndex,
                                                   CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    const QList<ClipboardItemPreview> &previews = item.detail.preview.items;
    // With three previews only 0 to 2 are accepted; another index, or an entry without previews,
    // ends here quietly.
    if (itemIndex < 0 || itemIndex >= previews.size())
        co_return;
    const ClipboardItemPreview preview = previews.at(itemIndex);
    // Only links and files can be opened; for other content the request does nothing.
    if (!preview.get<ClipboardItemPreview::Url>() && !preview.get<ClipboardFilePreview>())
        co_return;
    // A link or a file without stored copy is used in place; a stored file becomes a temporary copy.
    const ClipboardOutputPreparation preparation(m_history->configuration());
    const auto prepare = [preparation, preview](std::stop_token stop) {
        return preparation.preparedFile(preview, stop);
    };
    const PreparedFile file = co_await runBlocking(m_pools.data, token, prepare);
    if (!self || token.isCancelled())
        co_return;
    FileAccess access;
    // Access starts before the opener is called and is held until this coroutine ends, past the
    // hand-off.
    access.start(file->url());
    const OpenURL open =
        m_openURLHandler ? m_openURLHandler : OpenURL(std::bind_front(&openThroughDesktop, &m_pools.waits));
    QCoro::Task<> opening = open(file->url(), token);
    // A refused or failed open throws here, so the copy is not handed off and the panel stays.
    co_await opening;
    // The temporary copy outlives the operation for the application that opened it.
    const auto handOff = [file] { file->handOff(); };
    // Uses a fresh token instead of the job's, because cancelling the job now must not skip the
    // hand-off: the other application may still be reading the temporary copy.
    co_await runBlocking(m_pools.data, CancellationToken(), handOff);
    if (!self || token.isCancelled())
        co_return;
    Q_EMIT m_model.dismissRequested();
}

} // namespace lumetra
