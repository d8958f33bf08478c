/*
 * Holds at most one typing request, paired with its own cancellation source.
 */
#include "app/standins/SynthesizedTyping.h"

namespace lumetra {

void SynthesizedTyping::type(Request request)
{
    cancel();
    if (request.text.isEmpty())
        return;
    // A stopped source stays stopped, so each request needs a new one.
    m_task = CancellationSource();
    request.task = m_task.token();
    m_request = std::move(request);
}

void SynthesizedTyping::cancel()
{
    m_task.cancel();
    m_request.reset();
}

} // namespace lumetra
