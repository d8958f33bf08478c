#pragma once
// Types text into the window that has the keyboard focus, exactly, on any layout and group: key
// events through XTest on a connection of its own. A character is typed with the key and the Shift
// and third-level (AltGr) presses that give it in the current keymap, group and locked modifiers
// (Caps Lock on still gives the exact case and stays on); dead keys do not count. A character the
// layout lacks is typed on a spare keycode (one without symbols) that is mapped to its keysym for
// the time being; several of them are mapped in one batch.
//
// Clients read the keyboard mapping again only when a MappingNotify reaches them, and read it as it
// is at that moment; so a remapped keycode keeps its keysym until the client that gets the keys has
// handled every key typed on it: the focused window is pinged (_NET_WM_PING), and its answer comes
// after every event sent to it before (the answer comes to the root window, sent with either
// SubstructureNotify or StructureNotify, so both are selected there). A window that takes no pings is given the restore
// delay after the last key instead. A remapped keycode is given another keysym only when every spare keycode is taken.
// Every remap is undone once the run has ended (however it ended) and the client has answered (or the delay has
// passed), or at once when the injector goes. A layout or group change during a run is followed. Nothing typed is
// logged.
//
// A run may be bound to a window: then each key is posted only while the input focus rests on that
// window or a window inside it. The focus is read under a grab of the X server, and the key's events
// are posted before the grab ends, so that no other client can move the focus in between; once the
// focus is elsewhere the run fails (`focusLost`) without posting any part of that key.
//
// One run at a time: a later `begin` ends the run under way, and a `begin` still waiting for held
// keys gives way to a later one (or to a stop request) and fails as `cancelled`.
//
// Threading: lives on the GUI thread and is called there; its waits (keys held down, a remap's
// delay) are awaited timers. Each key is followed by one round trip to the X server, which tells a
// failed request or a lost connection at once; a bound run adds one more for reading the focus.
#include "platform/x11/KeycodeTyping.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stop_token>

namespace lumetra {

class KeyInjectionError : public std::exception {
public:
    enum class Case {
        // A key was still down when the wait for its release ended.
        keysHeld,
        // No display, no XTEST, a failed request or a lost connection.
        eventCannotBeMade,
        // The input focus left the run's window.
        focusLost,
        // A later run began, or a stop was requested, while this one waited or worked.
        cancelled,
    };

    explicit KeyInjectionError(Case kind) : m_case(kind) {}
    Case kind() const noexcept { return m_case; }
    const char *what() const noexcept override
    {
        switch (m_case) {
        case Case::keysHeld:
            return "keys held";
        case Case::focusLost:
            return "focus lost";
        case Case::cancelled:
            return "cancelled";
        case Case::eventCannotBeMade:
            break;
        }
        return "event cannot be made";
    }

private:
    Case m_case;
};

class X11KeyInjector : public QObject {
    Q_OBJECT
public:
    // How long a remapped keycode keeps its keysym after its last key when the focused window takes
    // no pings (measured against the typing target: see docs/ARCHITECTURE.md).
    static constexpr std::chrono::milliseconds defaultRestoreDelay{150};

    struct Options {
        std::chrono::milliseconds restoreDelay = defaultRestoreDelay;
        // How long the first key waits for keys held down (a shortcut's Ctrl or Super).
        std::chrono::milliseconds keysHeldBound{2000};
        // How long a reuse or restore of remapped keycodes waits at most for the focused window's
        // answer to a ping (a client busy for longer may read a key with the next keysym).
        std::chrono::milliseconds pingBound{2000};
    };

    // Ends its run when destroyed (done, failed, cancelled, or its coroutine destroyed).
    class Run {
    public:
        Run() = default;
        Run(X11KeyInjector *injector, quint64 ticket) : m_injector(injector), m_ticket(ticket) {}
        Run(Run &&other) noexcept
            : m_injector(std::exchange(other.m_injector, nullptr)), m_ticket(std::exchange(other.m_ticket, 0))
        {}
        Run &operator=(Run &&other) noexcept
        {
            end();
            m_injector = std::exchange(other.m_injector, nullptr);
            m_ticket = std::exchange(other.m_ticket, 0);
            return *this;
        }
        ~Run() { end(); }
        // Ends this run; nothing when a later run replaced it already.
        void end()
        {
            if (m_injector)
                m_injector->endRun(m_ticket);
            m_injector = nullptr;
        }

    private:
        QPointer<X11KeyInjector> m_injector;
        quint64 m_ticket = 0;
    };

    // Connects to the display named by $DISPLAY.
    explicit X11KeyInjector(QObject *parent = nullptr);
    explicit X11KeyInjector(Options options, QObject *parent = nullptr);
    // Undoes every remap at once.
    ~X11KeyInjector() override;

    // Whether keys can be typed: a display with XTEST and the keyboard extension.
    bool isAvailable() const;

    // Starts a run over `text`, whose code points are the units (a lone surrogate is U+FFFD); a
    // keycode-mode run passes no text. Keys go only to `focusWindow` and the windows inside it
    // (none: wherever the focus is). Ends the run under way, then waits, bounded, until no key is
    // down. Throws KeyInjectionError (`keysHeld`; `cancelled` when a later `begin` or `stop` came
    // during the wait; `eventCannotBeMade`).
    QCoro::Task<Run> begin(QString text = {}, std::uint32_t focusWindow = 0, std::stop_token stop = {});
    qsizetype unitCount() const;
    // Types unit `index` of the run: Tab is Tab; LF or CR is Return, and the LF of CR LF posts
    // nothing; other control characters post nothing. Throws KeyInjectionError (`focusLost`;
    // `cancelled` when the run ended while the unit waited for a remap).
    QCoro::Task<void> postUnit(qsizetype index);
    // Keycode mode: Shift, then the layout's third-level shift for Option, the key, and the
    // releases in reverse order. Never remaps. Throws KeyInjectionError.
    QCoro::Task<void> postKeystroke(KeycodeTyping::Keystroke keystroke);
    // Keycode mode: posts the events in order (`KeycodeTyping::events`); a change of the held
    // modifiers presses or releases Shift or the third-level shift. Nothing is posted when any key
    // is missing from the layout. Never remaps. Throws KeyInjectionError.
    QCoro::Task<void> postKeyEvents(QList<KeycodeTyping::KeyEvent> events);

    // Whether the display named by $DISPLAY takes XTest key events (a connection of its own, made
    // and closed for the question).
    static bool isSupported();
    // The map of the current layout for keycode typing; throws KeycodeTypingFailure.
    KeycodeTyping keycodeTyping();

    // Awaits until no keycode is remapped any longer (after the delay of the last key).
    QCoro::Task<void> restoreRemaps();
    int remappedCount() const;
    int sparePoolSize() const;

Q_SIGNALS:
    // Every remapped keycode holds its own keysyms again.
    void remapsRestored();

private:
    void endRun(quint64 ticket);

    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumetra
