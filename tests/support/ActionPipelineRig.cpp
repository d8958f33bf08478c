/*
 * Turns what a ClipboardModel does into plain strings and lists that a test can compare. The
 * constructor builds the model over the given history and connects its signals to lambdas that
 * append to `phases` and `calls`, while a replaced opener fills `opened`. A test calls open()
 * first, then select(), starts an action, and lets waitUntilSettled() run the event loop before it
 * reads the lists, presentation() or takeEvents().
 */
#include "support/ActionPipelineRig.h"

#include "app/access/AuthenticationPromptParent.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "platform/desktop/DesktopHandoff.h"

#include <QFileInfo>
#include <QTest>
#include <chrono>

namespace lumetra::test {

namespace {

QCoro::Task<> preparedAlready(CancellationToken)
{
    co_return;
}

QCoro::Task<> noReset(QUrl, CancellationToken)
{
    co_return;
}

// Applies the desktop's policy as the default opener does, then records instead of starting
// anything.
QCoro::Task<> recordOpen(QList<QUrl> *opened, QUrl url, CancellationToken)
{
    // The check comes before the append, so a URL for which it throws never reaches `opened` and
    // the exception leaves through the task.
    DesktopOpenPolicy::check(url);
    opened->append(url);
    co_return;
}

// Writes one `calls` entry. A snippet titled "Note" gives "editor snippet Note focus content" or
// "editor snippet Note no focus"; for the other kinds the focus is left out, and without details
// so is the title.
QString editorLine(const ClipboardEditorDestination &destination)
{
    using Kind = ClipboardEditorDestination::Kind;
    const auto kindName = [](Kind kind) -> QLatin1String {
        switch (kind) {
        case Kind::convertText:
            return QLatin1String("convertText");
        case Kind::snippet:
            return QLatin1String("snippet");
        case Kind::fromClipboard:
            return QLatin1String("fromClipboard");
        case Kind::history:
            return QLatin1String("history");
        case Kind::duplicateSnippet:
            return QLatin1String("duplicateSnippet");
        case Kind::historyRecord:
            return QLatin1String("historyRecord");
        case Kind::saveHistoryAsSnippet:
            return QLatin1String("saveHistoryAsSnippet");
        case Kind::collection:
            return QLatin1String("collection");
        case Kind::selection:
            return QLatin1String("selection");
        case Kind::library:
            return QLatin1String("library");
        case Kind::newSnippet:
            return QLatin1String("newSnippet");
        }
        return QLatin1String("unknown");
    };
    QString line = QStringLiteral("editor ") + kindName(destination.kind);
    if (destination.details)
        line += QLatin1Char(' ') + destination.details->title();
    if (destination.kind == Kind::snippet)
        line += destination.focus ? QStringLiteral(" focus content") : QStringLiteral(" no focus");
    return line;
}

} // namespace

// The members are initialised in the order the header declares them: the defaults and the backend
// must stand before the telemetry that takes them, and the telemetry before the actions. An empty
// `unlock` selects the unlock through the history.
ActionPipelineRig::ActionPipelineRig(WorkerPools &pools, std::shared_ptr<ClipboardHistory> history,
                                     const QString &settingsPath, ItemUnlockSession::Unlock unlock)
    : m_defaults(settingsPath), m_telemetry(m_defaults, m_backend),
      m_actions(history, SnippetLibrary::loadSnippetItems(history, pools.data),
                unlock ? std::move(unlock) : ItemUnlockSession::unlockThroughHistory(history, pools.waits),
                ItemUnlockSession::loadAccessDetails(pools.data), pools, m_telemetry)
{
    m_telemetry.start();
    // Drops whatever start() wrote down, so that it does not show up among a test's own events.
    m_backend->events.clear();
    // The search and the model share one lifetime token, so the single cancel in the destructor
    // reaches both.
    auto *search = new ClipboardSearchModel(
        ClipboardDataSource::history,
        loadResultsAfterLibraryClosure(&m_actions.library,
                                       loadResultsClosure(ClipboardDataSource::history, history, &pools.data)),
        loadDetailsClosure(history, &pools.data), m_telemetry, m_lifetime.token());
    m_model =
        std::make_unique<ClipboardModel>(ClipboardModel::Storage{&preparedAlready, &noReset, [] { return true; }},
                                         history, m_actions.handler, m_actions.library, m_actions.session,
                                         new ClipboardStateCoordinator, search, pools, m_telemetry, m_lifetime.token());
    ClipboardModel *model = m_model.get();
    // The phase is read when the slot runs, not taken from the signal. The phase the coordinator
    // starts in is not listed, because the connection is made after the model is built.
    QObject::connect(model->coordinator(), &ClipboardStateCoordinator::phaseChanged, model->coordinator(),
                     [this, model] { phases.append(describe(model->coordinator()->phase())); });
    // The prompt parent is compared at the moment authentication begins, so a model that announces
    // it before setting the parent leaves the "unparented" entry.
    QObject::connect(model, &ClipboardModel::itemAuthenticationBegan, model, [this] {
        calls.append(authenticationPromptParent() == &m_panel
                         ? QStringLiteral("beginAuthentication")
                         : QStringLiteral("beginAuthentication, prompt unparented"));
    });
    QObject::connect(model, &ClipboardModel::itemFocusRestoreRequested, model,
                     [this] { calls.append(QStringLiteral("restoreFocus")); });
    QObject::connect(model, &ClipboardModel::dismissRequested, model,
                     [this] { calls.append(QStringLiteral("dismiss")); });
    QObject::connect(model, &ClipboardModel::typeTextRequested, model,
                     [this](const QString &text, const std::optional<RunningApp> &target) {
                         // A request without a target is written with -1 as its window, as in
                         // "typeText hi to -1".
                         calls.append(
                             QStringLiteral("typeText %1 to %2").arg(text).arg(target ? qint64(target->window) : -1));
                     });
    QObject::connect(model, &ClipboardModel::editorRequested, model,
                     [this](const ClipboardEditorDestination &destination) { calls.append(editorLine(destination)); });
    QObject::connect(model, &ClipboardModel::revealTextPresented, model,
                     [this](const QString &text) { calls.append(QStringLiteral("presentReveal ") + text); });
    // The flag is ignored, so both outcomes leave the same entry.
    QObject::connect(model, &ClipboardModel::revealFinished, model,
                     [this](bool) { calls.append(QStringLiteral("finishReveal")); });
    // The handler keeps a pointer to `opened` and the providers keep `this`, so the rig must stay
    // at one address while the model lives. `typingTarget` is read at each request, so a test may
    // change it between actions.
    model->setOpenURLHandler(std::bind_front(&recordOpen, &opened));
    model->setTypingTargetProvider([this] { return std::optional(typingTarget); });
    model->setPromptParentProvider([this] { return &m_panel; });
}

ActionPipelineRig::~ActionPipelineRig()
{
    // Cancelling first tells work that holds the token to stop before the model goes. The panel,
    // the actions and the lists its callbacks write to are still alive at that point.
    m_lifetime.cancel();
    m_model.reset();
}

bool ActionPipelineRig::open()
{
    const bool ready = QCoro::waitFor(m_model->openStorage(std::chrono::nanoseconds(0), CancellationToken()));
    // Only the telemetry is cleared here; phases and callbacks noted during the opening stay in
    // their lists.
    m_backend->events.clear();
    return ready;
}

bool ActionPipelineRig::waitUntilSettled()
{
    // Both conditions must hold at the same check. A model that is already settled returns true at
    // once, so start the action before waiting.
    return QTest::qWaitFor([this] { return !coordinator()->hasTask() && !m_model->search()->isQueryInFlight(); },
                           20000);
}

bool ActionPipelineRig::select(const QUuid &id)
{
    const std::optional<ClipboardListItem> row = m_model->search()->item(id);
    // An id without a row in the search fails at once instead of running into the timeout.
    if (!row)
        return false;
    m_model->search()->select(row->record());
    return QTest::qWaitFor(
        [this, id] {
            const std::optional<ClipboardEntryDetails> &details = m_model->search()->selectedDetails();
            // The id is compared as well, since details of an earlier selection could otherwise
            // satisfy the wait.
            return m_model->hasReadySelection() && details && details->id() == id;
        },
        20000);
}

QString ActionPipelineRig::describe(const ClipboardStateCoordinator::Phase &phase)
{
    using Kind = ClipboardStateCoordinator::Phase::Kind;
    switch (phase.kind) {
    case Kind::performing:
        // Only this phase carries its action, so two different actions give different entries.
        return QStringLiteral("performing ") + toRaw(phase.action);
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::loading:
        return QStringLiteral("loading");
    case Kind::authenticating:
        return QStringLiteral("authenticating");
    case Kind::authenticatingInline:
        return QStringLiteral("authenticatingInline");
    }
    return {};
}

QString ActionPipelineRig::presentation() const
{
    using Presentation = ClipboardStateCoordinator::Presentation;
    // Each case asks for the payload type that belongs to its kind and dereferences it unchecked,
    // so kind and payload must agree.
    const Presentation &now = coordinator()->presentation();
    switch (now.kind) {
    case Presentation::Kind::info:
        return QStringLiteral("info: ") + now.get<ClipboardEntryDetails>()->title();
    case Presentation::Kind::sharing:
        return QStringLiteral("sharing: %1").arg(now.get<ClipboardSharing>()->items.size());
    case Presentation::Kind::exporting:
        return QStringLiteral("exporting: ") + now.get<ClipboardExport>()->filename;
    case Presentation::Kind::reveal:
        return QStringLiteral("reveal: ") + now.get<Presentation::Reveal>()->text;
    case Presentation::Kind::quickLook: {
        const std::optional<QUrl> &url = now.get<Presentation::QuickLook>()->url;
        // Only the file name is kept, so the text does not depend on the folder: /tmp/a/photo.png
        // gives "quickLook: photo.png". Without a URL nothing follows the colon.
        return QStringLiteral("quickLook: ") + (url ? QFileInfo(url->toLocalFile()).fileName() : QString());
    }
    case Presentation::Kind::deleteSnippet:
        return QStringLiteral("deleteSnippet: ") + now.get<SnippetRecord>()->title();
    case Presentation::Kind::error:
        return QStringLiteral("error: ") + now.message();
    case Presentation::Kind::none:
        break;
    }
    return QStringLiteral("none");
}

QStringList ActionPipelineRig::takeEvents()
{
    // The exchange leaves an empty list behind, so a second call with no new events returns
    // nothing.
    return std::exchange(m_backend->events, {});
}

} // namespace lumetra::test
