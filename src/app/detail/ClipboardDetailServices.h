#pragma once
// What the detail pane, its footer and its file previews are built over: the worker pool and the
// lifetime their loads run under, and the blocking calls those loads make. The application makes
// them from its output preparation (`over`); tests and screenshots give their own calls.
//
// Threading: the calls run on `pool`, never on the GUI thread; the struct is handed over on the GUI
// thread.
#include "app/detail/ClipboardMetadata.h"
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/detail/SnippetFileSummary.h"
#include "app/tasks/Cancellation.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace lumetra {

class ClipboardOutputPreparation;
class ClipboardPreparedFile;
class SourceAppIcons;
class WorkerPool;

struct ClipboardDetailServices {
    // A usable file for a file or data preview; throws when it cannot be prepared. Blocks.
    using PrepareFile =
        std::function<std::shared_ptr<ClipboardPreparedFile>(const ClipboardItemPreview &, std::stop_token)>;
    // The description of loaded content. Walks the whole text: blocks.
    using MakeMetadata = std::function<ClipboardMetadata(const ClipboardPreview &)>;

    WorkerPool *pool = nullptr;
    CancellationToken lifetime;
    PrepareFile prepareFile;
    SnippetFileSummary::StatusLoader linkedFileStatus;
    MakeMetadata makeMetadata = [](const ClipboardPreview &preview) { return ClipboardMetadata(preview); };
    // The source application icons of the Clip Info card; null shows none.
    SourceAppIcons *icons = nullptr;
    // Scoped access to the files the previews show; the platform's by default.
    EmbeddedQuickLookPreview::ScopedAccess scopedAccess;

    // The application's calls: files prepared and linked files checked through `preparation`.
    static ClipboardDetailServices over(const ClipboardOutputPreparation &preparation, WorkerPool &pool,
                                        const CancellationToken &lifetime, SourceAppIcons *icons);
};

} // namespace lumetra
