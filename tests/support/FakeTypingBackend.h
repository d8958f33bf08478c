#pragma once
// Typing's window-system side, faked: an active application the test sets, targets that run until
// the test says they quit, a keycode map given by the test, a run whose start can be held (as if
// keys were still down) or fail, and a log of everything posted and asked for ("begin", "unit 3",
// "keys …", "activate", "monitor on", "monitor off", "end"). GUI thread only.
#include "app/typing/TypingBackend.h"
#include "platform/x11/X11KeyInjector.h"

#include <QCoro/QCoroSignal>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

namespace lumetra::test {

class FakeTypingBackend final : public TypingBackend {
    Q_OBJECT

public:
    bool postEvents = true;
    std::optional<RunningApp> active;
    // Windows whose application quit.
    QSet<std::uint32_t> gone;
    // Activating a window makes it the active one.
    bool activationWorks = true;
    // The keycode map; none: the layout cannot be read.
    std::optional<KeycodeTyping> keycodeMap;
    // While set, `begin` waits until `releaseBegin`.
    bool holdBegin = false;
    // `begin` fails with this after its wait.
    std::optional<KeyInjectionError::Case> beginFailure;
    // A unit whose posting fails, and how.
    std::optional<qsizetype> failingUnit;
    KeyInjectionError::Case unitFailure = KeyInjectionError::Case::eventCannotBeMade;
    // The window the last run was begun for.
    std::uint32_t beganWindow = 0;
    // Called after each unit or keystroke was posted, with its index.
    std::function<void(qsizetype)> afterPost;
    QStringList log;
    bool monitoring = false;

    // Lets a held `begin` go on.
    void releaseBegin()
    {
        holdBegin = false;
        Q_EMIT beginReleased();
    }
    // Whatever posted units typed, in order (the code points of the units posted).
    QString typed;

    bool canPostEvents() override { return postEvents; }
    std::optional<RunningApp> activeApplication() override { return active; }
    bool isRunning(const RunningApp &app) override { return !gone.contains(app.window); }
    void activate(const RunningApp &app) override
    {
        log << QStringLiteral("activate");
        if (activationWorks)
            active = app;
    }
    KeycodeTyping keycodeTyping() override
    {
        if (!keycodeMap)
            throw KeycodeTypingFailure(KeycodeTypingFailure::Case::unavailableLayout);
        return *keycodeMap;
    }
    QCoro::Task<> begin(QString text, std::uint32_t window, std::stop_token stop) override
    {
        log << QStringLiteral("begin");
        beganWindow = window;
        if (holdBegin)
            co_await qCoro(this, &FakeTypingBackend::beginReleased);
        if (stop.stop_requested())
            throw KeyInjectionError(KeyInjectionError::Case::cancelled);
        if (beginFailure)
            throw KeyInjectionError(*beginFailure);
        const QList<uint> codePoints = text.toUcs4();
        m_units = QList<char32_t>(codePoints.cbegin(), codePoints.cend());
        m_posted = 0;
    }
    qsizetype unitCount() const override { return m_units.size(); }
    QCoro::Task<> postUnit(qsizetype index) override
    {
        if (failingUnit == index)
            throw KeyInjectionError(unitFailure);
        log << QStringLiteral("unit %1").arg(index);
        typed += QString::fromUcs4(&m_units[index], 1);
        if (afterPost)
            afterPost(index);
        co_return;
    }
    QCoro::Task<> postKeyEvents(QList<KeycodeTyping::KeyEvent> events) override
    {
        if (failingUnit == m_posted)
            throw KeyInjectionError(unitFailure);
        QStringList keys;
        for (const KeycodeTyping::KeyEvent &event : events) {
            const char *kind = event.kind == KeycodeTyping::KeyEvent::Kind::flagsChanged ? "flags"
                               : event.kind == KeycodeTyping::KeyEvent::Kind::keyDown    ? "down"
                                                                                         : "up";
            keys << QStringLiteral("%1 %2 0x%3").arg(QLatin1String(kind)).arg(event.keyCode).arg(event.flags, 0, 16);
        }
        log << QStringLiteral("keys ") + keys.join(QStringLiteral(", "));
        if (afterPost)
            afterPost(m_posted);
        ++m_posted;
        co_return;
    }
    void end() override { log << QStringLiteral("end"); }
    void startStopMonitor() override
    {
        monitoring = true;
        log << QStringLiteral("monitor on");
    }
    void stopStopMonitor() override
    {
        monitoring = false;
        log << QStringLiteral("monitor off");
    }

    // What the test does to the window system.
    void pressStop() { Q_EMIT stopPressed(); }
    void switchTo(std::optional<RunningApp> app)
    {
        active = std::move(app);
        Q_EMIT activeWindowChanged();
    }

Q_SIGNALS:
    void beginReleased();

private:
    QList<char32_t> m_units;
    qsizetype m_posted = 0;
};

} // namespace lumetra::test
