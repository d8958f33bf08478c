#pragma once
// The editor window's detail column for the screenshots: the empty library, a rich snippet, a locked
// snippet, a history image, a new snippet seeded from a history item, a history item of two texts,
// the form's error line, several rows selected, content being opened and content unavailable.
#include <QString>
#include <functional>

namespace lumetra {

class AppTelemetry;
class GlobalHotKeyRegistry;
struct WorkerPools;

// Writes "editor-detail-" + "empty", "rich-snippet", "locked-snippet", "history-image",
// "new-snippet-seeded", "two-items", "error-line", "several-selected", "opening" and "unavailable"
// through `file` (view name → path). False when one could not be written.
bool captureEditorDetailStates(WorkerPools &pools, AppTelemetry &telemetry, GlobalHotKeyRegistry &hotKeys,
                               const std::function<QString(const char *)> &file);

} // namespace lumetra
