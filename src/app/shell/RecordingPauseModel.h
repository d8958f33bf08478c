#pragma once
// The recording pause chosen from the tray menu: for a number of minutes or until the application
// next starts. A timed pause ends by itself on the continuous clock, so time asleep counts. Every
// accepted pause and every resume that ended a pause is reported through `pauseApplied` (connected
// to the system clipboard's pause flag). Nothing is stored: each start of the application records.
//
// Threading: GUI thread only, the resume timer included.
#include "platform/support/Clock.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class OneShotTimer;

// Whether recording runs, or is paused and until when.
struct RecordingPauseState {
    enum class Kind { running, paused };

    static RecordingPauseState running() { return {}; }
    // `until`: the wall-clock moment a timed pause is due to end (for display only); none for a
    // pause until the application restarts.
    static RecordingPauseState paused(std::optional<QDateTime> until) { return {Kind::paused, std::move(until)}; }

    bool isPaused() const { return kind == Kind::paused; }

    Kind kind = Kind::running;
    std::optional<QDateTime> until;

    bool operator==(const RecordingPauseState &) const = default;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::RecordingPauseState)

namespace lumetra {

class RecordingPauseModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(lumetra::RecordingPauseState state READ state NOTIFY stateChanged)

public:
    // Recording runs, no timer, not stopped. Dates and timers come from `clock`.
    explicit RecordingPauseModel(std::shared_ptr<const Clock> clock = Clock::system(), QObject *parent = nullptr);
    // Cancels a running timer.
    ~RecordingPauseModel() override;

    RecordingPauseState state() const { return m_state; }

    // Pauses for `seconds` (the chosen minutes times 60), or until the application restarts when
    // none is given. Replaces a current pause and its timer. Ignored once stopped.
    void pause(std::optional<double> seconds = std::nullopt);
    // Ends a pause; nothing while running or once stopped.
    void resume();
    // At quit: cancels the timer and ignores every later pause and resume; the state stays.
    void stop();

Q_SIGNALS:
    void stateChanged(const lumetra::RecordingPauseState &state);
    // True after every accepted pause (a repeated one too), false after a resume that ended one;
    // never on creation or stop.
    void pauseApplied(bool paused);

private:
    void setState(RecordingPauseState state);
    void cancelTimer();

    RecordingPauseState m_state;
    const std::shared_ptr<const Clock> m_clock;
    // The resume timer, made at the first timed pause; armed while a timed pause runs.
    std::unique_ptr<OneShotTimer> m_resumeTimer;
    bool m_isStopped = false;
};

} // namespace lumetra
