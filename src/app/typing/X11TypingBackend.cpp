#include "app/typing/X11TypingBackend.h"

#include "platform/x11/X11TypingStopMonitor.h"
#include "platform/x11/X11TypingTarget.h"

#include <QPointer>

namespace lumetra {

X11TypingBackend::X11TypingBackend(QObject *parent) : TypingBackend(parent) {}

X11TypingBackend::~X11TypingBackend()
{
    m_run.end();
}

X11KeyInjector &X11TypingBackend::injector()
{
    if (!m_injector)
        m_injector = std::make_unique<X11KeyInjector>();
    return *m_injector;
}

X11TypingTarget &X11TypingBackend::target()
{
    if (!m_target) {
        m_target = std::make_unique<X11TypingTarget>();
        connect(m_target.get(), &X11TypingTarget::activeWindowChanged, this, &TypingBackend::activeWindowChanged);
    }
    return *m_target;
}

bool X11TypingBackend::canPostEvents()
{
    return X11KeyInjector::isSupported();
}

std::optional<RunningApp> X11TypingBackend::activeApplication()
{
    return target().current();
}

bool X11TypingBackend::isRunning(const RunningApp &app)
{
    return target().isRunning(app);
}

void X11TypingBackend::activate(const RunningApp &app)
{
    target().activate(app);
}

KeycodeTyping X11TypingBackend::keycodeTyping()
{
    return injector().keycodeTyping();
}

QCoro::Task<> X11TypingBackend::begin(QString text, std::uint32_t window, std::stop_token stop)
{
    const QPointer<X11TypingBackend> self(this);
    // The target connection follows the active window from now on.
    target();
    // A run that was not ended yet ends before the next begins; the injector makes an earlier begin
    // that still waits give way to this one, so only the newest run ever holds the text.
    m_run.end();
    X11KeyInjector::Run run = co_await injector().begin(std::move(text), window, std::move(stop));
    if (self)
        self->m_run = std::move(run);
}

qsizetype X11TypingBackend::unitCount() const
{
    return m_injector ? m_injector->unitCount() : 0;
}

QCoro::Task<> X11TypingBackend::postUnit(qsizetype index)
{
    co_await injector().postUnit(index);
}

QCoro::Task<> X11TypingBackend::postKeyEvents(QList<KeycodeTyping::KeyEvent> events)
{
    co_await injector().postKeyEvents(std::move(events));
}

void X11TypingBackend::end()
{
    m_run.end();
}

void X11TypingBackend::startStopMonitor()
{
    if (!m_monitor) {
        m_monitor = std::make_unique<X11TypingStopMonitor>();
        connect(m_monitor.get(), &X11TypingStopMonitor::stopPressed, this, &TypingBackend::stopPressed);
    }
    m_monitor->start();
}

void X11TypingBackend::stopStopMonitor()
{
    if (m_monitor)
        m_monitor->stop();
}

} // namespace lumetra
