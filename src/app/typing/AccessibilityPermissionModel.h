#pragma once
// Whether Lumetra may type into other applications, and the permission window's state. On X11 no
// permission is asked for: typing is possible when the display takes XTest key events and the
// session is not a native Wayland one. The model knows the last answer (`isEnabled`), asks the
// scenes to show the permission window (`present`: `isPresented` and a new `presentationID`),
// sends the person to the typing help (`openAccessibilitySettings`), and restarts the application
// (`restart`). Its five ways of reaching the system are given when it is made.
//
// `isEnabled` is checked again when the application becomes active, and 150 ms after the last of a
// burst of `accessibilityChanged` calls (the trigger of a re-check; the desktop sends no such
// notice on X11).
//
// Threading: GUI thread only.
#include "platform/support/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class OneShotTimer;

class AccessibilityPermissionModel : public QObject {
    Q_OBJECT

public:
    enum class Operation { idle, requesting, restarting };

    struct Functions {
        // Whether key events can be posted now.
        std::function<bool()> checkAccess;
        // Whether the system was never asked (its answer comes asynchronously).
        std::function<QCoro::Task<bool>()> needsFirstRequest;
        // Shows the system's own prompt.
        std::function<void()> promptForAccess;
        // Opens the typing help; false when it could not be opened.
        std::function<QCoro::Task<bool>()> openSettings;
        // Where the typing help page is (or is installed to), for the sentence when it cannot be
        // opened.
        QString helpPage;
        // Restarts the application; throws when the restart failed.
        std::function<QCoro::Task<>()> onRestart;
    };

    // The delay between the last `accessibilityChanged` and the re-check.
    static constexpr std::chrono::milliseconds recheckDelay{150};

    // `isEnabled` is read through `checkAccess` at once.
    explicit AccessibilityPermissionModel(Functions functions, std::shared_ptr<const Clock> clock = Clock::system(),
                                          QObject *parent = nullptr);
    ~AccessibilityPermissionModel() override;

    // A native Wayland session ($XDG_SESSION_TYPE "wayland", or $WAYLAND_DISPLAY set), where one
    // application cannot type into another.
    static bool isWaylandSession();
    // Why typing into other applications is not available in this session (a native Wayland
    // session, else an X server without XTest) and what to do.
    static QString unavailableText();
    // The sentences shown when the typing help at `helpPage` cannot be opened and when the restart
    // failed.
    static QString settingsErrorText(const QString &helpPage);
    static QString restartErrorText();

    bool isPresented() const { return m_isPresented; }
    // The permission window sets it back to false when it goes away.
    void setPresented(bool presented);
    const QUuid &presentationID() const { return m_presentationID; }
    bool hasStartedSetup() const { return m_hasStartedSetup; }
    bool isEnabled() const { return m_isEnabled; }
    Operation operation() const { return m_operation; }
    const std::optional<QString> &settingsError() const { return m_settingsError; }

    // Asks for the permission window (again), after checking access; nothing while a request or a
    // restart runs.
    void present();
    // Whether key events can be posted now (asks the system; changes nothing here).
    bool checkAccess() const { return m_functions.checkAccess && m_functions.checkAccess(); }
    // `isEnabled` = `checkAccess`.
    void refresh();
    // Sends the person to the typing help; `settingsError` when it could not be opened.
    QCoro::Task<> openAccessibilitySettings();
    // The system's prompt the first time, the typing help afterwards; nothing while an operation
    // runs. `stop` is the caller's cancellation.
    QCoro::Task<> requestAccess(std::stop_token stop = {});
    // Restarts the application; on failure `settingsError` and back to idle.
    QCoro::Task<> restart();
    // The desktop's notice that access may have changed: one re-check after the last of a burst.
    void accessibilityChanged();

Q_SIGNALS:
    void isPresentedChanged();
    void presentationIDChanged();
    void hasStartedSetupChanged();
    void isEnabledChanged();
    void operationChanged();
    void settingsErrorChanged();

private:
    void setEnabled(bool enabled);
    void setOperation(Operation operation);
    void setSettingsError(std::optional<QString> error);
    void setStartedSetup();

    Functions m_functions;
    std::shared_ptr<const Clock> m_clock;
    bool m_isPresented = false;
    QUuid m_presentationID = QUuid::createUuid();
    bool m_hasStartedSetup = false;
    bool m_isEnabled = false;
    Operation m_operation = Operation::idle;
    std::optional<QString> m_settingsError;
    std::unique_ptr<OneShotTimer> m_refreshTimer;
};

} // namespace lumetra
