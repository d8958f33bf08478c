#pragma once
// The clipboard panel's plain window in its three states, for the screenshots: storage being
// opened, storage unavailable (held by another copy) with Retry, and ready with the newest entries
// of a throwaway store.
#include <QString>
#include <memory>

class QWidget;

namespace lumetra {

class AppTelemetry;
struct WorkerPools;

class PanelStates {
public:
    // Opens the models' storage; the store lives in memory. `pools` and `telemetry` must outlive
    // the object.
    PanelStates(WorkerPools &pools, AppTelemetry &telemetry, const QString &settingsPath);
    ~PanelStates();

    // A new window over the model of each state; the caller owns it.
    QWidget *preparing() const;
    QWidget *unavailable() const;
    QWidget *ready() const;

private:
    struct Models;
    std::unique_ptr<Models> m_models;
};

} // namespace lumetra
