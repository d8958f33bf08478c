#pragma once
// The detail pane's previews for the screenshots: rich text recoloured for the palette (coloured
// runs, a highlight, a small font, a link), monospaced plain text, and the link card with and
// without a path.
#include <QString>
#include <functional>

class QWidget;

namespace lumetra {

struct WorkerPools;

// Renders every preview through `save(widget, name)` (which shows, grabs and deletes the widget;
// `ready` tells it when the view has its content) and returns whether all were saved.
using SavePreview = std::function<bool(QWidget *widget, const QString &name, std::function<bool()> ready)>;
bool captureDetailPreviews(WorkerPools &pools, const SavePreview &save);

} // namespace lumetra
