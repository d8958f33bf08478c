#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of uploads and feeds: records every request and
// answers each with the configured status and body, or never answers. One request per connection.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace lumetra::test {

class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    enum class Answer {
        respond,              // status, headers and body
        respondWithoutLength, // status and body, ended by closing the connection
        silent,               // reads the request and never answers
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);

    // "http://127.0.0.1:<port><path>".
    QUrl url(const QString &path = QStringLiteral("/")) const;
    void setAnswer(int status, const QByteArray &body, Answer answer = Answer::respond);
    const QList<Request> &requests() const { return m_requests; }

Q_SIGNALS:
    void requestReceived();

private:
    void read(QTcpSocket *socket);

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    int m_status = 200;
    QByteArray m_body;
    Answer m_answer = Answer::respond;
};

} // namespace lumetra::test
