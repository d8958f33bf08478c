#include "app/tasks/Cancellation.h"

#include <utility>

namespace lumetra {

CancellationSource::CancellationSource(const CancellationToken &parent)
    : m_parentLink(std::make_unique<ParentLink>(parent.stopToken(), CancelChild{m_source}))
{}

CancellationSource::~CancellationSource()
{
    cancel();
}

CancellationSource::CancellationSource(CancellationSource &&other) noexcept
    : m_source(std::move(other.m_source)), m_parentLink(std::move(other.m_parentLink))
{}

CancellationSource &CancellationSource::operator=(CancellationSource &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_source = std::move(other.m_source);
        m_parentLink = std::move(other.m_parentLink);
    }
    return *this;
}

void CancellationSource::cancel() noexcept
{
    // Only the stop request: any thread may cancel, while the parent link is the owner's to drop.
    m_source.request_stop();
}

} // namespace lumetra
