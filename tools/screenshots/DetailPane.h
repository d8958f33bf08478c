#pragma once
// The detail pane for the screenshots, in a plain window until the clipboard view hosts it: plain,
// monospaced and rich text, a link, an image, a PDF, a clip of three items, a locked secure clip and
// the same clip unlocked, a clip without a preview, and the footer alone, wide and narrow.
#include "DetailPreviews.h"

namespace lumetra {

bool captureDetailPane(WorkerPools &pools, const SavePreview &save);

} // namespace lumetra
