#pragma once
// The share menu for the screenshots: opened over a small host window for the items of a text
// entry or of a file entry, and rendered together with the host.
#include <QString>

namespace lumetra {

struct WorkerPools;

enum class ShareMenuContent { text, file };

// Renders the menu into `path`; false when it did not open or could not be saved.
bool captureShareMenu(WorkerPools &pools, ShareMenuContent content, const QString &path);

} // namespace lumetra
