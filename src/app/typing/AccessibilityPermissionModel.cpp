/*
 * Holds the last known answer to whether typing is possible and runs a small state machine (idle,
 * requesting, restarting) around functions supplied from outside. The private setters and
 * setPresented compare first and emit only on a real change, so a view can redraw on every signal.
 * requestAccess and restart leave idle before they first suspend, so a second call during that
 * time returns at once. The model may be destroyed while a coroutine waits, which is why the
 * coroutines hold a QPointer and test it before touching members again.
 */
#include "app/typing/AccessibilityPermissionModel.h"

#include "app/ui/InterfaceStrings.h"
#include "platform/support/OneShotTimer.h"

#include <QGuiApplication>
#include <QPointer>

namespace lumetra {

AccessibilityPermissionModel::AccessibilityPermissionModel(Functions functions, std::shared_ptr<const Clock> clock,
                                                           QObject *parent)
    : QObject(parent), m_functions(std::move(functions)), m_clock(std::move(clock))
{
    // A missing checkAccess counts as no access. The member is assigned directly because nobody
    // can be connected to the signals yet.
    m_isEnabled = m_functions.checkAccess && m_functions.checkAccess();
    // Coming back to the application (after setting typing up elsewhere) checks again.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // With the model as context object, Qt drops this connection when the model is destroyed.
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refresh();
        });
    }
}

AccessibilityPermissionModel::~AccessibilityPermissionModel() = default;

bool AccessibilityPermissionModel::isWaylandSession()
{
    // Either sign is enough: with XDG_SESSION_TYPE set to "x11" and a non-empty WAYLAND_DISPLAY
    // the session still counts as Wayland.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString AccessibilityPermissionModel::unavailableText()
{
    if (isWaylandSession())
        return strings::text("Typing into other apps isn’t available in a Wayland session: its apps don’t receive "
                             "the keys Lumetra types. Log out and choose an X11 session at the login screen.");
    return strings::text("Typing into other apps isn’t available: this X server lacks the XTest extension Lumetra "
                         "types with. Log in to an X11 session whose server has it.");
}

QString AccessibilityPermissionModel::settingsErrorText(const QString &helpPage)
{
    if (helpPage.isEmpty())
        return strings::text("The typing help couldn’t be opened: it isn’t installed.");
    // The page is inserted after strings::text returns, so the sentence handed to it is the same
    // for every path.
    return strings::text("The typing help couldn’t be opened. Open it in a web browser: %@")
        .replace(QStringLiteral("%@"), helpPage);
}

QString AccessibilityPermissionModel::restartErrorText()
{
    return strings::text("Lumetra couldn’t restart. Quit and reopen it, then try typing again.");
}

void AccessibilityPermissionModel::setPresented(bool presented)
{
    if (presented == m_isPresented)
        return;
    m_isPresented = presented;
    Q_EMIT isPresentedChanged();
}

void AccessibilityPermissionModel::setEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    m_isEnabled = enabled;
    Q_EMIT isEnabledChanged();
}

void AccessibilityPermissionModel::setOperation(Operation operation)
{
    if (operation == m_operation)
        return;
    m_operation = operation;
    Q_EMIT operationChanged();
}

void AccessibilityPermissionModel::setSettingsError(std::optional<QString> error)
{
    if (error == m_settingsError)
        return;
    m_settingsError = std::move(error);
    Q_EMIT settingsErrorChanged();
}

void AccessibilityPermissionModel::setStartedSetup()
{
    // One-way: nothing in this class sets it back to false.
    if (m_hasStartedSetup)
        return;
    m_hasStartedSetup = true;
    Q_EMIT hasStartedSetupChanged();
}

void AccessibilityPermissionModel::present()
{
    if (m_operation != Operation::idle)
        return;
    // Access and error are brought up to date first, so listeners of isPresentedChanged read the
    // current state.
    refresh();
    setSettingsError(std::nullopt);
    setPresented(true);
    // If the window is already presented, setPresented emits nothing; the new ID still signals
    // this further request.
    m_presentationID = QUuid::createUuid();
    Q_EMIT presentationIDChanged();
}

void AccessibilityPermissionModel::refresh()
{
    setEnabled(m_functions.checkAccess && m_functions.checkAccess());
}

QCoro::Task<> AccessibilityPermissionModel::openAccessibilitySettings()
{
    const QPointer<AccessibilityPermissionModel> self(this);
    setSettingsError(std::nullopt);
    setStartedSetup();
    // Stays false when no openSettings was given, so that case ends in the error sentence as well.
    bool opened = false;
    if (m_functions.openSettings)
        opened = co_await m_functions.openSettings();
    if (self && !opened)
        self->setSettingsError(settingsErrorText(self->m_functions.helpPage));
}

QCoro::Task<> AccessibilityPermissionModel::requestAccess(std::stop_token stop)
{
    if (m_operation != Operation::idle)
        co_return;
    const QPointer<AccessibilityPermissionModel> self(this);
    setOperation(Operation::requesting);
    setSettingsError(std::nullopt);
    if (m_functions.checkAccess && m_functions.checkAccess()) {
        // The stop request is looked at only before setup starts; once the help is being opened it
        // is no longer consulted.
        if (!stop.stop_requested()) {
            setStartedSetup();
            co_await openAccessibilitySettings();
        }
    } else {
        // Without needsFirstRequest the system counts as already asked, which leads to the typing
        // help instead of the prompt.
        bool neverAsked = false;
        if (m_functions.needsFirstRequest)
            neverAsked = co_await m_functions.needsFirstRequest();
        // The wait above may have outlasted the model, so self is tested before any member is
        // used.
        if (self && !stop.stop_requested()) {
            setStartedSetup();
            if (neverAsked) {
                if (m_functions.promptForAccess)
                    m_functions.promptForAccess();
            } else {
                co_await openAccessibilitySettings();
            }
        }
    }
    // Reached after a stop request too, so a cancelled request does not leave the model busy.
    if (self && self->m_operation == Operation::requesting)
        self->setOperation(Operation::idle);
}

QCoro::Task<> AccessibilityPermissionModel::restart()
{
    if (m_operation != Operation::idle)
        co_return;
    const QPointer<AccessibilityPermissionModel> self(this);
    setOperation(Operation::restarting);
    setSettingsError(std::nullopt);
    // A missing onRestart is handled like a restart that threw.
    bool failed = !m_functions.onRestart;
    if (!failed) {
        try {
            co_await m_functions.onRestart();
        } catch (...) {
            failed = true;
        }
    }
    // On success the application is on its way out, still restarting.
    if (self && failed) {
        // The error is set before idle, so a view that becomes usable again already shows it.
        self->setSettingsError(restartErrorText());
        self->setOperation(Operation::idle);
    }
}

void AccessibilityPermissionModel::accessibilityChanged()
{
    // The timer is made and connected once, on first use; connecting on each call would multiply
    // the refreshes. Notices at 0, 100 and 200 ms give one refresh at about 350 ms.
    if (!m_refreshTimer) {
        m_refreshTimer = m_clock->makeOneShotTimer();
        connect(m_refreshTimer.get(), &OneShotTimer::timeout, this, &AccessibilityPermissionModel::refresh);
    }
    // A newer notice replaces the pending re-check.
    m_refreshTimer->start(recheckDelay);
}

} // namespace lumetra
