#pragma once
// Runs work inside the scoped access of a file: started before, stopped after (also when the work
// throws) when the start reported access. Linux has no sandbox, so no access is ever started and
// the work simply runs; callers keep the shape for the places that hold access across calls.
// Stateless; any thread.
#include "platform/files/Bookmark.h"

#include <QUrl>
#include <utility>

namespace lumetra {

template <typename Work>
auto withSecurityScopedAccess(const QUrl &url, Work &&work) -> decltype(std::forward<Work>(work)())
{
    const QString path = url.toLocalFile();
    const bool started = Bookmark::startAccessing(path);
    struct Stop {
        const QString &path;
        bool started;
        ~Stop()
        {
            if (started)
                Bookmark::stopAccessing(path);
        }
    } stop{path, started};
    return std::forward<Work>(work)();
}

} // namespace lumetra
