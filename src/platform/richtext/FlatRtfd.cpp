/*
 * Packs an RTF text and its attachment files into one byte buffer and unpacks it again. Reading
 * runs strictly front to back through a Cursor, which checks each field against the bytes left,
 * and a broken rule leaves through corruptRtfd as an exception, so the caller gets complete
 * Contents or none. Writing emits the fields in the order reading consumes them, so a layout
 * change has to touch both sides.
 */
#include "platform/richtext/FlatRtfd.h"

#include "platform/richtext/SafeTextDocument.h"
#include "platform/support/Errors.h"

#include <QStringDecoder>
#include <QtEndian>

namespace lumetra::richtext::flatrtfd {

namespace {

constexpr char magic[8] = {'L', 'U', 'M', 'R', 'T', 'F', 'D', '\0'};
constexpr int maxNameLength = 255;

[[noreturn]] void corruptRtfd(const char *why)
{
    throw FileError(FileErrorCode::fileReadCorruptFile, QString::fromLatin1(why));
}

// Keeps a reference to the buffer and hands out views into it, so the buffer must outlive both the
// cursor and those views.
class Cursor {
public:
    explicit Cursor(const QByteArray &data) : m_data(data) {}
    QByteArrayView take(qint64 count)
    {
        // Comparing with the bytes left avoids a sum that could overflow: at position 8 of 10
        // bytes, take(3) throws because 3 > 2, and the position stays put.
        if (count < 0 || count > m_data.size() - m_pos)
            corruptRtfd("flat RTFD truncated");
        const QByteArrayView bytes = QByteArrayView(m_data).sliced(m_pos, count);
        m_pos += count;
        return bytes;
    }
    quint16 u16() { return qFromBigEndian<quint16>(take(2).data()); }
    quint32 u32() { return qFromBigEndian<quint32>(take(4).data()); }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar ch : name) {
        if (ch == u'/' || ch == u'\\' || ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return false;
    }
    return true;
}

void appendU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void appendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

Contents read(const QByteArray &data)
{
    if (data.size() > limits::maxInputBytes)
        corruptRtfd("flat RTFD too large");
    Cursor cursor(data);
    if (cursor.take(sizeof magic) != QByteArrayView(magic, sizeof magic))
        corruptRtfd("not a flat RTFD");
    if (cursor.u16() != currentVersion)
        corruptRtfd("unknown flat RTFD version");
    if (cursor.u16() != 0)
        corruptRtfd("unknown flat RTFD flags");
    Contents contents;
    // The inner call runs first, so the length is consumed before the bytes it counts; toByteArray
    // copies them out of the input.
    contents.rtf = cursor.take(cursor.u32()).toByteArray();
    const quint32 count = cursor.u32();
    if (count > quint32(limits::maxAttachments))
        corruptRtfd("too many attachments");
    qsizetype total = 0;
    for (quint32 i = 0; i < count; ++i) {
        const QByteArrayView nameBytes = cursor.take(cursor.u16());
        if (nameBytes.size() > maxNameLength)
            corruptRtfd("attachment name too long");
        // A fresh decoder for each name keeps an error or partial sequence from carrying over to
        // the next.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString name = utf8.decode(nameBytes);
        if (utf8.hasError() || !isPlainFileName(name))
            corruptRtfd("bad attachment name");
        if (contents.attachments.contains(name))
            corruptRtfd("duplicate attachment name");
        const quint32 length = cursor.u32();
        if (length > quint64(limits::maxImageBytes))
            corruptRtfd("attachment too large");
        // Each length was capped just above, and the running sum is tested before this file's
        // bytes are copied.
        total += length;
        if (total > limits::maxTotalImageBytes)
            corruptRtfd("attachments too large");
        contents.attachments.insert(name, cursor.take(length).toByteArray());
    }
    if (!cursor.atEnd())
        corruptRtfd("bytes after the last attachment");
    return contents;
}

QByteArray write(const QByteArray &rtf, const std::vector<AttachmentFile> &attachments)
{
    QByteArray out(magic, sizeof magic);
    appendU16(out, currentVersion);
    appendU16(out, 0);
    appendU32(out, quint32(rtf.size()));
    out += rtf;
    appendU32(out, quint32(attachments.size()));
    for (const AttachmentFile &file : attachments) {
        const QByteArray name = file.fileName.toUtf8();
        appendU16(out, quint16(name.size()));
        out += name;
        appendU32(out, quint32(file.bytes.size()));
        out += file.bytes;
    }
    return out;
}

} // namespace lumetra::richtext::flatrtfd
