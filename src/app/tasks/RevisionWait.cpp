#include "app/tasks/RevisionWait.h"

#include "platform/support/SignalWait.h"

#include <QObject>
#include <functional>
#include <stop_token>

namespace lumetra {

namespace {

// Turns the subscription's two signals into one signal on the GUI thread.
class RevisionWaker : public QObject {
    Q_OBJECT

public:
    explicit RevisionWaker(ClipboardRevisionStream *stream)
    {
        connect(stream, &ClipboardRevisionStream::revisionAvailable, this, &RevisionWaker::woke, Qt::QueuedConnection);
        connect(stream, &ClipboardRevisionStream::finished, this, &RevisionWaker::woke, Qt::QueuedConnection);
    }

Q_SIGNALS:
    void woke();
};

void endSubscription(const std::shared_ptr<ClipboardRevisionStream> &stream)
{
    stream->cancel();
}

} // namespace

QCoro::Task<std::optional<ClipboardRevision>> nextRevision(std::shared_ptr<ClipboardRevisionStream> stream,
                                                           CancellationToken token)
{
    // Ending the subscription wakes the wait below through its `finished` signal.
    const std::stop_callback endOnCancel(token.stopToken(), std::bind_front(&endSubscription, stream));
    while (!token.isCancelled()) {
        // Connected before looking, so that a revision published in between still wakes us.
        RevisionWaker waker(stream.get());
        if (std::optional<ClipboardRevision> revision = stream->takeNext())
            co_return revision;
        if (stream->isFinished())
            break;
        co_await waitForSignal(&waker, &RevisionWaker::woke);
    }
    co_return std::nullopt;
}

} // namespace lumetra

#include "RevisionWait.moc"
