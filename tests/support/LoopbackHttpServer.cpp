/*
 * Accepts connections on a loopback port, gathers each socket's bytes until a whole request is
 * there, stores it and sends the configured answer. The answer is chosen when a request completes,
 * so `setAnswer` must come before that moment. Everything is driven by signals and needs a running
 * event loop.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>

namespace lumetra::test {

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    // Port 0 lets the system choose a free port, which `url` then reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LoopbackHttpServer::setAnswer(int status, const QByteArray &body, Answer answer)
{
    m_status = status;
    m_body = body;
    m_answer = answer;
}

void LoopbackHttpServer::read(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in several pieces. Until the blank line is seen, the bytes stay in the
    // buffer for the next `readyRead`.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With the blank line at offset 50 and a length of 10, nothing happens before 64 bytes are
    // there.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    // Stored before the signal, so a slot already finds the request in `requests()`.
    m_requests.append(request);
    Q_EMIT requestReceived();

    if (m_answer == Answer::silent)
        return;
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\nContent-Type: application/json\r\n";
    if (m_answer == Answer::respond)
        answer += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n" + m_body;
    socket->write(answer);
    // Closes only after the pending answer has been written. Without a Content-Length this close
    // is what marks the end of the body.
    socket->disconnectFromHost();
}

} // namespace lumetra::test
