#pragma once
// The telemetry client of the process. It holds the user's consent to usage analytics and crash
// reports, persisted in the user defaults under "shareUsageAnalyticsAndDiagnostics" (on when absent),
// starts the backend once at process start with the consent of this run and of the previous one
// ("telemetryPreviousSessionEnabled"), and forwards recorded events to the backend while consent
// holds. Nothing is queued: an event recorded before start or without consent is lost.
// GUI thread only.
#include "app/telemetry/TelemetryEvent.h"

#include <QObject>
#include <memory>

namespace lumetra {

class TelemetryBackend;
class UserDefaults;

class AppTelemetry : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool started READ isStarted NOTIFY startedChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    static inline const QString kConsentKey = QStringLiteral("shareUsageAnalyticsAndDiagnostics");
    static inline const QString kPreviousSessionKey = QStringLiteral("telemetryPreviousSessionEnabled");

    AppTelemetry(UserDefaults &defaults, std::shared_ptr<TelemetryBackend> backend, QObject *parent = nullptr);

    // The process's instance, made on first use with the standard user defaults and the analytics
    // backend over the local client (endpoint from the build settings). Owned by the application
    // object.
    static AppTelemetry &shared();

    bool isStarted() const { return m_started; }
    bool isEnabled() const { return m_enabled; }
    // Persists a change of consent and, once started, passes it to the backend. Assigning the
    // current value does nothing.
    void setEnabled(bool enabled);

    // Once per process, before the application object is created; later calls do nothing.
    void start();
    // Hands the event to the backend when started and consenting; drops it otherwise.
    void record(const TelemetryEvent &event);

Q_SIGNALS:
    void startedChanged(bool started);
    void enabledChanged(bool enabled);

private:
    UserDefaults &m_defaults;
    std::shared_ptr<TelemetryBackend> m_backend;
    bool m_started = false;
    bool m_enabled = true;
};

} // namespace lumetra
