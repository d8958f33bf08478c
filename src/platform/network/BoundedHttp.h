#pragma once
// One HTTP(S) request to a service of ours (telemetry uploads, the update feed), bounded in time
// and in the size of the answer. Asynchronous on the thread of the QNetworkAccessManager (the GUI
// thread); nothing blocks. Certificates are checked by Qt's defaults and never relaxed.
#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lumetra {

// True for an https address with a host, and for plain http only to a loopback host (127.0.0.0/8,
// ::1, "localhost"), which local test servers use. Every other address is refused.
bool isAllowedServiceAddress(const QUrl &url);

struct HttpResult {
    bool succeeded = false; // a 2xx answer within the limits
    int status = 0;         // the HTTP status, 0 without an answer
    QByteArray body;        // the answer's body, at most the size limit
    QString error;          // why it failed, for the log; empty on success
};

struct HttpLimits {
    int timeoutMs = 30000;             // no progress for this long ends the request
    qint64 maximumAnswerBytes = 65536; // a larger answer (announced or received) ends it
};

// Sends `body` with `verb` ("GET", "POST") and calls `done` exactly once, on `context`'s thread,
// unless `context` is destroyed first. Redirects are followed only to the same origin. The reply is
// returned so that the caller may abort it (then `done` reports a failure).
QNetworkReply *sendBoundedRequest(QNetworkAccessManager &network, QNetworkRequest request, const QByteArray &verb,
                                  const QByteArray &body, const HttpLimits &limits, QObject *context,
                                  std::function<void(const HttpResult &)> done);

} // namespace lumetra
