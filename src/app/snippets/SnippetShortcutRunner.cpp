/*
 * Carries out one press of a snippet's shortcut at a time: the snippet is loaded and authorized,
 * then copied, or turned into text and handed to m_typing. run() notes the press in m_active and
 * starts perform(), which encloses the steps in an unlock-session presentation, reports failures
 * and makes the runner idle again. The snippet can change during the waits, so it is reloaded
 * after authorizing and after preparing text, and the run goes on only if it still carries the
 * pressed shortcut. The coroutines hold the runner through a QPointer because it may be destroyed
 * while they wait.
 */
#include "app/snippets/SnippetShortcutRunner.h"

#include "app/access/ErrorSentence.h"
#include "app/access/ItemUnlockSession.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/typing/SynthesizedTyping.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "platform/support/Errors.h"

#include <QCoreApplication>

namespace lumetra {

namespace {

using strings::text;

// Throwing unwinds the nested coroutines up to perform(), which ends a cancelled run without a
// message.
void checkCancellation(const CancellationToken &token)
{
    if (token.isCancelled())
        throw OperationCancelled();
}

// The snippet still is what was pressed: a snippet whose stored shortcut is the one that fired
// (keys and action).
bool stillCarries(const std::optional<ClipboardEntryDetails> &details, const SnippetShortcut &shortcut)
{
    if (!details)
        return false;
    const std::optional<SnippetRecord> snippet = details->snippetRecord();
    return snippet && snippet->shortcut == shortcut;
}

// The configuration is read before the work moves to the pool, and the job captures copies of the
// preparation and the details, so the worker refers to nothing in this frame. The stop token is
// passed on to typingText().
QCoro::Task<std::optional<QString>> prepareTypingText(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                                                      ClipboardEntryDetails details, CancellationToken token)
{
    const ClipboardOutputPreparation preparation(history->configuration());
    const auto prepare = [preparation, details](std::stop_token stop) { return preparation.typingText(details, stop); };
    std::optional<QString> prepared = co_await runBlocking(*pool, token, prepare);
    co_return prepared;
}

} // namespace

// The default preparation needs both the history and the pools; without either, m_prepareText
// stays empty. The condition reads m_history because the parameter has been moved from, so
// m_history and m_pools must be declared before m_prepareText.
SnippetShortcutRunner::SnippetShortcutRunner(ItemActionHandler *actions, std::shared_ptr<ClipboardHistory> history,
                                             ItemUnlockSession *unlockSession, WorkerPools *pools,
                                             AppTelemetry *telemetry, SynthesizedTyping *typing, QObject *parent)
    : QObject(parent), m_actions(actions), m_history(std::move(history)), m_unlockSession(unlockSession),
      m_pools(pools), m_telemetry(telemetry), m_typing(typing),
      m_prepareText(m_history && m_pools ? defaultPrepareText(m_history, &m_pools->data) : PrepareText())
{}

SnippetShortcutRunner::PrepareText SnippetShortcutRunner::defaultPrepareText(std::shared_ptr<ClipboardHistory> history,
                                                                             WorkerPool *pool)
{
    // Binds the first two parameters and leaves the details and the token to the caller. The bound
    // shared pointer keeps the history alive as long as the function object.
    return std::bind_front(&prepareTypingText, std::move(history), pool);
}

void SnippetShortcutRunner::run(const QUuid &snippet, const SnippetShortcut &shortcut,
                                const std::optional<RunningApp> &target)
{
    // Dropped, not queued.
    if (m_task || m_blocked)
        return;
    m_active = Active{snippet, shortcut};
    // A new source for each run, so that the cancellation of an earlier run does not carry over to
    // this one.
    m_run = CancellationSource();
    // The job itself is never cancelled, so that its end (which makes the runner idle again) always
    // runs; the run's own token carries the cancellation.
    m_task = startJob(CancellationToken(), &SnippetShortcutRunner::perform, QPointer(this), snippet, shortcut, target,
                      m_run.token());
}

// Only requests the end: m_task stays set until perform() has finished, and run() drops new
// presses until then.
void SnippetShortcutRunner::cancel()
{
    if (m_task)
        m_run.cancel();
}

// Expects the complete list of snippets: a snippet missing from it counts as deleted and cancels
// the run, as does one found with a different shortcut. An empty list therefore cancels whatever
// run is active.
void SnippetShortcutRunner::cancelIfShortcutChanged(const QList<SnippetRecord> &snippets)
{
    if (!m_active)
        return;
    for (const SnippetRecord &snippet : snippets) {
        if (snippet.id() != m_active->id)
            continue;
        if (snippet.shortcut == m_active->shortcut)
            return;
        break;
    }
    // The run clears itself once it notices.
    cancel();
}

// Static, with the runner behind a QPointer and the rest passed by value, so the frame stays valid
// when the runner is destroyed. The unnamed last token is supplied by startJob(), not by run().
QCoro::Task<> SnippetShortcutRunner::perform(QPointer<SnippetShortcutRunner> self, QUuid snippet,
                                             SnippetShortcut shortcut, std::optional<RunningApp> target,
                                             CancellationToken token, CancellationToken)
{
    if (!self)
        co_return;
    // While the shortcut's presentation is open, what it unlocked stays unlocked; its end locks
    // everything again when nothing else is open.
    const QPointer<ItemUnlockSession> session = self->m_unlockSession;
    session->beginPresentation(ItemUnlockSession::Presentation::shortcut);
    // Kept until after the catch, so that success, failure and cancellation all go through the
    // same closing steps below.
    std::exception_ptr failure;
    try {
        // Cancelled before it began (a cancel right after the press): nothing is loaded.
        checkCancellation(token);
        QCoro::Task<> steps = runSteps(self, snippet, shortcut, target, token);
        co_await steps;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation stays silent in both forms: as the exception itself, and as some other error
    // that surfaces once the token is cancelled.
    if (failure && self && !isCancellation(failure) && !token.isCancelled()) {
        const QString description = errorSentence(failure).value_or(genericErrorSentence());
        Q_EMIT self->failed(text("The snippet couldn’t be used. ") + description, token);
    }
    // Depends on the session and not on the runner: the presentation begun above has to be ended
    // even if the runner is gone.
    if (session)
        session->endPresentation(ItemUnlockSession::Presentation::shortcut);
    // Comes last, so a new press is accepted only after this run's presentation has ended.
    if (self) {
        self->m_task.reset();
        self->m_active.reset();
    }
}

QCoro::Task<std::optional<ClipboardEntryDetails>>
SnippetShortcutRunner::loadDetails(QPointer<SnippetShortcutRunner> self, QUuid snippet, CancellationToken token)
{
    if (!self)
        throw OperationCancelled();
    // The job holds its own shared pointer, so the history outlives the read even if the runner is
    // destroyed meanwhile.
    const std::shared_ptr<ClipboardHistory> history = self->m_history;
    const auto read = [history, snippet] { return history->details(snippet, ClipboardDataSource::snippets); };
    std::optional<ClipboardEntryDetails> details = co_await runBlocking(self->m_pools->data, token, read);
    if (!self)
        throw OperationCancelled();
    co_return details;
}

QCoro::Task<> SnippetShortcutRunner::runSteps(QPointer<SnippetShortcutRunner> self, QUuid snippet,
                                              SnippetShortcut shortcut, std::optional<RunningApp> target,
                                              CancellationToken token)
{
    const std::optional<ClipboardEntryDetails> details = co_await loadDetails(self, snippet, token);
    // Deleted, turned into something else, or its shortcut removed or changed: nothing to do.
    if (!stillCarries(details, shortcut))
        co_return;
    // A secure snippet asks the user here.
    QCoro::Task<ItemActionHandler::AuthorizedItem> authorizing =
        self->m_actions->authorizeShortcutSnippet(*details, token);
    const ItemActionHandler::AuthorizedItem authorized = co_await authorizing;
    if (!self)
        throw OperationCancelled();
    checkCancellation(token);
    // Authorizing can take as long as the user does, so the earlier details may be stale. A secure
    // flag that changed either way also ends the run: a snippet authorized as not secure and made
    // secure during the wait is not used on that authorization.
    const std::optional<ClipboardEntryDetails> current = co_await loadDetails(self, snippet, token);
    if (!stillCarries(current, shortcut) || current->isSecure() != authorized.detail.isSecure())
        co_return;
    checkCancellation(token);
    // Recorded once the checks have passed but before the action, so a copy that then fails, or a
    // snippet without typeable text, still counts as a use.
    self->m_telemetry->record(TelemetryEvent::snippetShortcutUsed());
    if (shortcut.action == SnippetShortcut::Action::copy) {
        QCoro::Task<> copying = self->m_actions->copy(authorized, std::nullopt, token);
        co_await copying;
        if (!self)
            throw OperationCancelled();
        // A run cancelled during the copy emits no copied() and leaves typing that is under way
        // alone.
        checkCancellation(token);
        // What is on the clipboard now is the snippet: typing that was under way stops.
        if (self->m_typing)
            self->m_typing->cancel();
        Q_EMIT self->copied();
        co_return;
    }
    QCoro::Task<> typing = typeSnippet(self, authorized, target, token);
    co_await typing;
}

QCoro::Task<> SnippetShortcutRunner::typeSnippet(QPointer<SnippetShortcutRunner> self,
                                                 ItemActionHandler::AuthorizedItem authorized,
                                                 std::optional<RunningApp> target, CancellationToken token)
{
    // A copy in this frame keeps the function object alive through the wait, even if the runner
    // and its member are destroyed.
    const PrepareText prepare = self->m_prepareText;
    QCoro::Task<std::optional<QString>> preparing = prepare(authorized.detail, token);
    const std::optional<QString> prepared = co_await preparing;
    if (!self)
        throw OperationCancelled();
    if (!prepared || prepared->isEmpty()) {
        // Not a failure: the snippet is as its owner made it.
        Q_EMIT self->failed(
            text("This snippet has no content that can be typed. Open it to change its shortcut action."), token);
        co_return;
    }
    const QUuid snippet = authorized.detail.id();
    // Preparing the text was another wait, so the snippet is compared once more, this time with
    // the shortcut kept in m_active. The runner needs no separate check here, as loadDetails()
    // throws once it is gone.
    const std::optional<ClipboardEntryDetails> current = co_await loadDetails(self, snippet, token);
    if (!self->m_active || !stillCarries(current, self->m_active->shortcut) ||
        current->isSecure() != authorized.detail.isSecure())
        co_return;
    // Unlocked for this run: typed only while the unlock lasts.
    if (authorized.access && !self->m_unlockSession->isUnlocked(snippet, ClipboardDataSource::snippets))
        co_return;
    // The last look at the token: the request is given none, so after type() cancelling the run no
    // longer reaches the typing.
    checkCancellation(token);
    SynthesizedTyping *const typing = self->m_typing;
    if (!typing)
        co_return;
    // The target is the application passed to run() with the press, not one looked up after the
    // waits; the interval is read only now, so a change made meanwhile applies.
    SynthesizedTyping::Request request;
    request.text = *prepared;
    request.target = target;
    request.intervalMilliseconds = typing->configuredInterval();
    request.fromSnippetShortcut = true;
    typing->type(std::move(request));
}

} // namespace lumetra
