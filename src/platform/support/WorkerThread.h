#pragma once
// Guards of blocking work: the check that keeps file, crypto and keyring work off the GUI thread,
// and the cancellation check of work that takes a std::stop_token. Thread-safe.
#include "platform/support/Errors.h"

#include <stop_token>

namespace lumetra {

// True on the thread of the QCoreApplication (false when there is none).
bool isGuiThread();

// Throws std::logic_error naming `operation` when called on the GUI thread: blocking work there
// is a programming error, never a condition to report to the user.
void requireWorkerThread(const char *operation);

// Throws OperationCancelled once `stop` was requested.
inline void checkCancellation(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw OperationCancelled();
}

} // namespace lumetra
