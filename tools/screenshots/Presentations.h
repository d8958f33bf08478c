#pragma once
// The clipboard panel's presentations for the screenshots, shown by the presentation modifier over
// a small host window: the alert of a failed save, the save dialog of an image, and the Quick Look
// window of an image, a PDF, a text and a file of unknown kind.
#include <QString>
#include <functional>

namespace lumetra {

class AppTelemetry;
struct WorkerPools;

// Renders each through `file` (view name → path); false when one could not be written.
bool capturePresentations(WorkerPools &pools, AppTelemetry &telemetry,
                          const std::function<QString(const char *)> &file);

} // namespace lumetra
