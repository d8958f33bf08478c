/*
 * Takes a clipboard action from the moment it is asked for to its dispatch or its error message. A
 * request is a snapshot of the action and the selection; it is paired with a target that is either
 * at hand or loaded first, then passes preflight, which finishes simple actions on the spot. The
 * rest run as a coroutine job of the model's coordinator: authorize, dispatch, and on failure turn
 * the exception into a message. Phase and presentation live in that coordinator and are shared by
 * all steps, so each step reads or sets them in a fixed order. Code that resumes after a wait
 * checks the weak model pointer before touching members, and cancellation ends a job without a
 * message.
 */
#include "app/clipboard/ClipboardActionPipeline.h"

#include "app/access/AuthenticationPromptParent.h"
#include "app/access/ErrorSentence.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/items/ClipboardMenuItem.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "core/model/ClipboardTypingContent.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

namespace {

using Phase = ClipboardStateCoordinator::Phase;
using Presentation = ClipboardStateCoordinator::Presentation;

bool isTypedText(const ClipboardActionTarget &target)
{
    return target.detail.id() == ClipboardRecord::typedTextID();
}

bool isSnippet(const ClipboardActionTarget &target)
{
    return target.detail.snippetRecord().has_value();
}

// The failure's own sentence: the desktop's refusals and failures say what went wrong.
QString describe(const std::exception_ptr &error)
{
    // An exception_ptr can be inspected only by rethrowing it. The catch-all swallows other types
    // so that they reach the general lookup below, and an error without a sentence there gets the
    // generic one.
    try {
        std::rethrow_exception(error);
    } catch (const DesktopHandoffError &failure) {
        return failure.description();
    } catch (...) {
    }
    return errorSentence(error).value_or(genericErrorSentence());
}

QString loadFailureMessage()
{
    return strings::text("This clip couldn’t be loaded. It may no longer be available.");
}

// A job of the model's pipeline: holds the model weakly and ends at once when it is gone.
template <typename First, typename Second>
QCoro::Task<> modelJob(QPointer<ClipboardModel> model, ClipboardActionPipeline *pipeline, First first, Second second,
                       CancellationToken token,
                       QCoro::Task<> (ClipboardActionPipeline::*step)(First, Second, CancellationToken))
{
    // The pipeline is a raw pointer, so the model is checked before the member call. This relies
    // on the pipeline living as long as its model.
    if (!model)
        co_return;
    // The step takes its arguments by value, so they live in its own coroutine frame and not in
    // the caller's.
    QCoro::Task<> work = (pipeline->*step)(std::move(first), std::move(second), std::move(token));
    co_await work;
}

} // namespace

ClipboardActionPipeline::ClipboardActionPipeline(ClipboardModel &model, ClipboardPanelState &panel,
                                                 std::shared_ptr<ClipboardHistory> history,
                                                 ItemActionHandler &itemActions, ItemUnlockSession &unlockSession,
                                                 WorkerPools &pools, AppTelemetry &telemetry)
    : m_model(model), m_panel(panel), m_history(std::move(history)), m_itemActions(itemActions),
      m_unlockSession(unlockSession), m_pools(pools), m_telemetry(telemetry)
{}

std::optional<RunningApp> ClipboardActionPipeline::typingTarget() const
{
    // Without a provider there is no target, the same answer as a provider that finds none.
    return m_typingTargetProvider ? m_typingTargetProvider() : std::nullopt;
}

QWidget *ClipboardActionPipeline::promptParent() const
{
    return m_promptParentProvider ? m_promptParentProvider() : nullptr;
}

// ---- Entry points

ClipboardActionPipeline::ActionRequest
ClipboardActionPipeline::makeRequest(ClipboardItemAction action, int itemIndex, bool requiresAvailableAction,
                                     std::optional<QList<ClipboardItem>> copiedItems,
                                     std::shared_ptr<ItemAuthenticationRequest> authentication) const
{
    // Freezes what the user was looking at. The search model and its selection generation are
    // compared again in authorizeRequest, after a wait in which the selection may have moved.
    ActionRequest request;
    request.action = action;
    request.itemIndex = itemIndex;
    request.copiedItems = std::move(copiedItems);
    request.requiresAvailableAction = requiresAvailableAction;
    // The app to type into is asked for now, before any loading or password prompt can change
    // which app is in front.
    if (action == ClipboardItemAction::typeText && m_typingTargetProvider)
        request.typingTarget = m_typingTargetProvider();
    ClipboardSearchModel *search = m_model.search();
    request.source = search;
    request.selectionGeneration = search->selectionGeneration();
    request.authentication = std::move(authentication);
    return request;
}

void ClipboardActionPipeline::performAction(ClipboardItemAction action, int itemIndex, bool requiresAvailableAction,
                                            std::shared_ptr<ItemAuthenticationRequest> authentication)
{
    if (m_model.isBlocked())
        return;
    ClipboardSearchModel *const search = m_model.search();
    // These three need just the row, not the loaded content, so they skip the details loader and
    // go through performActionOnRecord.
    if (action == ClipboardItemAction::toggleProtection || action == ClipboardItemAction::deleteSnippet ||
        action == ClipboardItemAction::delete_) {
        // On the selected row, and only once the query's results are on display.
        if (search->isQueryInFlight())
            return;
        const std::optional<QUuid> id = m_model.selectedItemID();
        if (!id)
            return;
        const std::optional<ClipboardListItem> row = search->item(*id);
        if (!row)
            return;
        // The row's kind decides which deletion is meant, whatever the caller passed. For example,
        // delete_ on a snippet row becomes deleteSnippet, which asks for confirmation first, while
        // deleteSnippet on a history row becomes delete_, which goes on to the job.
        if (action != ClipboardItemAction::toggleProtection)
            action = row->isSnippet() ? ClipboardItemAction::deleteSnippet : ClipboardItemAction::delete_;
        performActionOnRecord(action, row->record());
        return;
    }
    // Built before the details are loaded, so the recorded generation is that of the selection the
    // user acted on.
    const ActionRequest request =
        makeRequest(action, itemIndex, requiresAvailableAction, std::nullopt, std::move(authentication));
    // There are three outcomes: no selection ends quietly, a ready one runs at once, and a pending
    // one brings a loader that must finish first.
    std::optional<ClipboardSearchModel::ActionSelection> selection = search->actionSelection();
    if (!selection)
        return;
    if (const auto *ready = std::get_if<ClipboardSearchModel::Ready>(&*selection)) {
        runRequest(request, ready->target);
        return;
    }
    runPendingTarget(std::get<ClipboardSearchModel::Pending>(*selection).load, request);
}

void ClipboardActionPipeline::handleAction(ClipboardItemAction action,
                                           std::shared_ptr<ItemAuthenticationRequest> authentication)
{
    // Must come before the phase check: it may end an embedded prompt that would otherwise make
    // this request be dropped. With an embedded prompt open, toggleProtection resets it and goes
    // on; copy leaves it alone and stops at the check.
    cancelInlineAuthentication(action);
    if (m_model.coordinator()->phase().isAuthenticating())
        return;
    switch (action) {
    // The one action here that passes the caller's authentication on; the other cases go without
    // it.
    case ClipboardItemAction::unlock:
        if (m_model.hasReadySelection())
            performAction(ClipboardItemAction::unlock, 0, false, std::move(authentication));
        return;
    case ClipboardItemAction::confirmDeleteSnippet: {
        const Presentation &presentation = m_model.coordinator()->presentation();
        // The snippet comes from the open confirmation, not from the selection, so what is deleted
        // is what the user was asked about. If another presentation is showing, there is nothing
        // to confirm.
        const SnippetRecord *snippet =
            presentation.kind == Presentation::Kind::deleteSnippet ? presentation.get<SnippetRecord>() : nullptr;
        if (!snippet)
            return;
        // Built before the presentation is cleared, because snippet points into that presentation.
        const ClipboardActionTarget target{ClipboardEntryDetails(ClipboardItemRecord::snippet(*snippet), std::nullopt)};
        m_model.coordinator()->setPresentation(Presentation::none());
        runRequest(makeRequest(action, 0, false, std::nullopt, nullptr), target);
        return;
    }
    // Needs no target, so it bypasses the request path: the running job is reset and the editor
    // opens empty-handed on a new snippet.
    case ClipboardItemAction::newSnippet:
        if (m_model.isBlocked())
            return;
        m_model.coordinator()->reset();
        m_model.requestEditor(ClipboardEditorDestination::newSnippet());
        return;
    default:
        performAction(action, 0, false, nullptr);
    }
}

// Acts on a given record, which need not be the selected one. Actions that can work from the row
// run directly; the others load the details first.
void ClipboardActionPipeline::performActionOnRecord(ClipboardItemAction action, const ClipboardRecord &record)
{
    if (m_model.isBlocked())
        return;
    ClipboardSearchModel *const search = m_model.search();
    const std::optional<ClipboardListItem> row = search->item(record.id);
    // Editing counts here only for a snippet row, whose record already goes into the target.
    // Editing a history entry, or a record with no row, takes the loading path.
    const bool withoutContent = action == ClipboardItemAction::toggleProtection ||
                                action == ClipboardItemAction::deleteSnippet ||
                                action == ClipboardItemAction::delete_ ||
                                (action == ClipboardItemAction::editContent && row && row->isSnippet());
    if (withoutContent) {
        // A record missing from the current results is treated as a history entry with no known
        // source app.
        const ClipboardActionTarget target =
            row ? ClipboardActionTarget{ClipboardEntryDetails(row->itemRecord, row->sourceApp)}
                : ClipboardActionTarget{ClipboardEntryDetails(ClipboardItemRecord::history(record), std::nullopt)};
        performActionOnTarget(action, target, 0, std::nullopt);
        return;
    }
    // The selection stays as it is.
    runPendingTarget(search->makeDetailsLoader(record, search->snapshot().query),
                     makeRequest(action, 0, false, std::nullopt, nullptr));
}

void ClipboardActionPipeline::performActionOnTarget(ClipboardItemAction action, const ClipboardActionTarget &target,
                                                    int itemIndex, std::optional<QList<ClipboardItem>> copiedItems)
{
    cancelInlineAuthentication(action);
    if (m_model.coordinator()->phase().isAuthenticating())
        return;
    runRequest(makeRequest(action, itemIndex, false, std::move(copiedItems), nullptr), target);
}

void ClipboardActionPipeline::cancelInlineAuthentication(ClipboardItemAction action)
{
    // A prompt in its own dialog is left untouched; this concerns the embedded one alone.
    if (m_model.coordinator()->phase().kind != Phase::Kind::authenticatingInline)
        return;
    // These three change the item itself and so replace the waiting prompt. Any other action
    // leaves it in place.
    if (action == ClipboardItemAction::toggleProtection || action == ClipboardItemAction::convertToPlainText ||
        action == ClipboardItemAction::revertToRichText)
        m_model.coordinator()->reset();
}

// ---- The job

void ClipboardActionPipeline::runRequest(const ActionRequest &request, const ClipboardActionTarget &target)
{
    // False also covers actions that preflight has already finished, such as lock, so in neither
    // case is a job started.
    if (!preflight(request, target)) {
        // A refused request still ends what ran before it.
        m_model.coordinator()->reset();
        return;
    }
    // The job captures the model weakly, and the request and target by value, since the caller's
    // references may be gone when it resumes.
    const QPointer<ClipboardModel> self(&m_model);
    m_model.coordinator()->run(
        Phase::performing(request.action), [self, this, request, target](CancellationToken token) {
            return modelJob(self, this, request, target, std::move(token), &ClipboardActionPipeline::executeRequest);
        });
}

void ClipboardActionPipeline::runPendingTarget(TargetLoader loader, const ActionRequest &request)
{
    const QPointer<ClipboardModel> self(&m_model);
    // The phase is loading until executeRequest has its authorization and switches it to
    // performing.
    m_model.coordinator()->run(Phase::of(Phase::Kind::loading), [self, this, loader, request](CancellationToken token) {
        return modelJob(self, this, loader, request, std::move(token), &ClipboardActionPipeline::resolvePendingTarget);
    });
}

QCoro::Task<> ClipboardActionPipeline::resolvePendingTarget(TargetLoader loader, ActionRequest request,
                                                            CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    std::optional<ClipboardActionTarget> target;
    std::exception_ptr failure;
    // The exception is kept for later, because the model and token must be checked before a
    // failure may be shown.
    try {
        QCoro::Task<std::optional<ClipboardActionTarget>> loading = loader(token);
        target = co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    // The first thing after the wait: the pipeline's members may be touched only if the model
    // still exists, and a cancelled job must not put up a message.
    if (!self || token.isCancelled())
        co_return;
    if (!target) {
        // A vanished entry and a failed load read alike; a cancellation says nothing.
        if (failure && isCancellation(failure))
            co_return;
        m_model.coordinator()->setPresentation(Presentation::error(loadFailureMessage()));
        co_return;
    }
    // The same checks as in runRequest, made here because they need the loaded target. False ends
    // the job with nothing left to run.
    if (!preflight(request, *target))
        co_return;
    // Continues inside the same job with the same token, so one cancellation covers both the load
    // and the action.
    QCoro::Task<> executing = executeRequest(std::move(request), std::move(*target), token);
    co_await executing;
}

// Not a pure test: it clears the unlock error, records telemetry and carries out simple actions,
// so it must run once per request. True means that a job is still needed.
bool ClipboardActionPipeline::preflight(const ActionRequest &request, const ClipboardActionTarget &target)
{
    // The fixed typed-text entry cannot have its protection toggled.
    if (request.action == ClipboardItemAction::toggleProtection && isTypedText(target))
        return false;
    // A message left from an earlier attempt goes away before the new one starts.
    if (request.action == ClipboardItemAction::unlock)
        m_model.setUnlockError(std::nullopt);
    if (!isActionAvailable(request, target))
        return false;
    // Recorded after the availability check, so refused requests are not counted, but before the
    // simple actions, so those are.
    m_telemetry.record(TelemetryEvent::actionInvoked(request.action));
    return !performWithoutAuthorization(request.action, target);
}

bool ClipboardActionPipeline::isActionAvailable(const ActionRequest &request, const ClipboardActionTarget &target) const
{
    // Only requests that ask for it are checked against the menu; the rest pass.
    if (!request.requiresAvailableAction)
        return true;
    const ClipboardEntryDetails &details = target.detail;
    ClipboardMenuFacts facts;
    facts.contentType = details.previewKind();
    facts.isSnippet = isSnippet(target);
    const std::optional<ClipboardListItem> row =
        request.source ? request.source->item(details.id()) : std::optional<ClipboardListItem>();
    // The row's facts are preferred; the details stand in when the search model or the row is
    // gone.
    if (row) {
        const std::optional<ClipboardTypingContent> typing = row->typingContent();
        // An empty optional never equals a value, so no typing content gives false for both flags.
        // Text gives true for both, and any other kind can be typed but not edited.
        facts.canEditContent = typing == ClipboardTypingContent::text;
        facts.canTypeContent = typing.has_value();
        facts.canConvertToPlainText = row->canConvertToPlainText();
        facts.canRevertToRichText = row->canRevertToRichText();
    } else {
        facts.canEditContent = canEditContent(details);
        facts.canConvertToPlainText = canConvertToPlainText(details);
        facts.canRevertToRichText = canRevertToRichText(details);
    }
    // An action is available exactly when the menu built from these facts contains it, so the
    // check cannot drift from that menu's rules.
    const QList<ClipboardMenuItem> items = clipboardMenuItems(facts);
    return std::any_of(items.begin(), items.end(),
                       [&request](const ClipboardMenuItem &item) { return item.itemAction() == request.action; });
}

// True means the action is dealt with and must not become a job. None of these cases goes through
// authorizeRequest.
bool ClipboardActionPipeline::performWithoutAuthorization(ClipboardItemAction action,
                                                          const ClipboardActionTarget &target)
{
    switch (action) {
    case ClipboardItemAction::lock:
        m_unlockSession.lock(target.detail.id());
        m_model.coordinator()->setPresentation(Presentation::none());
        return true;
    case ClipboardItemAction::editContent:
    case ClipboardItemAction::duplicateSnippet:
    case ClipboardItemAction::saveAsSnippet:
        requestEditor(action, target.detail);
        return true;
    // Only asks the question. The deletion itself comes back later as confirmDeleteSnippet, which
    // falls to the default here and so runs as a job.
    case ClipboardItemAction::deleteSnippet:
        if (const std::optional<SnippetRecord> snippet = target.detail.snippetRecord())
            m_model.coordinator()->setPresentation(Presentation::deleteSnippet(*snippet));
        return true;
    default:
        return false;
    }
}

QCoro::Task<> ClipboardActionPipeline::executeRequest(ActionRequest request, ClipboardActionTarget target,
                                                      CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    if (token.isCancelled())
        co_return;
    // Stays empty when authorizeRequest drops an unlock whose selection has moved; the job then
    // ends without dispatch or message.
    std::optional<ItemActionHandler::AuthorizedItem> item;
    try {
        QCoro::Task<std::optional<ItemActionHandler::AuthorizedItem>> authorizing =
            authorizeRequest(request, target, token);
        item = co_await authorizing;
    } catch (...) {
        // If a prompt was up, the phase still says so here, and handleActionFailure uses that to
        // choose its wording and restore focus.
        if (self)
            handleActionFailure(std::current_exception(), request, target, token);
        co_return;
    }
    if (!self || !item)
        co_return;
    // Leaving the authentication phase before dispatch makes later failures read as failures of
    // the action, not of the prompt.
    if (!token.isCancelled())
        m_model.coordinator()->setPhase(Phase::performing(request.action));
    try {
        QCoro::Task<> dispatching = dispatchAuthorizedAction(request, std::move(*item), token);
        co_await dispatching;
    } catch (...) {
        if (self)
            handleActionFailure(std::current_exception(), request, target, token);
    }
}

void ClipboardActionPipeline::beginItemAuthentication(bool inline_, const CancellationToken &token)
{
    if (token.isCancelled())
        return;
    // Makes a second call harmless. authorizeRequest may call this up front and again from the
    // prompt callback; the first call sets the phase and the second stops here.
    if (m_model.coordinator()->phase().isAuthenticating())
        return;
    // Our password dialog and fingerprint cue belong to the panel window while they are up, so the
    // panel controller can tell that activation went to our own dialog.
    // The password dialog names the item: the selected row, which the unlock is for.
    QString subject;
    // With no selected row the subject stays empty.
    if (const std::optional<QUuid> id = m_model.search()->selectedItemID())
        if (const std::optional<ClipboardListItem> row = m_model.search()->item(*id))
            subject = row->title();
    setAuthenticationPromptParent(promptParent(), subject);
    m_model.coordinator()->setPhase(
        Phase::of(inline_ ? Phase::Kind::authenticatingInline : Phase::Kind::authenticating));
    // An embedded prompt sends no such signal, and authorizeRequest likewise asks for no focus
    // restore after one.
    if (!inline_)
        Q_EMIT m_model.itemAuthenticationBegan();
}

// Clears the prompt's parent and leaves the phase alone, since executeRequest and
// handleActionFailure still depend on it.
void ClipboardActionPipeline::endItemAuthentication()
{
    setAuthenticationPromptParent(nullptr);
}

// Wraps the handler's authorization with the panel's side of a prompt. Returns the item, returns
// empty for an unlock that is no longer wanted, or throws on failure and cancellation.
QCoro::Task<std::optional<ItemActionHandler::AuthorizedItem>>
ClipboardActionPipeline::authorizeRequest(ActionRequest request, ClipboardActionTarget target, CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    const ClipboardItemAction action = request.action;
    const QUuid id = target.detail.id();
    ItemUnlockSession *const session = &m_unlockSession;
    // All four conditions must hold. Info on a locked secure item, for example, does not count,
    // nor does an item the session has already unlocked.
    const bool needsAuthentication =
        target.detail.isSecure() &&
        ItemActionHandler::authorizationClass(action) != ItemActionHandler::AuthorizationClass::unchanged &&
        action != ClipboardItemAction::info && !session->isUnlocked(id, target.detail.itemRecord.source());
    const bool inline_ =
        request.authentication && request.authentication->method() == ItemAuthenticationRequest::Method::embedded;
    if (needsAuthentication)
        beginItemAuthentication(inline_, token);
    // The shown flag may be stale (the entry was made secure after its row loaded): the prompt
    // itself puts the panel into the authentication phase then.
    const auto prompted = std::make_shared<bool>(false);
    // The flag is on the heap, so every copy of this callback writes the same value that is read
    // after the wait.
    const auto beforePrompt = [self, this, inline_, token, prompted] {
        *prompted = true;
        if (self)
            beginItemAuthentication(inline_, token);
    };
    std::optional<ItemActionHandler::AuthorizedItem> item;
    try {
        QCoro::Task<ItemActionHandler::AuthorizedItem> authorizing =
            m_itemActions.authorize(target.detail, action, request.authentication, token, beforePrompt);
        item.emplace(co_await authorizing);
    } catch (...) {
        // The prompt's parent is cleared on this path too, before the error travels on to
        // executeRequest.
        if (self)
            endItemAuthentication();
        throw;
    }
    if (!self)
        throw OperationCancelled();
    // Comes before the cancellation check, so a cancelled request does not leave the prompt parent
    // set.
    endItemAuthentication();
    if (token.isCancelled())
        throw OperationCancelled();
    // Read only after the wait, because the callback may have set the flag in the meantime.
    const bool authenticated = needsAuthentication || *prompted;
    // If the request was made at generation 7 and the user then picked another row, making it 8,
    // the numbers differ and the unlock is dropped. The item is locked again only if this request
    // authenticated it; one that was open before stays open.
    if (action == ClipboardItemAction::unlock &&
        (m_model.search() != request.source ||
         m_model.search()->selectionGeneration() != request.selectionGeneration)) {
        // The selection moved on while the user authenticated: the unlock is not kept.
        if (authenticated)
            session->lock(id);
        co_return std::nullopt;
    }
    if (authenticated && !inline_)
        Q_EMIT m_model.itemFocusRestoreRequested();
    co_return item;
}

void ClipboardActionPipeline::handleActionFailure(const std::exception_ptr &error, const ActionRequest &request,
                                                  const ClipboardActionTarget &target, const CancellationToken &token)
{
    if (token.isCancelled())
        return;
    // Read once, before anything below can change it, since it decides both the focus and the
    // message.
    const Phase phase = m_model.coordinator()->phase();
    // Comes before the cancellation test: a user who dismisses the password dialog sees no error
    // but still needs the focus back.
    if (phase.kind == Phase::Kind::authenticating)
        Q_EMIT m_model.itemFocusRestoreRequested();
    if (isCancellation(error))
        return;
    m_telemetry.record(
        TelemetryEvent::operation(TelemetryEvent::Operation::clipboardAction, TelemetryEvent::Outcome::failed));
    // A failed prompt is explained by its own error; after that the action's sentence is used.
    const QString message = phase.isAuthenticating() ? describe(error) : failureMessage(request.action, target, error);
    if (request.action == ClipboardItemAction::unlock && request.authentication) {
        // The locked-item view shows it in place.
        m_model.setUnlockError(message);
        return;
    }
    // A copy made during a reveal ends the reveal first. The error is set afterwards, so
    // dismissing the reveal does not take it down.
    if (request.action == ClipboardItemAction::copy && m_model.isRevealing()) {
        m_model.dismissPresentation();
        Q_EMIT m_model.revealFinished(true);
    }
    m_model.coordinator()->setPresentation(Presentation::error(message));
}

// Most cases give a fixed sentence and leave the cause out; opening a file or link appends it, and
// unlisted actions show the cause alone.
QString ClipboardActionPipeline::failureMessage(ClipboardItemAction action, const ClipboardActionTarget &target,
                                                const std::exception_ptr &error)
{
    switch (action) {
    case ClipboardItemAction::typeText:
        return strings::text("This clip couldn’t be prepared for typing.");
    case ClipboardItemAction::copy:
    case ClipboardItemAction::copyPath:
        return strings::text("This clip couldn’t be copied. Its source data may no longer be available.");
    case ClipboardItemAction::confirmDeleteSnippet:
    case ClipboardItemAction::delete_:
        return strings::text("The item couldn’t be deleted. Try again.");
    case ClipboardItemAction::share:
        return strings::text("This clip couldn’t be prepared for sharing.");
    case ClipboardItemAction::reveal:
        return strings::text("This clip couldn’t be prepared for Reveal.");
    // Serves both files and links, so the preview kind picks the wording. The trailing space joins
    // it to the cause.
    case ClipboardItemAction::openURL:
        if (target.detail.previewKind() == ClipboardPreviewKind::file)
            return strings::text("The file couldn’t be opened. ") + describe(error);
        return strings::text("The link couldn’t be opened. ") + describe(error);
    default:
        return describe(error);
    }
}

} // namespace lumetra
