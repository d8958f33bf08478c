/*
 * Checks a typing request, then drives it as a coroutine that posts one unit after another to the
 * backend. The type method refuses or starts it, run waits for the target and settles the ending,
 * typeUnits posts, and finish releases the backend and reports. A cancelled run unwinds later, on
 * the event loop, so an old run and a newer one can overlap; the shared Run state and m_backendRun
 * tell them apart. The object may be gone after a co_await, so members are touched again only once
 * a QPointer has confirmed it.
 */
#include "app/typing/SynthesizedTyping.h"

#include "app/telemetry/AppTelemetry.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/KeycodeTypingApps.h"
#include "app/typing/TypingBackend.h"
#include "app/ui/InterfaceStrings.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/OneShotTimer.h"
#include "platform/support/SignalWait.h"
#include "platform/x11/X11KeyInjector.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <algorithm>
#include <stop_token>

namespace lumetra {

namespace {

// Wakes a pause: its timer fired, or its run was cancelled.
class PauseWaker : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void woke();
};

void record(AppTelemetry *telemetry, TelemetryEvent::Outcome outcome)
{
    if (telemetry)
        telemetry->record(TelemetryEvent::operation(TelemetryEvent::Operation::typing, outcome));
}

} // namespace

// Shared by the coroutine, the signal handlers and m_run, so a superseded run keeps its own
// request and flags while it unwinds.
struct SynthesizedTyping::Run {
    explicit Run(const CancellationToken &parent) : source(parent) {}

    Request request;
    // Keycode mode: the keystrokes of the whole text.
    std::optional<QList<KeycodeTyping::Keystroke>> keystrokes;
    // Child of the object's lifetime token: cancelled alone by cancel(), a stop key or lost focus,
    // or together with the object.
    CancellationSource source;
    bool ended = false;
    // The target lost the focus while the run typed (another window became active, the target
    // closed): the run fails, whatever cancellation that caused.
    bool focusLost = false;
    QMetaObject::Connection stopConnection;
    QMetaObject::Connection activeConnection;
};

SynthesizedTyping::SynthesizedTyping(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // The unique_ptr owns the backend; a QObject parent left in place would delete it a second
    // time.
    if (m_services.backend)
        m_services.backend->setParent(nullptr);
}

SynthesizedTyping::~SynthesizedTyping()
{
    m_lifetime.cancel();
    // A run that reached finish has reset m_backendRun. One still alive here will find the object
    // gone and return early, so the backend has to be released now.
    if (!m_backendRun.expired() && m_services.backend) {
        m_services.backend->stopStopMonitor();
        m_services.backend->end();
    }
}

QString SynthesizedTyping::focusTextFieldText()
{
    return strings::text("Focus a text field in another app, then try Type Text again.");
}

QString SynthesizedTyping::typingFailedText()
{
    return strings::text("Text couldn’t be typed: the X server refused the keys. Try again.");
}

QString SynthesizedTyping::releaseKeysText()
{
    return strings::text("Release the shortcut keys, then try Type Text again.");
}

QString SynthesizedTyping::focusLostText()
{
    return strings::text("Typing stopped because another window took the focus.");
}

QString SynthesizedTyping::intervalKey()
{
    return QStringLiteral("typingIntervalMilliseconds");
}

qint64 SynthesizedTyping::configuredInterval() const
{
    if (!m_services.defaults)
        return 0;
    // Returned as stored, without a range check; typeUnits applies the limits.
    return m_services.defaults->integerValue(intervalKey()).value_or(0);
}

bool SynthesizedTyping::isTyping() const
{
    // False as soon as the source is cancelled, even while the coroutine is still unwinding and
    // has not set ended.
    return m_run && !m_run->ended && !m_run->source.isCancelled();
}

bool SynthesizedTyping::isOwnWindow(const RunningApp &app) const
{
    // Compares processes, not windows, so any window of this process counts as our own.
    return app.pid == QCoreApplication::applicationPid();
}

void SynthesizedTyping::cancel()
{
    if (m_run)
        m_run->source.cancel();
    m_task.reset();
    m_request.reset();
}

void SynthesizedTyping::type(Request request)
{
    // The run under way stops first, whatever this request then does.
    cancel();
    if (request.text.isEmpty())
        return;
    TypingBackend *backend = m_services.backend.get();
    if (!backend)
        return;
    if (m_services.accessibility && !m_services.accessibility->checkAccess()) {
        m_services.accessibility->present();
        return;
    }
    const auto fail = [this](const QString &sentence) { Q_EMIT failed(sentence, CancellationToken()); };
    if (!request.target || !backend->isRunning(*request.target) || isOwnWindow(*request.target)) {
        fail(focusTextFieldText());
        return;
    }
    auto state = std::make_shared<Run>(m_lifetime.token());
    if (m_services.defaults && KeycodeTypingApps::contains(*m_services.defaults, request.target->desktopId)) {
        // Converted before "started" is recorded, so a failure here is a refusal, with the
        // failure's own description as the sentence.
        try {
            state->keystrokes = backend->keycodeTyping().keystrokes(request.text);
        } catch (const KeycodeTypingFailure &failure) {
            fail(failure.description());
            return;
        }
    }
    record(m_services.telemetry, TelemetryEvent::Outcome::started);
    Q_EMIT typingStarts();
    request.task = state->source.token();
    // The run keeps its own copy because m_request is cleared by cancel() and replaced by the next
    // request.
    state->request = request;
    m_request = std::move(request);
    m_run = state;
    m_task = startJob(state->source.token(), &SynthesizedTyping::run, this, state);
}

QCoro::Task<bool> SynthesizedTyping::pause(std::chrono::milliseconds span, CancellationToken token)
{
    if (token.isCancelled())
        co_return false;
    // Declared before the stop callback and so destroyed after it: a cancellation cannot reach a
    // waker that is gone.
    PauseWaker waker;
    const std::unique_ptr<OneShotTimer> timer = m_services.clock->makeOneShotTimer();
    connect(timer.get(), &OneShotTimer::timeout, &waker, &PauseWaker::woke);
    // A cancellation wakes the pause on the next turn of the event loop, never inside cancel().
    const std::stop_callback onCancel(
        token.stopToken(), [&waker] { QMetaObject::invokeMethod(&waker, &PauseWaker::woke, Qt::QueuedConnection); });
    timer->start(span);
    co_await waitForSignal(&waker, &PauseWaker::woke);
    // Timer and cancellation raise the same signal, so the token decides the result: a
    // cancellation that lands together with the timeout gives false.
    co_return !token.isCancelled();
}

QCoro::Task<> SynthesizedTyping::run(std::shared_ptr<Run> state, CancellationToken token)
{
    // Cancelled before it began: nothing is posted, installed or recorded.
    if (token.isCancelled()) {
        state->ended = true;
        co_return;
    }
    const QPointer<SynthesizedTyping> self(this);
    TypingBackend *backend = m_services.backend.get();
    const RunningApp target = *state->request.target;
    // Claims the backend for this run; finish releases it only while this still points here.
    m_backendRun = state;
    backend->startStopMonitor();
    state->stopConnection = connect(backend, &TypingBackend::stopPressed, this, [state] { state->source.cancel(); });
    Ending ending = Ending::succeeded;
    QString failure;
    try {
        // A shortcut's keys still held would mix into the first keys.
        // (A local, not a conditional inside the co_await: GCC destroys such a temporary twice.)
        QString text;
        // Keycode mode passes no text to the backend, since its keystrokes are posted from the
        // state.
        if (!state->keystrokes)
            text = state->request.text;
        co_await backend->begin(std::move(text), target.window, token.stopToken());
        if (!self)
            co_return;
        // The target must be the active window: hiding the panel normally hands it the focus back;
        // otherwise it is asked for once.
        const Clock::time_point deadline = m_services.clock->after(m_services.activationBound);
        bool asked = false;
        bool active = false;
        while (!active) {
            if (token.isCancelled()) {
                ending = Ending::cancelled;
                break;
            }
            if (!backend->isRunning(target))
                break;
            const std::optional<RunningApp> now = backend->activeApplication();
            if (now && now->window == target.window) {
                active = true;
                break;
            }
            // Checked after the active window, so a target that became active during the last
            // pause still counts.
            if (m_services.clock->now() >= deadline) {
                ending = Ending::failed;
                failure = focusTextFieldText();
                break;
            }
            if (!asked) {
                backend->activate(target);
                asked = true;
            }
            const bool slept = co_await pause(activationPoll, token);
            if (!self)
                co_return;
            if (!slept) {
                ending = Ending::cancelled;
                break;
            }
        }
        if (active) {
            // Another window becoming active stops the run, as a failure.
            state->activeConnection =
                connect(backend, &TypingBackend::activeWindowChanged, this, [this, state, window = target.window] {
                    // A run already cancelled keeps its reason: setting focusLost now would turn a
                    // click or Escape into a failure.
                    if (state->source.isCancelled())
                        return;
                    // The signal carries no window, so the active one is asked for; a signal that
                    // still finds the target active is ignored.
                    const std::optional<RunningApp> now = m_services.backend->activeApplication();
                    if (!now || now->window != window) {
                        state->focusLost = true;
                        state->source.cancel();
                    }
                });
            // The ending stays succeeded unless typeUnits changes it; lost focus is reported
            // through the state's flag instead.
            co_await typeUnits(state, token, ending);
            if (!self)
                co_return;
        }
    } catch (const KeyInjectionError &error) {
        switch (error.kind()) {
        case KeyInjectionError::Case::keysHeld:
            ending = Ending::failed;
            failure = releaseKeysText();
            break;
        case KeyInjectionError::Case::focusLost:
            state->focusLost = true;
            break;
        case KeyInjectionError::Case::cancelled:
            ending = Ending::cancelled;
            break;
        case KeyInjectionError::Case::eventCannotBeMade:
            ending = Ending::failed;
            failure = typingFailedText();
            break;
        }
    } catch (const std::exception &) {
        ending = Ending::failed;
        failure = typingFailedText();
    }
    if (!self)
        co_return;
    // A cancelled run shows no sentence. This has to come before the focus check, because a window
    // switch sets focusLost and also cancels the token: the ending may be cancelled here, and the
    // check below makes it failed.
    if (ending == Ending::failed && token.isCancelled())
        ending = Ending::cancelled;
    // Keys stopped because they would have reached another window: never a success.
    if (state->focusLost) {
        ending = Ending::failed;
        failure = focusLostText();
    }
    finish(state, ending);
    // runEnded went out inside finish, and a receiver may have deleted the object. The token comes
    // from the state, as m_request may be cleared by now.
    if (self && ending == Ending::failed)
        Q_EMIT failed(failure, state->request.task);
}

QCoro::Task<> SynthesizedTyping::typeUnits(std::shared_ptr<Run> state, CancellationToken token, Ending &ending)
{
    const QPointer<SynthesizedTyping> self(this);
    TypingBackend *backend = m_services.backend.get();
    const RunningApp target = *state->request.target;
    // Only the upper limit is applied here: 5000 becomes 1000, while 0 or a negative value passes
    // through and skips the pause below.
    const qint64 interval = std::min<qint64>(state->request.intervalMilliseconds, 1000);
    const qsizetype count = state->keystrokes ? state->keystrokes->size() : backend->unitCount();
    for (qsizetype i = 0; i < count; ++i) {
        // Pauses lie between units, not before the first: 3 units at 50 ms pause twice, 100 ms in
        // all.
        if (i > 0 && interval >= 1) {
            const bool slept = co_await pause(std::chrono::milliseconds(interval), token);
            if (!self)
                co_return;
            if (!slept) {
                ending = Ending::cancelled;
                co_return;
            }
        }
        // Needed without an interval too: a stop can arrive while the previous unit was being
        // posted or during the yield.
        if (token.isCancelled()) {
            ending = Ending::cancelled;
            co_return;
        }
        // The target quit, or another window is active: the rest would go elsewhere.
        if (!backend->isRunning(target)) {
            state->focusLost = true;
            co_return;
        }
        // Asked again before each unit because the change signal may not have been delivered yet.
        const std::optional<RunningApp> now = backend->activeApplication();
        if (!now || now->window != target.window) {
            state->focusLost = true;
            co_return;
        }
        if (state->keystrokes) {
            QList<KeycodeTyping::KeyEvent> events = KeycodeTyping::events(state->keystrokes->at(i));
            co_await backend->postKeyEvents(std::move(events));
        } else {
            co_await backend->postUnit(i);
        }
        if (!self)
            co_return;
        // Gives the event loop a chance to deliver clicks, Escape and window switches during a
        // long text without pauses. It follows units 31, 63 and so on, counted from 0, so 70 units
        // yield twice.
        if (i % 32 == 31) {
            if (m_services.yield)
                co_await m_services.yield();
            else
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                co_return;
        }
    }
}

void SynthesizedTyping::finish(const std::shared_ptr<Run> &state, Ending ending)
{
    state->ended = true;
    disconnect(state->stopConnection);
    // Never made when the target did not become active; disconnecting an empty connection does
    // nothing.
    disconnect(state->activeConnection);
    // A newer run may hold the backend already.
    if (m_backendRun.lock() == state) {
        m_services.backend->stopStopMonitor();
        m_services.backend->end();
        m_backendRun.reset();
    }
    switch (ending) {
    case Ending::succeeded:
        record(m_services.telemetry, TelemetryEvent::Outcome::succeeded);
        break;
    case Ending::failed:
        record(m_services.telemetry, TelemetryEvent::Outcome::failed);
        break;
    case Ending::cancelled:
        record(m_services.telemetry, TelemetryEvent::Outcome::cancelled);
        break;
    }
    // After a newer request, m_request belongs to that run and must stay.
    if (m_run == state)
        m_request.reset();
    // Comes last, since a receiver may start a new request or delete the object.
    Q_EMIT runEnded(ending);
}

} // namespace lumetra

#include "SynthesizedTyping.moc"
