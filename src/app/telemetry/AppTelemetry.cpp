/*
 * Gates telemetry on the user's consent and keeps that consent in the user defaults. start hands
 * the backend the consent of this run and the previous one, and record passes events on only after
 * that and while consent holds. A second stored flag tells the next run whether this one kept its
 * consent from start to end, which decides what happens to its crash reports.
 */
#include "app/telemetry/AppTelemetry.h"

#include "app/telemetry/AnalyticsTelemetryBackend.h"
#include "app/telemetry/BuildSettings.h"
#include "app/telemetry/TelemetryBackend.h"
#include "platform/settings/UserDefaults.h"
#include "platform/telemetry/LocalTelemetryClient.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumetra {

namespace {
// The shared backend owns the local client it drives.
class SharedAnalyticsBackend : public AnalyticsTelemetryBackend {
public:
    // The base is initialised first and binds to the client itself, so moving the unique_ptr
    // afterwards leaves its reference valid.
    explicit SharedAnalyticsBackend(std::unique_ptr<LocalTelemetryClient> client)
        : AnalyticsTelemetryBackend(*client), m_client(std::move(client))
    {}

private:
    // Destroyed before the base part, whose destructor does not use the client.
    std::unique_ptr<LocalTelemetryClient> m_client;
};
} // namespace

AppTelemetry::AppTelemetry(UserDefaults &defaults, std::shared_ptr<TelemetryBackend> backend, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_backend(std::move(backend)),
      m_enabled(defaults.boolValue(kConsentKey).value_or(true))
{}

AppTelemetry &AppTelemetry::shared()
{
    // Initialised once. When the application object deletes the instance the pointer turns null
    // and no new one is made, so shared must not be called after that.
    static QPointer<AppTelemetry> instance = [] {
        LocalTelemetryClient::Configuration configuration;
        configuration.endpoint = build::telemetryEndpoint();
        configuration.stateFolder = LocalTelemetryClient::defaultStateFolder();
        configuration.appVersion = build::appVersion();
        auto backend =
            std::make_shared<SharedAnalyticsBackend>(std::make_unique<LocalTelemetryClient>(std::move(configuration)));
        // Ends with the application object, so that the client's disk work is finished before.
        return QPointer(new AppTelemetry(UserDefaults::standard(), std::move(backend), QCoreApplication::instance()));
    }();
    Q_ASSERT(instance);
    return *instance;
}

void AppTelemetry::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_defaults.setBool(kConsentKey, enabled);
    // Giving consent again does not restore the flag. A run that starts with true, withdraws and
    // then consents again leaves false, so the next start passes previousSessionEnabled as false.
    if (!enabled)
        m_defaults.setBool(kPreviousSessionKey, false);
    Q_EMIT enabledChanged(enabled);
    if (m_started)
        m_backend->setEnabled(enabled);
}

void AppTelemetry::start()
{
    if (m_started)
        return;
    m_started = true;
    Q_EMIT startedChanged(true);
    // Read before the next line overwrites the flag with this run's consent. Without consent now,
    // the result is false whatever was stored.
    const bool previousSessionEnabled = m_enabled && m_defaults.boolValue(kPreviousSessionKey).value_or(false);
    m_defaults.setBool(kPreviousSessionKey, m_enabled);
    m_backend->configure(m_enabled, previousSessionEnabled);
    // Comes after configure, because the analytics backend drops events until it is configured.
    // Without consent, record drops this one too.
    record(TelemetryEvent::appStarted());
}

void AppTelemetry::record(const TelemetryEvent &event)
{
    if (!m_started || !m_enabled)
        return;
    m_backend->send(event);
}

} // namespace lumetra
