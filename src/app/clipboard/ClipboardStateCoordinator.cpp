/*
 * Runs one panel job at a time and keeps the phase in step with it. A run goes through reset,
 * which raises the revision and cancels the held job, and then passes the new revision to runJob.
 * At the job's end runJob compares that number with the current one to learn whether the phase is
 * still its to change. Neither reset nor runJob touches the presentation. Both setters store the
 * value before they emit, so a slot reads the new state.
 */
#include "app/clipboard/ClipboardStateCoordinator.h"

#include "core/model/Log.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

ClipboardStateCoordinator::ClipboardStateCoordinator(QObject *parent) : QObject(parent) {}

ClipboardStateCoordinator::~ClipboardStateCoordinator()
{
    if (m_task)
        m_task->cancel();
}

void ClipboardStateCoordinator::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void ClipboardStateCoordinator::setPresentation(Presentation presentation)
{
    m_presentation = std::move(presentation);
    Q_EMIT presentationChanged();
}

void ClipboardStateCoordinator::reset()
{
    ++m_revision;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    setPhase(Phase::of(Phase::Kind::idle));
}

void ClipboardStateCoordinator::run(const Phase &phase, Operation operation)
{
    reset();
    // Read after the reset, so the job carries its own number: from 4 the reset goes to 5, and the
    // job ends as the current one only while the count is still 5.
    const qint64 revision = m_revision;
    setPhase(phase);
    m_task = startJob(m_lifetime.token(), &ClipboardStateCoordinator::runJob, QPointer(this), revision,
                      std::move(operation));
}

bool ClipboardStateCoordinator::isBusy() const
{
    if (m_presentation.kind != Presentation::Kind::none)
        return true;
    switch (m_phase.kind) {
    case Phase::Kind::authenticating:
        return true;
    case Phase::Kind::idle:
    case Phase::Kind::loading:
    case Phase::Kind::authenticatingInline:
        return false;
    case Phase::Kind::performing:
        break;
    }
    // Only `performing` gets here: with `share` the panel is busy, with `copy` the default leaves
    // it free.
    switch (m_phase.action) {
    case ClipboardItemAction::share:
    case ClipboardItemAction::toggleProtection:
    case ClipboardItemAction::convertToPlainText:
    case ClipboardItemAction::revertToRichText:
    case ClipboardItemAction::reveal:
    case ClipboardItemAction::copyPath:
    case ClipboardItemAction::openURL:
    case ClipboardItemAction::showInFinder:
        return true;
    default:
        return false;
    }
}

QCoro::Task<> ClipboardStateCoordinator::runJob(QPointer<ClipboardStateCoordinator> coordinator, qint64 revision,
                                                Operation operation, CancellationToken token)
{
    // A job cancelled before it started never gets here: the job toolkit skips it, and whoever
    // cancelled it (a reset, a run, the coordinator's end) owns the state already.
    try {
        QCoro::Task<> work = operation(token);
        co_await work;
    } catch (const OperationCancelled &) {
    } catch (const std::exception &error) {
        // An operation is not meant to fail; its end is still the job's end.
        logMessage(LogLevel::error, QStringLiteral("Clipboard panel job failed: ") + errorDescription(error));
    }
    if (!coordinator || coordinator->m_revision != revision)
        co_return;
    // The job is let go before the phase changes, so slots of phaseChanged already find hasTask()
    // false.
    coordinator->m_task.reset();
    coordinator->setPhase(Phase::of(Phase::Kind::idle));
}

} // namespace lumetra
