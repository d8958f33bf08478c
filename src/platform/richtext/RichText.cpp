#include "platform/richtext/RichText.h"

#include "platform/richtext/FlatRtfd.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/richtext/SafeTextDocument.h"
#include "platform/support/Errors.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextImageFormat>

#include <algorithm>
#include <optional>
#include <vector>

namespace lumetra::richtext {

namespace {

// Qt's HTML import (QTextDocument::setHtml) cannot be stopped part way and its cost depends on the
// markup far more than on the bytes: measured on this machine about 2 us and 1 KB per element,
// four times that for table and list elements, a walk up the open elements for every start tag and
// every unmatched end tag (so deep nesting costs the square of the depth), every style-sheet rule
// matched against every element, and every image it cannot load compared with every element. The
// preparation below estimates that cost before Qt sees the HTML and refuses what would take more
// than about 100 ms (bench/bench_richtext.cpp measures it).
constexpr qsizetype maxHtmlBytes = 8 * 1024 * 1024;
constexpr int maxHtmlNesting = 1000;
// Qt lays a table inside a table cell out several times over to find its column widths, so laying
// out nested tables takes about twice as long with each level (18 levels: 20 s). A document with
// tables nested deeper than this is read as its text only (bench/bench_textpreview measures it).
constexpr int maxTableNesting = 5;
constexpr qint64 htmlParseBudget = 50000; // in units of one plain element, about 2 us

struct OpenElement {
    QString name;
    // Whether an end tag written with this name closes exactly this element in Qt's parser.
    bool closable = true;
    // A table or row that Qt may already have closed on its own (a paragraph's start closes the
    // inline elements around it, and style sheets decide what is inline), so it may not hold the
    // next row or cell: Qt would then add a table and a row of its own.
    bool uncertain = false;
};

// Reads HTML as Qt's parser reads it (every '<' starts a tag, attribute values may be quoted,
// comments run to "-->") and writes it again with the end tags that make Qt's element tree the one
// modelled here: wherever the model closes elements (an end tag for an element below others, a
// cell or row that Qt moves up to its row or table, a second paragraph or list item directly inside
// the first) their end tags are written explicitly, and rows and tables that Qt would add around a
// stray cell or row are written out. Qt then never holds an element that the model has closed, so
// the model's depth bounds Qt's. Well-formed HTML comes out unchanged.
class HtmlPreparation {
public:
    explicit HtmlPreparation(const QString &html) : m_in(html), m_size(html.size())
    {
        m_out.reserve(m_size + m_size / 16);
    }

    // The deepest nesting of tables met so far (a table in a cell of a table is 2).
    int tableNesting() const { return m_deepestTable; }

    // The HTML for Qt, or none when parsing it would cost more than the budget.
    std::optional<QString> run()
    {
        qsizetype text = 0;
        while (m_pos < m_size) {
            if (m_in[m_pos] != u'<') {
                ++m_pos;
                continue;
            }
            addText(text, m_pos);
            const qsizetype tag = m_pos++;
            eatSpace();
            if (at(u'!'))
                skipDeclaration();
            else if (at(u'/'))
                endTag(tag);
            else
                startTag(tag);
            text = m_pos = std::min(m_pos, m_size);
            if (overBudget())
                return std::nullopt;
        }
        addText(text, m_size);
        if (overBudget())
            return std::nullopt;
        return std::move(m_out);
    }

private:
    // A name that Qt reads back as the same name from "</name>": no quotes, character references,
    // white space or characters that end a word.
    static bool isPlainName(const QString &name)
    {
        if (name.isEmpty() || name.size() > 64)
            return false;
        return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
            return c.isSpace() || c == u'&' || c == u'<' || c == u'>' || c == u'=' || c == u'/' || c == u'"' ||
                   c == u'\'';
        });
    }

    // Elements that Qt never lets hold others.
    static bool isEmptyElement(const QString &name) { return name == u"br" || name == u"img" || name == u"hr"; }

    static bool isStructural(const QString &name)
    {
        static const QStringList names{QStringLiteral("table"), QStringLiteral("tr"),      QStringLiteral("td"),
                                       QStringLiteral("th"),    QStringLiteral("thead"),   QStringLiteral("tbody"),
                                       QStringLiteral("tfoot"), QStringLiteral("caption"), QStringLiteral("ul"),
                                       QStringLiteral("ol"),    QStringLiteral("li"),      QStringLiteral("dl"),
                                       QStringLiteral("dt"),    QStringLiteral("dd"),      QStringLiteral("img")};
        return names.contains(name);
    }

    bool at(QChar c) const { return m_pos < m_size && m_in[m_pos] == c; }

    void eatSpace()
    {
        while (m_pos < m_size && m_in[m_pos].isSpace() && m_in[m_pos] != QChar::ParagraphSeparator)
            ++m_pos;
    }

    // A tag name or attribute: quoted to the closing quote, else up to white space, '<', '>', '='
    // or "/>". Character references are left as written; names holding one count as unknown.
    QString word()
    {
        if (at(u'"') || at(u'\'')) {
            const QChar quote = m_in[m_pos++];
            const qsizetype start = m_pos;
            while (m_pos < m_size && m_in[m_pos] != quote)
                ++m_pos;
            const QString quoted = m_in.sliced(start, m_pos - start);
            m_pos = std::min(m_pos + 1, m_size);
            return quoted;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_size) {
            const QChar c = m_in[m_pos];
            if (c == u'>' || (c == u'/' && m_pos + 2 < m_size && m_in[m_pos + 1] == u'>') || c == u'<' || c == u'=' ||
                c.isSpace())
                break;
            ++m_pos;
        }
        return m_in.sliced(start, m_pos - start);
    }

    // Skips the attributes; returns how many characters their values other than style
    // declarations hold (Qt only copies those: they cost like text, not like markup).
    qsizetype attributes()
    {
        qsizetype plainValues = 0;
        while (m_pos < m_size) {
            eatSpace();
            if (at(u'>') || at(u'/'))
                break;
            const QString key = word().toLower();
            if (key.isEmpty())
                break;
            eatSpace();
            if (at(u'=')) {
                ++m_pos;
                eatSpace();
                const qsizetype value = m_pos;
                word();
                if (key != u"style")
                    plainValues += m_pos - value;
            }
        }
        return plainValues;
    }

    void skipDeclaration()
    {
        const qsizetype start = m_pos - 1;
        ++m_pos;
        if (m_pos + 1 < m_size && m_in[m_pos] == u'-' && m_in[m_pos + 1] == u'-') {
            const qsizetype end = m_in.indexOf(QLatin1String("-->"), m_pos + 2);
            m_pos = end >= 0 ? end + 3 : m_size;
        } else {
            const qsizetype end = m_in.indexOf(u'>', m_pos);
            m_pos = end >= 0 ? end + 1 : m_size;
        }
        copy(start, m_pos);
        m_textCharacters += m_pos - start; // skipped without building anything
    }

    void startTag(qsizetype tagStart)
    {
        const QString name = word().toLower();
        qsizetype plainValues = 0;
        if (m_pos < m_size && m_in[m_pos].isSpace())
            plainValues = attributes();
        // Qt also ends an element at a '/' before the '>'; the model keeps it open (and closes it
        // explicitly later), which never underestimates.
        while (m_pos < m_size && m_in[m_pos] != u'>')
            ++m_pos;
        m_pos = std::min(m_pos + 1, m_size);
        m_markupCharacters += m_pos - tagStart - plainValues;
        m_textCharacters += plainValues;
        if (name.isEmpty()) {
            copy(tagStart, m_pos);
            addNode(1);
            return;
        }
        prepareContext(name);
        copy(tagStart, m_pos);
        open(name);
    }

    void endTag(qsizetype tagStart)
    {
        ++m_pos;
        const QString name = word().toLower();
        while (m_pos < m_size && m_in[m_pos++] != u'>') {
        }
        m_markupCharacters += m_pos - tagStart;
        // The innermost open element of that name. An element whose name Qt may read otherwise (a
        // character reference can spell any name) might be the one Qt closes: the search stops there.
        qsizetype match = -1;
        if (isPlainName(name)) {
            for (qsizetype i = qsizetype(m_open.size()) - 1; i >= 0 && m_open[size_t(i)].closable; --i) {
                if (m_open[size_t(i)].name == name) {
                    match = i;
                    break;
                }
            }
        }
        if (match < 0) {
            // Not closed here; Qt walks up every open element looking for it.
            copy(tagStart, m_pos);
            m_cost += 1 + qint64(m_open.size()) / 16;
            return;
        }
        closeAbove(match);
        copy(tagStart, m_pos);
        pop();
        addNode(1);
    }

    // What Qt does to the open elements before it opens `name`, done explicitly.
    void prepareContext(const QString &name)
    {
        if (name == u"p") {
            // A paragraph closes the inline elements around it up to an enclosing paragraph, and
            // what is inline is up to style sheets: tables and rows above a paragraph may be gone.
            const auto paragraph = std::find_if(m_open.begin(), m_open.end(),
                                                [](const OpenElement &element) { return element.name == u"p"; });
            for (auto it = paragraph; it != m_open.end(); ++it) {
                if (it->name == u"table" || it->name == u"tr")
                    it->uncertain = true;
            }
        }
        if ((name == u"p" || name == u"li") && !m_open.empty() && m_open.back().name == name) {
            closeTop();
        } else if (name == u"td" || name == u"th") {
            if (nearest({QStringLiteral("tr")}, true) < 0)
                openImplied(QStringLiteral("tr"));
            closeAbove(nearest({QStringLiteral("tr")}, false));
        } else if (name == u"tr") {
            if (nearest({QStringLiteral("table")}, true) < 0)
                openImplied(QStringLiteral("table"));
            closeAbove(nearest(
                {QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tfoot")},
                false));
        } else if (name == u"thead" || name == u"tbody" || name == u"tfoot" || name == u"caption") {
            closeAbove(nearest({QStringLiteral("table")}, false));
        } else if (name == u"dt") {
            closeAbove(nearest({QStringLiteral("dl")}, false));
        } else if (name == u"dd") {
            closeAbove(nearest({QStringLiteral("dt"), QStringLiteral("dl")}, false));
        } else if (name == u"body") {
            while (!m_open.empty() && m_open.back().name == u"head")
                closeTop();
        }
    }

    // The index of the innermost open element with one of the names (when `certain`, only one that
    // Qt surely still holds), or -1.
    qsizetype nearest(std::initializer_list<QString> names, bool certain) const
    {
        for (qsizetype i = qsizetype(m_open.size()) - 1; i >= 0; --i) {
            const OpenElement &element = m_open[size_t(i)];
            if (std::find(names.begin(), names.end(), element.name) != names.end() && !(certain && element.uncertain))
                return i;
        }
        return -1;
    }

    void openImplied(const QString &name)
    {
        prepareContext(name);
        m_out += u'<' + name + u'>';
        open(name);
    }

    void open(const QString &name)
    {
        addNode(isStructural(name) ? 4 : 1);
        if (name == u"img")
            ++m_images;
        if (isEmptyElement(name)) {
            addNode(1); // Qt starts a node for what follows
            return;
        }
        m_open.push_back({name, isPlainName(name), false});
        m_deepest = std::max(m_deepest, int(m_open.size()));
        if (name == u"table")
            m_deepestTable = std::max(m_deepestTable, ++m_openTables);
    }

    // Closes the elements above `index` (all of them for -1), innermost first. An end tag written
    // for an element below one whose name Qt may read otherwise might close that one instead, so
    // closing stops there: the model then keeps more open than Qt does, never less.
    void closeAbove(qsizetype index)
    {
        while (qsizetype(m_open.size()) > index + 1 && m_open.back().closable)
            closeTop();
    }

    void closeTop()
    {
        m_out += QStringLiteral("</") + m_open.back().name + u'>';
        pop();
        addNode(1);
    }

    void pop()
    {
        if (m_open.back().name == u"table")
            --m_openTables;
        m_open.pop_back();
    }

    void addNode(int weight)
    {
        ++m_nodes;
        m_cost += weight + weight * qint64(m_open.size()) / 64;
    }

    void addText(qsizetype from, qsizetype to)
    {
        if (to <= from)
            return;
        if (!m_open.empty() && m_open.back().name == u"style") {
            // A style sheet: each rule and selector is later matched against every element.
            const QStringView css = QStringView(m_in).sliced(from, to - from);
            m_styleRules += css.count(u'{') + css.count(u',');
            m_markupCharacters += to - from;
        } else {
            m_textCharacters += to - from;
        }
        copy(from, to);
    }

    void copy(qsizetype from, qsizetype to) { m_out += QStringView(m_in).sliced(from, to - from); }

    bool overBudget() const
    {
        const qint64 cost = m_cost + m_markupCharacters / 16 + m_textCharacters / 128 + m_images * m_nodes / 32 +
                            m_styleRules * m_nodes / 8;
        return cost > htmlParseBudget || m_deepest > maxHtmlNesting;
    }

    const QString &m_in;
    const qsizetype m_size;
    qsizetype m_pos = 0;
    QString m_out;
    std::vector<OpenElement> m_open;
    int m_deepest = 0;
    int m_openTables = 0;
    int m_deepestTable = 0;
    qint64 m_cost = 0;
    qint64 m_nodes = 0;
    qint64 m_images = 0;
    qint64 m_styleRules = 0;
    qint64 m_markupCharacters = 0;
    qint64 m_textCharacters = 0;
};

struct ImagePosition {
    int position;
    QTextImageFormat format;
};

std::vector<ImagePosition> imagePositions(const QTextDocument &document)
{
    std::vector<ImagePosition> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            for (int i = 0; i < fragment.length(); ++i)
                images.push_back({fragment.position() + i, fragment.charFormat().toImageFormat()});
        }
    }
    return images;
}

// After the HTML parse every image either holds its bytes under a name of our own or is gone:
// images that named anything but a small inline image were refused and leave no attachment mark.
void settleHtmlImages(SafeTextDocument &document)
{
    const std::vector<ImagePosition> images = imagePositions(document);
    std::vector<std::pair<ImagePosition, QString>> kept;
    int count = 0;
    qsizetype total = 0;
    for (const ImagePosition &image : images) {
        const QByteArray bytes = imageResourceBytes(document, image.format.name());
        const QString extension = acceptedImageExtension(bytes);
        QString name;
        if (!extension.isEmpty() && count < limits::maxAttachments &&
            total + bytes.size() <= limits::maxTotalImageBytes) {
            ++count;
            total += bytes.size();
            name = QStringLiteral("attachment-%1.%2").arg(count).arg(extension);
            document.addResource(QTextDocument::ImageResource, QUrl(name), bytes);
        }
        kept.emplace_back(image, name);
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        cursor.setPosition(it->first.position);
        cursor.setPosition(it->first.position + 1, QTextCursor::KeepAnchor);
        if (it->second.isEmpty()) {
            cursor.removeSelectedText();
        } else {
            QTextImageFormat format = it->first.format;
            format.setName(it->second);
            cursor.setCharFormat(format);
        }
    }
    cursor.endEditBlock();
}

std::unique_ptr<QTextDocument> readHtml(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maxHtmlBytes)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("HTML empty or too large"));
    QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
    const QString html = decoder.isValid() ? decoder.decode(data) : QString::fromUtf8(data);
    HtmlPreparation preparation(html);
    std::optional<QString> prepared = preparation.run();
    if (!prepared)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("HTML too costly to parse"));
    auto document = std::make_unique<SafeTextDocument>();
    document->setUndoRedoEnabled(false); // the images settled below are never undone
    document->setHtml(*prepared);
    if (document->characterCount() > limits::maxTextLength)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("text too long"));
    if (preparation.tableNesting() > maxTableNesting) {
        // Too deep to lay out: the text alone, each cell a paragraph of its own, without images.
        const QString text = document->toPlainText().remove(QChar::ObjectReplacementCharacter);
        auto plain = std::make_unique<SafeTextDocument>();
        plain->setPlainText(text);
        return plain;
    }
    settleHtmlImages(*document);
    document->setUndoRedoEnabled(true);
    return document;
}

QString imageMimeType(const QString &extension)
{
    if (extension == QLatin1String("jpg"))
        return QStringLiteral("image/jpeg");
    return QStringLiteral("image/") + extension;
}

// HTML that stands alone: every image of a copy of the document is renamed to a data: URL of its
// own bytes before the copy is written, and images without usable bytes are dropped, so the
// output never names a file, a host or one of our resource names.
QByteArray writeHtml(const QTextDocument &document)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    const std::vector<ImagePosition> images = imagePositions(*copy);
    QTextCursor cursor(copy.get());
    cursor.beginEditBlock();
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        const QByteArray bytes = imageResourceBytes(document, it->format.name());
        const QString extension = acceptedImageExtension(bytes);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        if (extension.isEmpty()) {
            cursor.removeSelectedText();
            continue;
        }
        QTextImageFormat format = it->format;
        format.setName(QStringLiteral("data:") + imageMimeType(extension) + QStringLiteral(";base64,") +
                       QString::fromLatin1(bytes.toBase64()));
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
    return copy->toHtml().toUtf8();
}

// One stretch of a paragraph with one character format; images carry their bytes, so that two
// documents compare by what the images show rather than by the names they are kept under.
struct Run {
    int length = 0;
    QTextCharFormat format;
    QByteArray image;
};

std::vector<Run> runs(const QTextDocument &document, const QTextBlock &block)
{
    std::vector<Run> result;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const QByteArray bytes = imageResourceBytes(document, format.toImageFormat().name());
            format.clearProperty(QTextFormat::ImageName);
            // Each image is a run of its own: neighbours with equal formats may show other pictures.
            for (int i = 0; i < fragment.length(); ++i)
                result.push_back({1, format, bytes});
            continue;
        }
        if (!result.empty() && result.back().image.isNull() && result.back().format == format &&
            !result.back().format.isImageFormat())
            result.back().length += fragment.length();
        else
            result.push_back({fragment.length(), format, {}});
    }
    return result;
}

} // namespace

DisplayDocument readDisplayDocument(const QByteArray &data, DocumentType type)
{
    auto document = std::make_unique<SafeTextDocument>();
    RtfReadResult read;
    switch (type) {
    case DocumentType::rtf:
        read = readRtf(data, *document);
        break;
    case DocumentType::rtfd: {
        const flatrtfd::Contents contents = flatrtfd::read(data);
        read = readRtf(contents.rtf, *document, &contents.attachments);
        break;
    }
    case DocumentType::html: {
        std::unique_ptr<QTextDocument> html = readHtml(data);
        QString characters = documentCharacters(*html);
        return {std::move(html), std::move(characters), true};
    }
    default:
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("unknown document type"));
    }
    QString characters = documentCharacters(*document);
    if (!read.complete)
        characters += read.remainder;
    return {std::move(document), std::move(characters), read.complete};
}

std::unique_ptr<QTextDocument> readDocument(const QByteArray &data, DocumentType type)
{
    DisplayDocument read = readDisplayDocument(data, type);
    if (!read.complete)
        throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("document too large"));
    return std::move(read.document);
}

QByteArray writeDocument(const QTextDocument &document, DocumentType type)
{
    switch (type) {
    case DocumentType::rtf:
        return writeRtf(document);
    case DocumentType::rtfd: {
        std::vector<AttachmentFile> attachments;
        const QByteArray rtf = writeRtf(document, &attachments);
        return flatrtfd::write(rtf, attachments);
    }
    case DocumentType::html:
        return writeHtml(document);
    }
    throw FileError(FileErrorCode::fileWriteUnknown, QStringLiteral("unknown document type"));
}

const QString &typeIdentifier(DocumentType type)
{
    switch (type) {
    case DocumentType::rtfd:
        return kFlatRtfdType;
    case DocumentType::html:
        return kHtmlType;
    case DocumentType::rtf:
        break;
    }
    return kRtfType;
}

QString documentCharacters(const QTextDocument &document)
{
    return document.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

bool sameContent(const QTextDocument &a, const QTextDocument &b)
{
    if (a.blockCount() != b.blockCount() || documentCharacters(a) != documentCharacters(b))
        return false;
    for (QTextBlock left = a.begin(), right = b.begin(); left.isValid() && right.isValid();
         left = left.next(), right = right.next()) {
        if (left.blockFormat() != right.blockFormat() || left.charFormat() != right.charFormat())
            return false;
        const std::vector<Run> leftRuns = runs(a, left);
        const std::vector<Run> rightRuns = runs(b, right);
        if (leftRuns.size() != rightRuns.size())
            return false;
        for (size_t i = 0; i < leftRuns.size(); ++i) {
            if (leftRuns[i].length != rightRuns[i].length || leftRuns[i].format != rightRuns[i].format ||
                leftRuns[i].image != rightRuns[i].image)
                return false;
        }
    }
    return true;
}

bool hasAttachments(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return true;
        }
    }
    return false;
}

} // namespace lumetra::richtext
