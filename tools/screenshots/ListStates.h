#pragma once
// The panel's list and search field for the screenshots: a mixed history (text, link, file, image,
// PDF, rich text, secure, snippets) from a seeded throwaway store, a search with sections and a
// completion hint, the Ctrl number badges, the empty history, the empty snippets, a load error and
// the field alone with a hint.
#include <QString>
#include <memory>

class QDir;

namespace lumetra {

class AppTelemetry;
struct WorkerPools;

class ListStates {
public:
    // `pools` and `telemetry` must outlive the object.
    ListStates(WorkerPools &pools, AppTelemetry &telemetry);
    ~ListStates();

    // Renders every state into `<output>/<state>-<paletteName>.png`; false when one failed.
    bool captureAll(const QDir &output, const QString &paletteName);

private:
    struct Store;
    std::unique_ptr<Store> m_store;
};

} // namespace lumetra
