#pragma once
// The editor's menus and its close dialog for the screenshots.
#include <QString>
#include <functional>

namespace lumetra {

class AppTelemetry;
struct WorkerPools;

// Writes "editor-row-menu-" + "rich-history", "converted-snippet", "plain-snippet" and
// "new-snippet"; "editor-menu-" + "file", "edit" and "file-saving"; "editor-close-dialog" and
// "editor-close-dialog-save-disabled", through `file` (view name → path). False when one could
// not be written.
bool captureEditorMenuStates(WorkerPools &pools, AppTelemetry &telemetry,
                             const std::function<QString(const char *)> &file);

} // namespace lumetra
