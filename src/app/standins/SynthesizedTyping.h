#pragma once
// Stand-in for typing text into another application, until the typing layer brings the real one:
// it keeps the request it was given, as the typing under way, and types nothing. A new request or
// a cancellation replaces or ends it.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"
#include "platform/x11/RunningApp.h"

#include <QString>
#include <functional>
#include <optional>

namespace lumetra {

class SynthesizedTyping {
public:
    // Reports a failure with its sentence; `task` is the typing that failed, so the receiver can
    // tell whether it was cancelled meanwhile.
    using OnFailure = std::function<void(const QString &message, const CancellationToken &task)>;

    // One request to type.
    struct Request {
        QString text;
        std::optional<RunningApp> target;
        // Milliseconds between two characters; 0 for none.
        qint64 intervalMilliseconds = 0;
        // Whether a snippet shortcut asked for it.
        bool fromSnippetShortcut = false;
        // Run just before typing starts.
        std::function<void()> beforeTyping;
        OnFailure onFailure;
        // Cancelled when the typing is.
        CancellationToken task;
    };

    // Nothing under way.
    SynthesizedTyping() = default;

    // Cancels and forgets the typing under way; an empty text stops there. Otherwise the request
    // becomes the typing under way.
    void type(Request request);
    // Cancels and forgets the typing under way.
    void cancel();
    // Whether typing is under way.
    bool isTyping() const { return m_request.has_value(); }
    // The typing under way.
    const std::optional<Request> &request() const { return m_request; }

private:
    std::optional<Request> m_request;
    CancellationSource m_task;
};

} // namespace lumetra
