#pragma once
// The whole clipboard view in the panel window at its default size, over a seeded throwaway store:
// opening; unavailable (idle, resetting); both confirmations; ready with a mixed list and a selected
// text; a search; the snippets; the empty history; a locked secure item; an image, a PDF, rich text and a long
// text in the detail pane.
#include <QString>

class QDir;

namespace lumetra {

class AppTelemetry;
struct WorkerPools;

// Renders every state into `<output>/<state>-<paletteName>.png`; false when one failed.
bool captureClipboardViews(WorkerPools &pools, AppTelemetry &telemetry, const QDir &output, const QString &paletteName);

} // namespace lumetra
