/*
 * Decides which addresses a service may have, and sends a single request whose answer is collected
 * in memory up to a limit. The two functions are independent: sendBoundedRequest() does not check
 * the address, so a caller that wants the rule applies it first. The reply's signals feed one
 * shared state, and the finished handler turns it into the result.
 */
#include "platform/network/BoundedHttp.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace lumetra {

bool isAllowedServiceAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QNetworkReply *sendBoundedRequest(QNetworkAccessManager &network, QNetworkRequest request, const QByteArray &verb,
                                  const QByteArray &body, const HttpLimits &limits, QObject *context,
                                  std::function<void(const HttpResult &)> done)
{
    request.setTransferTimeout(limits.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = network.sendCustomRequest(request, verb, body);

    struct State {
        QByteArray received;
        QString failure;
    };
    // Shared by the handlers, which run after this function has returned.
    auto state = std::make_shared<State>();
    const qint64 maximum = limits.maximumAnswerBytes;
    auto tooLarge = [reply, state] {
        // Set before abort(), which leads to the finished handler; without the text there, the
        // abort would be reported as a timeout.
        state->failure = QStringLiteral("the answer is larger than allowed");
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [reply, maximum, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Without an announced length the variant is invalid, and only the count of received bytes
        // applies.
        if (length.isValid() && length.toLongLong() > maximum)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, state, maximum, tooLarge] {
        if (!state->failure.isEmpty())
            return;
        // Asks for one byte more than fits, to tell a full answer from one too large: with a limit
        // of 65536 and 60000 received, up to 5537 are read, and 65537 in total fails.
        const QByteArray chunk = reply->read(maximum + 1 - state->received.size());
        state->received += chunk;
        if (state->received.size() > maximum)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, state, maximum, done = std::move(done)] {
        // Deferred because the reply is the sender of this signal; the pointer given to the caller
        // must not be used once that deletion has run.
        reply->deleteLater();
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Takes in bytes that are still unread when the request ends, under the same limit.
        if (state->failure.isEmpty() && reply->bytesAvailable() > 0) {
            state->received += reply->read(maximum + 1 - state->received.size());
            if (state->received.size() > maximum)
                state->failure = QStringLiteral("the answer is larger than allowed");
        }
        // The order matters: our own abort also sets OperationCanceledError, so the size failure
        // is tested first. A 404 is already an error for Qt; the status test is for what Qt lets
        // through.
        if (!state->failure.isEmpty())
            result.error = state->failure;
        else if (reply->error() == QNetworkReply::OperationCanceledError)
            result.error = QStringLiteral("no answer in time"); // the transfer timeout, or our own abort
        else if (reply->error() != QNetworkReply::NoError)
            result.error = reply->errorString();
        else if (result.status < 200 || result.status > 299)
            result.error = QStringLiteral("the server answered with status %1").arg(result.status);
        result.succeeded = result.error.isEmpty();
        // A failed result keeps its status but has an empty body.
        if (result.succeeded)
            result.body = state->received;
        done(result);
    });
    return reply;
}

} // namespace lumetra
