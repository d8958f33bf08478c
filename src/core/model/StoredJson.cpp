/*
 * Turns Qt JSON values into one fixed sequence of bytes, and converts bytes to and from base64
 * text. The write overloads for arrays and objects wrap their argument in a QJsonValue and join
 * the general one, which starts appendValue on an empty buffer. From there appendValue picks a
 * helper by type, and the array and object helpers call it again for their members, all appending
 * to the same buffer. Object keys and string values share appendString, so both are escaped alike.
 * The base64 functions stand apart from the writer and keep no state.
 */
#include "core/model/StoredJson.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace lumetra::storedjson {

namespace {

void appendValue(QByteArray &out, const QJsonValue &value);

// Whole numbers below 2^53 in size are written as plain integers, so 3.0 gives "3" and -0.0 gives
// "0". The size limit also keeps the cast to qint64 in range. Other finite values get up to 17
// significant digits, enough to read back the same double: 0.1 gives "0.10000000000000001".
void appendNumber(QByteArray &out, double number)
{
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.007199254740992e15) {
        out += QByteArray::number(static_cast<qint64>(number));
    } else {
        out += QByteArray::number(number, 'g', 17);
    }
}

void appendObject(QByteArray &out, const QJsonObject &object)
{
    QStringList keys = object.keys();
    // QString's own comparison is case-sensitive and ignores the locale, so "B" comes before "a"
    // on every machine.
    std::sort(keys.begin(), keys.end());
    out += '{';
    bool first = true;
    for (const QString &key : keys) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendValue(out, object.value(key));
    }
    out += '}';
}

void appendArray(QByteArray &out, const QJsonArray &array)
{
    out += '[';
    bool first = true;
    for (const QJsonValue &element : array) {
        if (!first)
            out += ',';
        first = false;
        appendValue(out, element);
    }
    out += ']';
}

void appendValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // An undefined value still needs a token here, since the key or comma before it is already in
    // the buffer.
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        appendNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        appendString(out, value.toString());
        break;
    case QJsonValue::Array:
        appendArray(out, value.toArray());
        break;
    case QJsonValue::Object:
        appendObject(out, value.toObject());
        break;
    }
}

// Maps one base64 character to its six-bit value: 'A' is 0, 'a' is 26, '0' is 52. Anything else
// gives -1, '=' included, so the caller has to handle padding first.
int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

} // namespace

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    for (char ch : utf8) {
        // Where char is signed, the bytes of a multi-byte character are negative and would pass
        // the test for control characters below. As unsigned values they are 0x80 or more and go
        // out unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

QByteArray write(const QJsonValue &value)
{
    QByteArray out;
    appendValue(out, value);
    return out;
}

QByteArray write(const QJsonArray &array)
{
    return write(QJsonValue(array));
}

QByteArray write(const QJsonObject &object)
{
    return write(QJsonValue(object));
}

QString encodeBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decodeBase64(const QString &text)
{
    const qsizetype length = text.size();
    // Empty text passes this test, skips the loop and gives an empty array, which differs from the
    // nullopt of a rejected text.
    if (length % 4 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(length / 4 * 3);
    for (qsizetype i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char16_t c = text.at(i + j).unicode();
            if (c == u'=') {
                // Padding only in the last quartet, only in its last two places, and only at the end.
                if (!last || j < 2)
                    return std::nullopt;
                ++padding;
                values[j] = 0;
                continue;
            }
            // A character after '=' is refused, as in "AB=C".
            if (padding > 0)
                return std::nullopt;
            values[j] = sextet(c);
            if (values[j] < 0)
                return std::nullopt;
        }
        // Four six-bit values make 24 bits, read back as up to three bytes. "TWE=" gives 19, 22,
        // 4, 0, so bits is 0x4d6100 and the result is "Ma". "TWF=" gives 0x4d6140, whose low byte
        // is not zero, so the check below refuses it.
        const quint32 bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out += static_cast<char>((bits >> 16) & 0xff);
        if (padding < 2)
            out += static_cast<char>((bits >> 8) & 0xff);
        if (padding < 1)
            out += static_cast<char>(bits & 0xff);
        // Bits that fall into the padding must be zero, or two texts would read as the same bytes.
        if ((padding == 1 && (bits & 0xff) != 0) || (padding == 2 && (bits & 0xffff) != 0))
            return std::nullopt;
    }
    return out;
}

} // namespace lumetra::storedjson
