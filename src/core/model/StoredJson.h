#pragma once
// The JSON text the store writes: keys sorted, no white space, "/" written as "\/", non-ASCII as
// UTF-8. Stored payloads and fingerprints depend on these exact bytes, so they are written by this
// writer and never by QJsonDocument (which neither escapes "/" nor promises key order for output
// that is compared byte for byte).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace lumetra::storedjson {

// Writes a JSON value. Objects are written with their keys in code-point order.
QByteArray write(const QJsonValue &value);
QByteArray write(const QJsonArray &array);
QByteArray write(const QJsonObject &object);

// Appends a JSON string literal for `text` to `out`.
void appendString(QByteArray &out, const QString &text);

// Standard padded base64 (RFC 4648 alphabet, no line breaks); the empty input gives "".
QString encodeBase64(const QByteArray &bytes);
// Strict reading of standard padded base64: the length is a multiple of four, only the standard
// alphabet, "=" only as one or two final padding characters, and unused bits zero.
// Returns nothing for anything else, including unpadded text.
std::optional<QByteArray> decodeBase64(const QString &text);

} // namespace lumetra::storedjson
