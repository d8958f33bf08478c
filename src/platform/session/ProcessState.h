#pragma once
// Whether a process of this computer still runs. Safe on any thread; reads /proc.
#include <QtGlobal>

namespace lumetra {

// True while the process exists and has not ended; a process that ended but was not reaped yet (a
// zombie) has ended. False for ids of 0 or below.
bool processRuns(qint64 pid);

} // namespace lumetra
