#pragma once
// The editor window's toolbar and its confirmations for the screenshots.
#include <QString>
#include <functional>

namespace lumetra {

struct WorkerPools;
class AppTelemetry;

// Writes "editor-toolbar-" + "snippets", "history", "filter-menu" (a filter on) and
// "item-actions-rich" (the menu of a rich history item), and "editor-alert-" + "discard",
// "delete-one" and "delete-three", through `file` (view name → path). False when one could not be
// written.
bool captureEditorToolbarStates(WorkerPools &pools, AppTelemetry &telemetry,
                                const std::function<QString(const char *)> &file);

} // namespace lumetra
