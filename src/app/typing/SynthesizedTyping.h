#pragma once
// Types a text into another application as key events: one run at a time, on the GUI thread,
// paced by the typing interval and stopped by a click, Escape, another active window or a new
// request. A request cancels the run under way first; an empty text stops there. Without access to
// key events the permission window is presented instead; a target that is absent, gone or one of our
// own windows is refused with a sentence. Applications listed under "keycodeTypingApps" are typed
// as the keys of the current layout (the whole text is converted first, nothing typed when a
// character has no key); the others character by character (code points). The run waits until no
// key is held any longer (a shortcut's Ctrl or Super), then until the target is the active window
// (asking for it once), then types unit by unit: before each unit it stops when cancelled. Keys go
// only to the target: the backend checks the focus with each key, and the run stops at the first
// sign that the target lost it (another window named active, the target gone, a key refused) and
// fails with `focusLostText`. A newer request ends the run under way, also while it waits for held
// keys. It records "started" and then "succeeded", "failed" or "cancelled" (nothing typed is logged
// or recorded). Whoever shows the outcome follows `typingStarts` and `failed`, whoever asked.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "platform/support/Clock.h"
#include "platform/x11/KeycodeTyping.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class AccessibilityPermissionModel;
class AppTelemetry;
class TypingBackend;
class UserDefaults;

class SynthesizedTyping : public QObject {
    Q_OBJECT

public:
    // One request to type.
    struct Request {
        QString text;
        std::optional<RunningApp> target;
        // Milliseconds between two units; below 1 for none, above 1000 taken as 1000.
        qint64 intervalMilliseconds = 0;
        // Whether a snippet shortcut asked for it.
        bool fromSnippetShortcut = false;
        // Cancelled when the typing is (set by `type`).
        CancellationToken task;
    };

    struct Services {
        // The window system's side; owned from now on.
        std::unique_ptr<TypingBackend> backend;
        AccessibilityPermissionModel *accessibility = nullptr;
        AppTelemetry *telemetry = nullptr;
        // Where "keycodeTypingApps" and "typingIntervalMilliseconds" are read.
        const UserDefaults *defaults = nullptr;
        // The pauses between units and the waits for the target's activation.
        std::shared_ptr<const Clock> clock = Clock::system();
        // Gives the GUI thread to other work once (none: one turn of the event loop).
        std::function<QCoro::Task<>()> yield = {};
        // How long a run waits for its target to become the active window.
        std::chrono::milliseconds activationBound{1000};
    };

    // How a run ended.
    enum class Ending { succeeded, failed, cancelled };

    // How often the activation wait looks at the active window.
    static constexpr std::chrono::milliseconds activationPoll{20};

    SynthesizedTyping(Services services, QObject *parent = nullptr);
    ~SynthesizedTyping() override;

    // The settings key of the pause between two units, in milliseconds.
    static QString intervalKey();
    // The stored pause between two units: "typingIntervalMilliseconds", 0 when absent or not an
    // integer (or without settings).
    qint64 configuredInterval() const;

    void type(Request request);
    // Cancels the run under way, if any, without waiting for it.
    void cancel();
    // Whether a run is under way (started and not ended).
    bool isTyping() const;
    // The request of the run under way.
    const std::optional<Request> &request() const { return m_request; }

    // The sentences shown to the person.
    static QString focusTextFieldText();
    static QString typingFailedText();
    static QString releaseKeysText();
    // A run stopped because the target no longer had the focus.
    static QString focusLostText();

Q_SIGNALS:
    // A run ended (not sent for a run cancelled before it began).
    void runEnded(lumetra::SynthesizedTyping::Ending ending);
    // A request passed every check: its typing task starts right after this.
    void typingStarts();
    // A request failed with the sentence to show; `task` is the typing that failed (an empty token
    // for a request refused before it began), so the receiver can tell whether it was cancelled
    // meanwhile.
    void failed(const QString &message, const lumetra::CancellationToken &task);

private:
    struct Run;
    QCoro::Task<> run(std::shared_ptr<Run> state, CancellationToken token);
    QCoro::Task<bool> pause(std::chrono::milliseconds span, CancellationToken token);
    QCoro::Task<> typeUnits(std::shared_ptr<Run> state, CancellationToken token, Ending &ending);
    void finish(const std::shared_ptr<Run> &state, Ending ending);
    bool isOwnWindow(const RunningApp &app) const;

    Services m_services;
    std::optional<Request> m_request;
    std::shared_ptr<Run> m_run;
    std::optional<Job<void>> m_task;
    // The run that uses the backend now (its key events, its stop monitor).
    std::weak_ptr<Run> m_backendRun;
    // Last: cancels every run when the object goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::SynthesizedTyping::Ending)
