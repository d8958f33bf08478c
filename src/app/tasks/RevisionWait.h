#pragma once
// Waiting on the GUI thread for the store's next change revision, without holding a worker: the
// subscription's signals, which come from the store's thread, wake the waiting coroutine through
// the event loop.
//
// Threading: awaited on the GUI thread only.
#include "app/tasks/Cancellation.h"
#include "core/store/ClipboardChanges.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace lumetra {

// The subscription's next revision (the newest one waiting, or the next one published). Nothing
// once the subscription has ended or the token is cancelled; cancelling the token while waiting
// ends the subscription.
QCoro::Task<std::optional<ClipboardRevision>> nextRevision(std::shared_ptr<ClipboardRevisionStream> stream,
                                                           CancellationToken token);

} // namespace lumetra
