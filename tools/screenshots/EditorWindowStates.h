#pragma once
// The editor window's pictures for the screenshots: its list column over a seeded store.
#include <QString>
#include <functional>

namespace lumetra {

class AppTelemetry;
struct WorkerPools;

// Writes "editor-" + "history", "snippets" (badges, a secure snippet, an unsaved new one),
// "no-results", "no-matching-snippets", "loading" and "several-rows-menu" through `file`
// (view name → path). False when one could not be written.
bool captureEditorWindowStates(WorkerPools &pools, AppTelemetry &telemetry,
                               const std::function<QString(const char *)> &file);

} // namespace lumetra
