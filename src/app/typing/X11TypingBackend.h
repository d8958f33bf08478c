#pragma once
// Typing's window-system side on X11: XTest key events (`X11KeyInjector`), the active window and
// its switches (`X11TypingTarget`) and the stop keys (`X11TypingStopMonitor`). Each part connects
// to the X server when it is first needed, so that making it opens no connection.
//
// Threading: GUI thread only.
#include "app/typing/TypingBackend.h"
#include "platform/x11/X11KeyInjector.h"

#include <memory>
#include <optional>

namespace lumetra {

class X11TypingStopMonitor;
class X11TypingTarget;

class X11TypingBackend final : public TypingBackend {
    Q_OBJECT

public:
    explicit X11TypingBackend(QObject *parent = nullptr);
    ~X11TypingBackend() override;

    bool canPostEvents() override;
    std::optional<RunningApp> activeApplication() override;
    bool isRunning(const RunningApp &app) override;
    void activate(const RunningApp &app) override;
    KeycodeTyping keycodeTyping() override;
    QCoro::Task<> begin(QString text, std::uint32_t window, std::stop_token stop) override;
    qsizetype unitCount() const override;
    QCoro::Task<> postUnit(qsizetype index) override;
    QCoro::Task<> postKeyEvents(QList<KeycodeTyping::KeyEvent> events) override;
    void end() override;
    void startStopMonitor() override;
    void stopStopMonitor() override;

private:
    X11KeyInjector &injector();
    X11TypingTarget &target();

    std::unique_ptr<X11KeyInjector> m_injector;
    std::unique_ptr<X11TypingTarget> m_target;
    std::unique_ptr<X11TypingStopMonitor> m_monitor;
    // The injector's run under way; ended by `end` (or with the backend).
    X11KeyInjector::Run m_run;
};

} // namespace lumetra
