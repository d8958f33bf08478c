/*
 * Bundles the worker pool, the lifetime token and two loader calls into one struct, leaving
 * makeMetadata and scopedAccess at their declared defaults.
 */
#include "app/detail/ClipboardDetailServices.h"

#include "core/history/ClipboardOutputPreparation.h"
#include "core/store/ClipboardPreparedFile.h"

namespace lumetra {

ClipboardDetailServices ClipboardDetailServices::over(const ClipboardOutputPreparation &preparation, WorkerPool &pool,
                                                      const CancellationToken &lifetime, SourceAppIcons *icons)
{
    ClipboardDetailServices services;
    services.pool = &pool;
    services.lifetime = lifetime;
    // The closure holds its own copy of the preparation, so it can run after the caller's
    // reference has gone.
    services.prepareFile = [preparation](const ClipboardItemPreview &preview, std::stop_token stop) {
        return preparation.preparedFile(preview, stop);
    };
    services.linkedFileStatus = SnippetFileSummary::outputLoader(preparation);
    services.icons = icons;
    return services;
}

} // namespace lumetra
