#pragma once
// Cancellation of app-layer work. A CancellationSource belongs to whoever owns the work (a model, a
// job, a dialog); the CancellationTokens it hands out travel with the work and give core calls their
// std::stop_token. A source made from a token is its child: cancelling the parent cancels the child,
// never the other way round. Destroying or replacing a source cancels it, so the work an owner
// started is cancelled when the owner goes.
//
// Threading: cancel() and every token member are thread-safe; cancellation callbacks run on the
// thread that cancels. A source itself is moved and destroyed by its owner only.
#include <memory>
#include <stop_token>
#include <utility>

namespace lumetra {

class CancellationToken {
public:
    // A token that is never cancelled.
    CancellationToken() = default;

    bool isCancelled() const noexcept { return m_stop.stop_requested(); }
    // What core calls take; stop is requested once the token is cancelled.
    std::stop_token stopToken() const noexcept { return m_stop; }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::stop_token stop) : m_stop(std::move(stop)) {}

    std::stop_token m_stop;
};

class CancellationSource {
public:
    // A root source, cancelled only through itself.
    CancellationSource() = default;
    // A child of `parent`: cancelled at once when the parent already is, and whenever it will be.
    explicit CancellationSource(const CancellationToken &parent);
    // Cancels the source: its tokens and its children.
    ~CancellationSource();
    CancellationSource(CancellationSource &&other) noexcept;
    // Cancels the source being replaced.
    CancellationSource &operator=(CancellationSource &&other) noexcept;
    CancellationSource(const CancellationSource &) = delete;
    CancellationSource &operator=(const CancellationSource &) = delete;

    void cancel() noexcept;
    bool isCancelled() const noexcept { return m_source.stop_requested(); }
    CancellationToken token() const noexcept { return CancellationToken(m_source.get_token()); }

private:
    struct CancelChild {
        std::stop_source child;
        void operator()() noexcept { child.request_stop(); }
    };
    using ParentLink = std::stop_callback<CancelChild>;

    std::stop_source m_source;
    // Forwards the parent's cancellation to this source while the source lives.
    std::unique_ptr<ParentLink> m_parentLink;
};

} // namespace lumetra
