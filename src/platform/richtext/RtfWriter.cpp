/*
 * Turns a QTextDocument into RTF bytes in two passes over its blocks and fragments. The first pass
 * gathers the distinct font families and colours, because the header tables precede the text and
 * runs refer to their entries by number. The second writes text runs and images in document order.
 * Both passes derive families and colours through the same two helpers, so every number a run
 * looks up has an entry. The output is plain ASCII: other characters become numeric escapes and
 * embedded picture bytes become hex.
 */
#include "platform/richtext/RtfWriter.h"

#include "platform/richtext/SafeTextDocument.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <algorithm>
#include <cmath>

namespace lumetra::richtext {

namespace {

// A run can name one font, so only the first family counts; an empty result means the format names
// none.
QString fontFamily(const QTextCharFormat &format)
{
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        return families.first();
    return {};
}

// An unset property and a Qt::NoBrush brush both give nullopt. Without the second test such a
// brush would still report a colour, and the run would be painted with it.
std::optional<QColor> brushColor(const QTextCharFormat &format, QTextFormat::Property property)
{
    if (!format.hasProperty(property))
        return std::nullopt;
    const QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    return brush.color();
}

void appendEscaped(QByteArray &out, QStringView text)
{
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'\\':
            out += "\\\\";
            continue;
        case u'{':
            out += "\\{";
            continue;
        case u'}':
            out += "\\}";
            continue;
        // The space ends the control word and is not text; without it a following letter would
        // become part of the word.
        case u'\t':
            out += "\\tab ";
            continue;
        case u'\n':
        case u'\u2028':
            out += "\\line ";
            continue;
        case u'\u2029':
            out += "\\par ";
            continue;
        case u'\u00A0':
            out += "\\~";
            continue;
        default:
            break;
        }
        // Tab and line feed were handled above; the remaining control characters, carriage return
        // among them, are dropped.
        if (unit < 0x20)
            continue;
        if (unit < 0x7F) {
            out += char(unit);
            continue;
        }
        // RTF's \u takes a signed 16-bit number; '?' is the fallback older readers show.
        out += "\\u" + QByteArray::number(int(int16_t(unit))) + '?';
    }
}

// Holds the state of a single write. It keeps a reference to the document and a pointer to the
// caller's list, so both must outlive it.
class RtfWriter {
public:
    RtfWriter(const QTextDocument &document, std::vector<AttachmentFile> *attachments)
        : m_document(document), m_attachments(attachments)
    {}

    QByteArray write()
    {
        collectTables();
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1";
        if (!m_fonts.isEmpty()) {
            out += "\n{\\fonttbl";
            for (qsizetype i = 0; i < m_fonts.size(); ++i) {
                out += "\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
                QString name = m_fonts[i];
                // A semicolon ends a font table entry, so one inside the name would cut it short.
                name.remove(u';');
                appendEscaped(out, name);
                out += ';';
            }
            out += '}';
        }
        if (!m_colors.isEmpty()) {
            // The semicolon right after the word makes entry 0 empty, the default colour, so
            // m_colors[0] is number 1.
            out += "\n{\\colortbl;";
            for (const QRgb rgb : m_colors)
                out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) +
                       "\\blue" + QByteArray::number(qBlue(rgb)) + ';';
            out += '}';
        }
        out += '\n';
        bool first = true;
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            // \par separates paragraphs instead of ending them: three blocks give two, and an
            // empty block still keeps its place.
            if (!first)
                out += "\\par\n";
            first = false;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                const QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat()) {
                    // Neighbouring images with equal formats share one fragment, one character
                    // each, so a length of 2 means the picture is written twice.
                    for (int i = 0; i < fragment.length(); ++i)
                        writeImage(out, format.toImageFormat());
                    continue;
                }
                writeRun(out, format, fragment.text());
            }
        }
        out += "}\n";
        return out;
    }

private:
    // Entries are kept in order of first use. Colours are compared by rgb(), which leaves out
    // alpha, so two that differ only in transparency share an entry.
    void collectTables()
    {
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                const QString family = fontFamily(format);
                if (!family.isEmpty() && !m_fonts.contains(family))
                    m_fonts.append(family);
                for (const auto property : {QTextFormat::ForegroundBrush, QTextFormat::BackgroundBrush}) {
                    if (const auto color = brushColor(format, property); color && !m_colors.contains(color->rgb()))
                        m_colors.append(color->rgb());
                }
            }
        }
    }

    void writeRun(QByteArray &out, const QTextCharFormat &format, const QString &text)
    {
        QByteArray words;
        if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold)
            words += "\\b";
        if (format.fontItalic())
            words += "\\i";
        if (format.fontUnderline())
            words += "\\ul";
        if (format.fontStrikeOut())
            words += "\\strike";
        if (const QString family = fontFamily(format); !family.isEmpty())
            words += "\\f" + QByteArray::number(m_fonts.indexOf(family));
        if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0) {
            // \fs counts half points: 10.5 pt gives 21. The clamp turns 0.1 pt, which rounds to 0,
            // into 1, and 2000 pt into 3276.
            const double halfPoints = std::clamp(std::round(format.fontPointSize() * 2), 1.0, 3276.0);
            words += "\\fs" + QByteArray::number(int(halfPoints));
        }
        // Adding 1 skips the empty first entry of the colour table.
        if (const auto color = brushColor(format, QTextFormat::ForegroundBrush))
            words += "\\cf" + QByteArray::number(m_colors.indexOf(color->rgb()) + 1);
        if (const auto color = brushColor(format, QTextFormat::BackgroundBrush))
            words += "\\cb" + QByteArray::number(m_colors.indexOf(color->rgb()) + 1);
        if (words.isEmpty()) {
            appendEscaped(out, text);
            return;
        }
        // The group confines the formatting to this run, so the next one starts plain. The space
        // keeps leading text such as a digit from joining the last control word.
        out += '{' + words + ' ';
        appendEscaped(out, text);
        out += '}';
    }

    void writeImage(QByteArray &out, const QTextImageFormat &format)
    {
        QByteArray bytes = imageResourceBytes(m_document, format.name());
        QString extension = acceptedImageExtension(bytes);
        if (extension.isEmpty())
            return; // an image without data has nothing to write
        QByteArray size;
        // A size is written only when both sides are positive. It is multiplied by 20, so a width
        // of 100 becomes 2000.
        const bool sized = format.width() > 0 && format.height() > 0;
        if (m_attachments) {
            // Looking up a new resource name inserts an empty string, which marks the first use.
            // Later uses find the file name and add only a reference, not a second file.
            QString &fileName = m_attachmentNames[format.name()];
            if (fileName.isEmpty()) {
                fileName = QStringLiteral("attachment-%1.%2").arg(m_attachments->size() + 1).arg(extension);
                m_attachments->push_back(AttachmentFile{fileName, bytes});
            }
            out += "{{\\NeXTGraphic " + fileName.toUtf8();
            if (sized)
                out += " \\width" + QByteArray::number(qRound(format.width() * 20)) + " \\height" +
                       QByteArray::number(qRound(format.height() * 20));
            // -4 is U+FFFC, the object replacement character, as a signed 16-bit number (65532 -
            // 65536); it holds the image's place in the text.
            out += "}\\u-4?}";
            return;
        }
        if (extension != u"png" && extension != u"jpg") {
            // RTF pictures are PNG or JPEG for every reader we care about.
            const QImage image = QImage::fromData(bytes);
            // The image is already decoded, so its source bytes can go; the buffer then fills the
            // same array with the PNG.
            bytes.clear();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "PNG"))
                return;
            extension = QStringLiteral("png");
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // The pixel size is read from the header of the bytes actually written, after a possible
        // conversion.
        const QSize pixels = QImageReader(&buffer).size();
        out += extension == u"png" ? "{\\pict\\pngblip" : "{\\pict\\jpegblip";
        out += "\\picw" + QByteArray::number(pixels.width()) + "\\pich" + QByteArray::number(pixels.height());
        if (sized)
            out += "\\picwgoal" + QByteArray::number(qRound(format.width() * 20)) + "\\pichgoal" +
                   QByteArray::number(qRound(format.height() * 20));
        out += '\n';
        const QByteArray hex = bytes.toHex();
        // 128 hex digits make a line of 64 bytes.
        for (qsizetype i = 0; i < hex.size(); i += 128)
            out += hex.mid(i, 128) + '\n';
        out += '}';
    }

    const QTextDocument &m_document;
    // Null means images are embedded.
    std::vector<AttachmentFile> *m_attachments;
    QStringList m_fonts;
    QList<QRgb> m_colors;
    // Image resource name to attachment file name.
    QHash<QString, QString> m_attachmentNames;
};

} // namespace

QByteArray writeRtf(const QTextDocument &document, std::vector<AttachmentFile> *attachments)
{
    return RtfWriter(document, attachments).write();
}

} // namespace lumetra::richtext
