/*
 * Parses RTF bytes in one forward pass and builds a QTextDocument from them. read() walks braces,
 * control tokens and plain bytes over a stack of groups; a new group copies its parent's
 * formatting and destination, so closing it restores the earlier state. Code-page bytes gather in
 * m_pendingBytes, decoded characters in m_run, and flushRun() puts a run of one format into the
 * document. Once the display bound is reached, m_cut stays set and later text goes to m_remainder
 * only. readRtf() is the way in; a reader serves one read() followed by one result().
 */
#include "platform/richtext/RtfReader.h"

#include "platform/richtext/SafeTextDocument.h"
#include "platform/support/Errors.h"

#include <QColor>
#include <QFont>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextImageFormat>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra::richtext {

namespace {

constexpr int maxFonts = 4096;
constexpr int maxColors = 4096;
constexpr int maxFontNameLength = 256;
constexpr int maxHalfPoints = 3276; // 1638 points, the largest size word processors offer
constexpr int maxUnicodeSkip = 16;

// Does not return, so callers need no code after it. It serves input that is not RTF or that
// passes a hard limit; a bad escape, an unknown word or a missing brace does not end the read.
[[noreturn]] void corrupt(const char *why)
{
    throw FileError(FileErrorCode::fileReadCorruptFile, QString::fromLatin1(why));
}

// Destinations whose text never belongs to the document. Starred destinations we do not know are
// skipped as well, as RTF requires.
const std::set<std::string_view> &skippedDestinations()
{
    // Matched by exact word against the first or any later word of a group. "fldinst" is listed
    // but "fldrslt" is not, so a field shows its result and not its instruction; "nonshppict" is
    // listed so that a picture also given in \shppict does not appear twice; "falt" keeps an
    // alternate name from being appended to the font's own.
    static const std::set<std::string_view> names{"stylesheet",   "info",
                                                  "header",       "headerl",
                                                  "headerr",      "headerf",
                                                  "footer",       "footerl",
                                                  "footerr",      "footerf",
                                                  "footnote",     "xe",
                                                  "tc",           "txe",
                                                  "listtable",    "listoverridetable",
                                                  "revtbl",       "rsidtbl",
                                                  "generator",    "xmlnstbl",
                                                  "themedata",    "colorschememapping",
                                                  "latentstyles", "datastore",
                                                  "pgdsctbl",     "filetbl",
                                                  "fldinst",      "bkmkstart",
                                                  "bkmkend",      "author",
                                                  "operator",     "title",
                                                  "subject",      "company",
                                                  "comment",      "doccomm",
                                                  "keywords",     "objdata",
                                                  "objclass",     "nonshppict",
                                                  "annotation",   "atnid",
                                                  "atnauthor",    "atrfstart",
                                                  "atrfend",      "userprops",
                                                  "docvar",       "template",
                                                  "private",      "ftnsep",
                                                  "ftnsepc",      "ftncn",
                                                  "aftnsep",      "aftnsepc",
                                                  "aftncn",       "picprop",
                                                  "shpinst",      "sp",
                                                  "sn",           "sv",
                                                  "background",   "fchars",
                                                  "lchars",       "blipuid",
                                                  "falt",         "panose",
                                                  "fname",        "leveltext",
                                                  "levelnumbers", "printim",
                                                  "buptim",       "creatim",
                                                  "revtim",       "hlinkbase",
                                                  "mmathPr",      "pntxta",
                                                  "pntxtb"};
    return names;
}

// The code page a font's \fcharset stands for.
int codePageForCharset(int charset)
{
    // The result becomes Font::codePage. Charset 204, for example, gives 1251, so the byte E4 in
    // that font reads as a Cyrillic letter, while charset 0 falls to the default and leaves the
    // choice to \ansicpg and its like.
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0; // the document's code page
    }
}

// In these pages a character may take two bytes, and the second may lie below 0x80. textByte()
// asks this to tell such a second byte from plain ASCII.
bool isDoubleByteCodePage(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// Returns nullptr for a page not listed, which sends decodeCodePage() to its fallback. Font and
// document pages come straight from the input, so any number can arrive here.
const char *codecNameForCodePage(int codePage)
{
    switch (codePage) {
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 874:
        return "windows-874";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    case 65001:
        return "UTF-8";
    default:
        return nullptr;
    }
}

// Tries the page's own codec, then windows-1252, then Latin-1. The validity checks matter because
// which codecs Qt offers depends on how it was built; some text comes out in any case, though a
// fallback may give other letters.
QString decodeCodePage(const QByteArray &bytes, int codePage)
{
    const char *name = codecNameForCodePage(codePage);
    if (name) {
        QStringDecoder decoder(name);
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder fallback("windows-1252");
    if (fallback.isValid())
        return fallback.decode(bytes);
    return QString::fromLatin1(bytes);
}

// Formatting as the input states it, with fonts and colours kept as table numbers; charFormat()
// looks them up when a run is inserted. The comparison decides where one run ends and the next
// begins, so a field added here also splits runs.
struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int font = -1;
    int halfPoints = 0; // 0: not given
    int foreground = 0; // colour-table index; 0 is the automatic colour
    int background = 0;
    bool operator==(const CharState &) const = default;
};

// Says where characters and words of a group go. A child group inherits it, so one skipped or
// picture group covers everything nested in it.
enum class Destination { text, skip, fontTable, colorTable, picture, attachment };

// One open brace. openGroup() copies it from the parent and clears the two flags, which concern
// one group only.
struct Group {
    CharState chars;
    Destination destination = Destination::text;
    int unicodeSkip = 1;
    bool starred = false;            // the group began with \*
    bool swallowPlaceholder = false; // the next character stands for an attachment just inserted
};

// A codePage of 0 means that the font names none and the document's page applies.
struct Font {
    QString name;
    int codePage = 0;
};

// "none" means no type word has been seen yet. Bytes are still gathered then, but finishPicture()
// inserts only png and jpeg.
enum class PictureType { none, png, jpeg, unsupported };

class RtfReader {
public:
    // Keeps references to the data and the document and a plain pointer to the attachments, so all
    // three must outlive the reader. The attachments may be null; attachment groups then insert
    // nothing.
    RtfReader(const QByteArray &data, SafeTextDocument &document, const AttachmentFiles *attachments)
        : m_data(data), m_document(document), m_cursor(&document), m_attachments(attachments)
    {}

    void read()
    {
        // Leading blanks and line ends are allowed before the opening group. Empty or blank input
        // leaves nothing to match and is refused as not RTF.
        qsizetype start = 0;
        while (start < m_data.size() &&
               (m_data[start] == ' ' || m_data[start] == '\t' || m_data[start] == '\r' || m_data[start] == '\n'))
            ++start;
        if (!QByteArrayView(m_data).sliced(start).startsWith("{\\rtf"))
            corrupt("not RTF");
        m_pos = start;
        // One edit block around all insertions lets the document report a single change at the end
        // instead of one for each run.
        m_cursor.beginEditBlock();
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                if (!closeGroup())
                    break;
            } else if (c == '\\') {
                ++m_pos;
                controlToken();
            } else if (c == '\r' || c == '\n') {
                ++m_pos;
            } else {
                ++m_pos;
                textByte(static_cast<unsigned char>(c));
            }
        }
        // A document cut short keeps what was read: the last groups simply end with the input.
        flushBytes();
        // Comes after flushBytes(), which may still add characters to the run.
        flushRun();
        m_cursor.endEditBlock();
    }

    // The first value is true when nothing was cut; the second is the text behind the cut. That
    // text is moved out, so a second call would return it empty.
    RtfReadResult result() { return {!m_cut, std::exchange(m_remainder, QString())}; }

private:
    Group &top() { return m_stack.back(); }

    // Pending bytes are flushed before the push, so they are read with the outer group's
    // destination and format. A fallback count or half a surrogate pair does not carry over a
    // brace.
    void openGroup()
    {
        flushBytes();
        m_skipFallback = 0;
        m_highSurrogate = 0;
        if (static_cast<int>(m_stack.size()) >= rtf::maxGroupDepth)
            corrupt("groups nested too deeply");
        // The first group starts from defaults, later ones from a copy of their parent. Changes
        // made inside therefore vanish when the group is popped.
        Group group = m_stack.empty() ? Group{} : top();
        group.starred = false;
        group.swallowPlaceholder = false;
        m_stack.push_back(group);
    }

    // Returns false when the outermost group closed: the document ends there.
    bool closeGroup()
    {
        // Must precede the pop: the bytes belong to the closing group, and character() files them
        // under whichever group is on top.
        flushBytes();
        m_skipFallback = 0;
        m_highSurrogate = 0;
        if (m_stack.empty())
            return false;
        const Destination destination = top().destination;
        // Taken before the pop to compare with the depth at which the picture or attachment began.
        // A group nested inside a picture has the same destination but a greater depth, so its
        // closing does not finish the picture.
        const size_t depth = m_stack.size();
        // Accepts a last font entry that has no closing semicolon.
        if (destination == Destination::fontTable && m_fontName.size() > 0)
            commitFont();
        // The finish calls below come after this on purpose: insertImage() looks at the top group,
        // which must be the surrounding one and not the picture or attachment itself.
        m_stack.pop_back();
        if (destination == Destination::picture && depth == m_pictureDepth)
            finishPicture();
        if (destination == Destination::attachment && depth == m_attachmentDepth) {
            finishAttachment();
            if (!m_stack.empty())
                top().swallowPlaceholder = true;
        }
        return !m_stack.empty();
    }

    bool skipping() const { return m_skipFallback > 0; }

    // Entered with m_pos just behind the backslash. A letter starts a control word; anything else
    // is a symbol of one character, with \' taking up to two hex digits more.
    void controlToken()
    {
        if (m_pos >= m_data.size())
            return;
        const char c = m_data[m_pos];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            controlWord();
            return;
        }
        ++m_pos;
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            // Stops at the first byte that is no hex digit and leaves it to be read normally. With
            // fewer than two digits the escape yields no character.
            while (digits < 2 && m_pos < m_data.size()) {
                const int nibble = hexValue(m_data[m_pos]);
                if (nibble < 0)
                    break;
                value = value * 16 + nibble;
                ++digits;
                ++m_pos;
            }
            if (skipping()) {
                --m_skipFallback;
                return;
            }
            if (digits == 2)
                codePageByte(static_cast<unsigned char>(value));
            return;
        }
        // Only sets a flag; the next control word in the group decides in handleWord() whether the
        // group is read or skipped.
        if (c == '*') {
            if (!m_stack.empty())
                top().starred = true;
            return;
        }
        if (skipping()) {
            --m_skipFallback;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            character(char16_t(c));
            break;
        case '~':
            character(u'\u00A0');
            break;
        case '-':
            character(u'\u00AD');
            break;
        case '_':
            character(u'\u2011');
            break;
        // A backslash at the end of a line means the same as \par, whereas a bare line end is
        // ignored by read().
        case '\r':
        case '\n':
            paragraph();
            break;
        case '\t':
            character(u'\t');
            break;
        default:
            break; // \: \| and unknown symbols carry no text
        }
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads the letters, an optional minus sign, digits and one delimiting space. Just one space
    // is eaten, so "\b  x" still gives a space before the x.
    void controlWord()
    {
        const qsizetype wordStart = m_pos;
        while (m_pos < m_data.size() && std::isalpha(static_cast<unsigned char>(m_data[m_pos])))
            ++m_pos;
        const std::string_view word(m_data.constData() + wordStart, size_t(m_pos - wordStart));
        bool hasParameter = false;
        bool negative = false;
        qint64 parameter = 0;
        if (m_pos < m_data.size() && m_data[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_data.size() && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
            hasParameter = true;
            // Further digits are consumed but no longer added once the value reaches 2^40, which
            // keeps the multiplication far from qint64 overflow. The clamp below then brings the
            // value into the range of int.
            if (parameter < qint64(1) << 40)
                parameter = parameter * 10 + (m_data[m_pos] - '0');
            ++m_pos;
        }
        if (negative)
            parameter = -parameter;
        parameter = std::clamp<qint64>(parameter, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        if (m_pos < m_data.size() && m_data[m_pos] == ' ')
            ++m_pos;
        if (word.size() > 32)
            return; // no such control word; RTF limits them to 32 letters
        handleWord(word, hasParameter, int(parameter));
    }

    // Settles, in this order, binary data, fallback skipping, skipped groups, starred groups and
    // known destinations, and only then hands the word to the handler of the current destination.
    void handleWord(std::string_view word, bool hasParameter, int parameter)
    {
        // Bytes gathered so far belong before this word and under the old format. Without the
        // flush, "\'e9\b" would make the letter bold.
        flushBytes();
        // Comes before all other tests because the raw bytes must be stepped over even in skipped
        // text; read as RTF, a brace among them would upset the group stack.
        if (word == "bin") {
            binary(hasParameter ? parameter : 0);
            if (skipping())
                --m_skipFallback;
            return;
        }
        if (skipping()) {
            --m_skipFallback;
            return;
        }
        if (m_stack.empty())
            return;
        Group &group = top();
        const bool firstWordAfterStar = group.starred;
        // Cleared at once, so that only the first word after \* is judged as a destination name.
        group.starred = false;

        if (group.destination == Destination::skip)
            return;
        if (firstWordAfterStar) {
            // An optional destination: only the ones we understand are read.
            if (word == "shppict")
                return; // holds a \pict that we read
            // Both the starred form and the plain one in textWord() lead to startAttachment().
            if (word == "NeXTGraphic")
                startAttachment();
            else
                group.destination = Destination::skip;
            return;
        }
        // Tested before the switch, so these words also end reading inside a font table, picture
        // or attachment group. Only the current group changes; its parent goes on as before.
        if (skippedDestinations().count(word)) {
            group.destination = Destination::skip;
            return;
        }
        switch (group.destination) {
        case Destination::fontTable:
            fontTableWord(word, parameter);
            return;
        case Destination::colorTable:
            colorTableWord(word, parameter);
            return;
        case Destination::picture:
            pictureWord(word, parameter);
            return;
        case Destination::attachment:
            attachmentWord(word, parameter);
            return;
        case Destination::skip:
            return;
        case Destination::text:
            break;
        }
        textWord(word, hasParameter, parameter);
    }

    // Handles words in running text. Unknown words fall through the whole chain and do nothing.
    // "ulnone" has to be tested before the "ul" prefix, which would otherwise switch underlining
    // on, and "ulc" is excepted because it picks a colour.
    void textWord(std::string_view word, bool hasParameter, int parameter)
    {
        Group &group = top();
        CharState &chars = group.chars;
        // A toggle without a number switches on: \b and \b1 give bold, \b0 ends it.
        const bool on = !hasParameter || parameter != 0;
        if (word == "par" || word == "sect" || word == "page" || word == "row")
            paragraph();
        else if (word == "line")
            character(u'\u2028');
        else if (word == "tab" || word == "cell")
            character(u'\t');
        else if (word == "u")
            unicode(parameter);
        else if (word == "uc")
            group.unicodeSkip = std::clamp(parameter, 0, maxUnicodeSkip);
        else if (word == "b")
            chars.bold = on;
        else if (word == "i")
            chars.italic = on;
        else if (word == "ulnone")
            chars.underline = false;
        else if (word.substr(0, 2) == "ul" && word != "ulc")
            chars.underline = on;
        else if (word == "strike" || word == "striked")
            chars.strike = on;
        else if (word == "plain")
            chars = CharState{};
        else if (word == "f")
            chars.font = parameter;
        else if (word == "fs")
            chars.halfPoints = parameter > 0 ? std::min(parameter, maxHalfPoints) : 0;
        else if (word == "cf")
            chars.foreground = std::max(parameter, 0);
        else if (word == "cb" || word == "highlight" || word == "chcbpat")
            chars.background = std::max(parameter, 0);
        else if (word == "ansicpg")
            m_documentCodePage = parameter;
        else if (word == "mac")
            m_documentCodePage = 10000;
        else if (word == "pc")
            m_documentCodePage = 437;
        else if (word == "pca")
            m_documentCodePage = 850;
        else if (word == "fonttbl")
            group.destination = Destination::fontTable;
        else if (word == "colortbl") {
            group.destination = Destination::colorTable;
            // A component left over from an earlier table must not make the first entry of this
            // one look like a real colour.
            m_colorComponentSeen = false;
        } else if (word == "pict")
            startPicture();
        else if (word == "NeXTGraphic")
            startAttachment();
        else if (const auto symbol = symbolCharacter(word))
            character(*symbol);
    }

    // Returns nothing for an unknown word, which textWord() then ignores.
    static std::optional<char16_t> symbolCharacter(std::string_view word)
    {
        static const std::map<std::string_view, char16_t> symbols{
            {"emdash", u'\u2014'},    {"endash", u'\u2013'},    {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
            {"qmspace", u'\u2005'},   {"bullet", u'\u2022'},    {"lquote", u'\u2018'},  {"rquote", u'\u2019'},
            {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'}, {"zwj", u'\u200D'},     {"zwnj", u'\u200C'},
            {"ltrmark", u'\u200E'},   {"rtlmark", u'\u200F'}};
        const auto found = symbols.find(word);
        if (found == symbols.end())
            return std::nullopt;
        return found->second;
    }

    // Takes one UTF-16 unit. Values above 32767 are usually written as negative numbers, so -10179
    // plus 65536 is 55357, or D83D; followed by -8704, or DE00, it gives the single character
    // U+1F600.
    void unicode(int value)
    {
        m_skipFallback = top().unicodeSkip;
        if (value < -32768 || value > 65535)
            return;
        const char16_t unit = char16_t(value < 0 ? value + 65536 : value);
        if (QChar::isHighSurrogate(unit)) {
            // Held back until the low half arrives. The fallback characters between the two halves
            // are dropped before they reach character(), so they do not disturb it.
            m_highSurrogate = unit;
            return;
        }
        if (QChar::isLowSurrogate(unit)) {
            if (m_highSurrogate) {
                const char16_t high = m_highSurrogate;
                m_highSurrogate = 0;
                character(high, /*keepSurrogate=*/true);
                character(unit, /*keepSurrogate=*/true);
            } else {
                character(u'\uFFFD');
            }
            return;
        }
        character(unit);
    }

    // --- bytes and characters ----------------------------------------------------------------

    void textByte(unsigned char byte)
    {
        // Hex digits of a picture are data, so they are handled before fallback skipping and text
        // decoding.
        if (!m_stack.empty() && top().destination == Destination::picture) {
            pictureHex(byte);
            return;
        }
        if (skipping()) {
            --m_skipFallback;
            return;
        }
        if (byte < 0x20)
            return;
        // A byte below 0x80 joins the buffer only while a double-byte page has bytes pending. In
        // Shift_JIS "\'83A" is the pair 83 41, one katakana letter; taken alone, the A would
        // become a letter of its own.
        if (byte >= 0x80 || (!m_pendingBytes.isEmpty() && isDoubleByteCodePage(m_pendingCodePage))) {
            codePageByte(byte);
            return;
        }
        flushBytes();
        character(char16_t(byte));
    }

    // The current font's page wins, if the font is known and names one; otherwise the document's
    // applies.
    int currentCodePage() const
    {
        if (!m_stack.empty()) {
            const auto font = m_fonts.find(m_stack.back().chars.font);
            if (font != m_fonts.end() && font->second.codePage != 0)
                return font->second.codePage;
        }
        return m_documentCodePage;
    }

    // Gathers bytes instead of decoding them singly, because one character may need several.
    // Skipped groups and pictures take no text and drop them here.
    void codePageByte(unsigned char byte)
    {
        if (m_stack.empty() || top().destination == Destination::skip || top().destination == Destination::picture)
            return;
        const int codePage = currentCodePage();
        // One buffer holds bytes of one page only; E4 is a different letter in 1252 than in 1251.
        if (!m_pendingBytes.isEmpty() && codePage != m_pendingCodePage)
            flushBytes();
        m_pendingCodePage = codePage;
        m_pendingBytes.append(char(byte));
        if (m_pendingBytes.size() > 4096)
            flushBytes();
    }

    // Decodes the gathered bytes and passes them on one UTF-16 unit at a time. Surrogates are
    // kept, since a decoded character outside the basic plane arrives as two units.
    void flushBytes()
    {
        if (m_pendingBytes.isEmpty())
            return;
        const QString text = decodeCodePage(m_pendingBytes, m_pendingCodePage);
        m_pendingBytes.clear();
        for (const QChar ch : text)
            character(ch.unicode(), true);
    }

    // The point where decoded characters are sent to the font name, colour table, attachment name
    // or text run. keepSurrogate marks units whose pairing the caller has settled; without it a
    // lone surrogate becomes U+FFFD.
    void character(char16_t ch, bool keepSurrogate = false)
    {
        if (m_stack.empty())
            return;
        if (!keepSurrogate && QChar::isSurrogate(ch))
            ch = u'\uFFFD';
        if (!keepSurrogate && m_highSurrogate) {
            // A high surrogate that no low one followed stands for nothing readable.
            m_highSurrogate = 0;
            character(u'\uFFFD', true);
        }
        Group &group = top();
        switch (group.destination) {
        case Destination::text:
            break;
        case Destination::fontTable:
            if (ch == u';')
                commitFont();
            else if (m_fontName.size() < maxFontNameLength)
                m_fontName.append(QChar(ch));
            return;
        // Only the semicolon counts in a colour table; the components come as control words.
        case Destination::colorTable:
            if (ch == u';')
                commitColor();
            return;
        case Destination::attachment:
            if (m_attachmentName.size() < maxFontNameLength)
                m_attachmentName.append(QChar(ch));
            return;
        case Destination::picture:
        case Destination::skip:
            return;
        }
        // The flag lasts for one character, whichever it is. U+00AC is also accepted as the mark
        // that stands for an attachment; any other character is kept as text.
        if (group.swallowPlaceholder) {
            group.swallowPlaceholder = false;
            if (ch == u'\uFFFC' || ch == u'\u00AC')
                return;
        }
        if (ch == u'\uFFFC')
            return; // an attachment marker without an attachment means nothing
        if (ch < 0x20 && ch != u'\t')
            return;
        if (ch == QChar::ParagraphSeparator || ch == u'\uFDD0' || ch == u'\uFDD1') {
            // Inserted as text these would start paragraphs of their own; counted as paragraphs.
            paragraph();
            return;
        }
        countOutput(1);
        // A run has one format, so a change of state ends it. Groups that leave the state alone do
        // not, and their text stays in one run and counts as one piece.
        if (!m_run.isEmpty() && !(m_runState == group.chars))
            flushRun();
        m_runState = group.chars;
        m_run.append(QChar(ch));
    }

    // Starts a new block. The document begins with one block already, so text with two paragraph
    // ends has three blocks, the last perhaps empty.
    void paragraph()
    {
        if (m_stack.empty() || top().destination != Destination::text)
            return;
        top().swallowPlaceholder = false;
        countOutput(1);
        // Comes before the test of m_cut, as flushing may itself reach the bound, and the text
        // must land ahead of the line break in either place.
        flushRun();
        if (!m_cut && !displayRoom(1))
            m_cut = true;
        if (m_cut) {
            m_remainder += QLatin1Char('\n');
            return;
        }
        m_cursor.insertBlock(QTextBlockFormat(), charFormat(top().chars));
        ++m_pieces;
        ++m_builtCharacters;
    }

    // Whether the document built so far has room for one more piece of `characters` characters.
    bool displayRoom(qsizetype characters) const
    {
        return m_pieces < limits::maxDisplayPieces && m_builtCharacters + characters <= limits::maxDisplayCharacters;
    }

    // Counts all output, including what only goes to m_remainder, so the total stays bounded after
    // the cut too. Passing the limit refuses the whole document.
    void countOutput(qsizetype count)
    {
        m_outputLength += count;
        if (m_outputLength > limits::maxTextLength)
            corrupt("text too long");
    }

    // Turns table numbers into real attributes. A font or colour number without a usable entry is
    // left out, so that attribute keeps the document's default. Half points are halved: 25 gives
    // 12.5 points.
    QTextCharFormat charFormat(const CharState &state) const
    {
        QTextCharFormat format;
        if (state.bold)
            format.setFontWeight(QFont::Bold);
        if (state.italic)
            format.setFontItalic(true);
        if (state.underline)
            format.setFontUnderline(true);
        if (state.strike)
            format.setFontStrikeOut(true);
        if (const auto font = m_fonts.find(state.font); font != m_fonts.end() && !font->second.name.isEmpty())
            format.setFontFamilies(QStringList{font->second.name});
        if (state.halfPoints > 0)
            format.setFontPointSize(state.halfPoints / 2.0);
        if (state.foreground > 0 && state.foreground < int(m_colors.size()) && m_colors[size_t(state.foreground)])
            format.setForeground(*m_colors[size_t(state.foreground)]);
        if (state.background > 0 && state.background < int(m_colors.size()) && m_colors[size_t(state.background)])
            format.setBackground(*m_colors[size_t(state.background)]);
        return format;
    }

    // Moves the run into the document as far as it fits and the rest into m_remainder. With room
    // for 10 characters, a run of 25 puts 10 in the document and 15 in the remainder, or 9 and 16
    // if the tenth is a high surrogate.
    void flushRun()
    {
        if (m_run.isEmpty())
            return;
        qsizetype built = 0;
        if (!m_cut && m_pieces < limits::maxDisplayPieces) {
            built = std::min(m_run.size(), limits::maxDisplayCharacters - m_builtCharacters);
            if (built < m_run.size() && built > 0 && m_run.at(built - 1).isHighSurrogate())
                --built; // a surrogate pair stays whole on one side of the cut
            if (built > 0) {
                m_cursor.insertText(built == m_run.size() ? m_run : m_run.left(built), charFormat(m_runState));
                ++m_pieces;
                m_builtCharacters += built;
            }
        }
        if (built < m_run.size()) {
            // From here on nothing more is inserted, even if a shorter run would fit; the document
            // and the remainder together thus keep the order of the text.
            m_cut = true;
            m_remainder += QStringView(m_run).sliced(built);
        }
        m_run.truncate(0); // keeps its buffer for the next run
    }

    // --- font and colour tables ----------------------------------------------------------------

    void fontTableWord(std::string_view word, int parameter)
    {
        if (word == "f") {
            m_fontNumber = parameter;
            m_fontCodePage = 0;
            m_fontName.clear();
        } else if (word == "fcharset") {
            // A page given by \cpg is more exact than a charset, so it wins whichever comes first.
            if (m_fontCodePage == 0)
                m_fontCodePage = codePageForCharset(parameter);
        } else if (word == "cpg") {
            m_fontCodePage = parameter;
        }
    }

    // Called at the semicolon that ends an entry, or when a font table group closes with a name
    // still open.
    void commitFont()
    {
        // A full table takes no new numbers but still lets a known one be redefined.
        if (int(m_fonts.size()) < maxFonts || m_fonts.count(m_fontNumber))
            m_fonts[m_fontNumber] = Font{m_fontName.trimmed(), m_fontCodePage};
        m_fontName.clear();
    }

    void colorTableWord(std::string_view word, int parameter)
    {
        const int value = std::clamp(parameter, 0, 255);
        if (word == "red")
            m_color.setRed(value);
        else if (word == "green")
            m_color.setGreen(value);
        else if (word == "blue")
            m_color.setBlue(value);
        else
            return;
        m_colorComponentSeen = true;
    }

    // An entry without components is stored as empty to keep the numbering right. In
    // "{\colortbl;\red255;}" entry 0 is empty and entry 1 is red, so \cf1 gives red. The reset to
    // black means that unnamed components count as 0.
    void commitColor()
    {
        if (int(m_colors.size()) < maxColors)
            m_colors.push_back(m_colorComponentSeen ? std::optional<QColor>(m_color) : std::nullopt);
        m_color = QColor(0, 0, 0);
        m_colorComponentSeen = false;
    }

    // --- binary data, pictures and attachments -----------------------------------------------

    void binary(int length)
    {
        // Binary data runs to its stated length or to the end of the input, whichever is first.
        const qsizetype available = m_data.size() - m_pos;
        const qsizetype count = std::clamp<qsizetype>(length, 0, available);
        if (!skipping() && !m_stack.empty() && top().destination == Destination::picture)
            appendPictureBytes(QByteArrayView(m_data).sliced(m_pos, count));
        // Steps over the data whether or not it was used.
        m_pos += count;
    }

    // Sets up the picture state afresh and remembers the depth at which closeGroup() has to finish
    // it. The run is flushed first so that earlier text goes in ahead of the image.
    void startPicture()
    {
        flushRun();
        top().destination = Destination::picture;
        m_pictureDepth = m_stack.size();
        m_pictureType = PictureType::none;
        m_pictureBytes.clear();
        m_pictureTooLarge = false;
        m_pictureNibble = -1;
        m_pictureWidth = 0;
        m_pictureHeight = 0;
    }

    void pictureWord(std::string_view word, int parameter)
    {
        if (word == "pngblip")
            m_pictureType = PictureType::png;
        else if (word == "jpegblip")
            m_pictureType = PictureType::jpeg;
        else if (word == "emfblip" || word == "wmetafile" || word == "macpict" || word == "dibitmap" ||
                 word == "wbitmap" || word == "pmmetafile")
            m_pictureType = PictureType::unsupported;
        else if (word == "picwgoal")
            m_pictureWidth = parameter;
        else if (word == "pichgoal")
            m_pictureHeight = parameter;
    }

    // Joins two hex digits into a byte: 8 and 9 give 8 * 16 + 9 = 137, or 0x89. Other bytes, such
    // as spaces, are passed over, and a single digit waits across line breaks.
    void pictureHex(unsigned char byte)
    {
        const int nibble = hexValue(char(byte));
        if (nibble < 0 || m_pictureType == PictureType::unsupported || m_pictureTooLarge)
            return;
        if (m_pictureNibble < 0) {
            m_pictureNibble = nibble;
            return;
        }
        const char value = char(m_pictureNibble * 16 + nibble);
        m_pictureNibble = -1;
        appendPictureBytes(QByteArrayView(&value, 1));
    }

    void appendPictureBytes(QByteArrayView bytes)
    {
        if (m_pictureTooLarge || m_pictureType == PictureType::unsupported)
            return;
        // Drops what was gathered and ignores the rest of this picture. The document itself is
        // still read.
        if (m_pictureBytes.size() + bytes.size() > limits::maxImageBytes) {
            m_pictureTooLarge = true;
            m_pictureBytes.clear();
            return;
        }
        m_pictureBytes.append(bytes);
    }

    // Runs when the picture's group has been popped. Resetting the depth to 0 means that no later
    // group matches it, since an open group has a depth of at least 1.
    void finishPicture()
    {
        const QByteArray bytes = std::exchange(m_pictureBytes, QByteArray());
        m_pictureDepth = 0;
        if (m_pictureTooLarge || (m_pictureType != PictureType::png && m_pictureType != PictureType::jpeg))
            return;
        // The goal sizes are in twips, twenty to a point, so 1440 becomes 72.
        insertImage(bytes, m_pictureWidth / 20.0, m_pictureHeight / 20.0);
    }

    // From here the group's text is gathered as a file name, and \width and \height are read as
    // its size.
    void startAttachment()
    {
        flushRun();
        top().destination = Destination::attachment;
        m_attachmentDepth = m_stack.size();
        m_attachmentName.clear();
        m_attachmentWidth = 0;
        m_attachmentHeight = 0;
    }

    void attachmentWord(std::string_view word, int parameter)
    {
        if (word == "width")
            m_attachmentWidth = parameter;
        else if (word == "height")
            m_attachmentHeight = parameter;
    }

    // Looks the trimmed name up among the supplied files; without a match nothing is inserted.
    // closeGroup() still has the next placeholder character swallowed in that case.
    void finishAttachment()
    {
        m_attachmentDepth = 0;
        const QString name = m_attachmentName.trimmed();
        if (!m_attachments || m_stack.empty())
            return;
        const auto file = m_attachments->constFind(name);
        if (file == m_attachments->constEnd())
            return;
        insertImage(*file, m_attachmentWidth / 20.0, m_attachmentHeight / 20.0);
    }

    // Inserts an image in the current text, when the bytes are an image we accept. Sizes are in
    // points (taken as pixels); zero or absurd sizes leave the image at its natural size.
    void insertImage(const QByteArray &bytes, double width, double height)
    {
        if (m_stack.empty() || top().destination != Destination::text)
            return;
        const QString extension = acceptedImageExtension(bytes);
        // An image that is not accepted or goes over a limit is left out silently, with no
        // placeholder character, and the text continues.
        if (extension.isEmpty() || m_imageCount >= limits::maxAttachments ||
            m_imageBytes + bytes.size() > limits::maxTotalImageBytes)
            return;
        countOutput(1);
        // Puts the preceding text ahead of the image, and may set m_cut, which is therefore tested
        // afterwards.
        flushRun();
        ++m_imageCount;
        m_imageBytes += bytes.size();
        if (!m_cut && !displayRoom(1))
            m_cut = true;
        if (m_cut) {
            m_remainder += QChar::ObjectReplacementCharacter;
            return;
        }
        ++m_pieces;
        ++m_builtCharacters;
        // The running number keeps names distinct within one read, for example "attachment-1.png".
        // The resource and the format must use the same name, or the document could not find the
        // bytes.
        const QString name = QStringLiteral("attachment-%1.%2").arg(m_imageCount).arg(extension);
        m_document.addResource(QTextDocument::ImageResource, QUrl(name), bytes);
        QTextImageFormat format;
        // Carries over the surrounding character attributes; the name and size are set on top of
        // them.
        format.merge(charFormat(top().chars));
        format.setName(name);
        if (width > 0 && height > 0 && width <= limits::maxImageSide && height <= limits::maxImageSide) {
            format.setWidth(width);
            format.setHeight(height);
        }
        m_cursor.insertImage(format);
    }

    const QByteArray &m_data;
    SafeTextDocument &m_document;
    QTextCursor m_cursor;
    const AttachmentFiles *m_attachments;
    qsizetype m_pos = 0;
    std::vector<Group> m_stack;

    int m_skipFallback = 0;
    char16_t m_highSurrogate = 0;
    int m_documentCodePage = 1252;
    QByteArray m_pendingBytes;
    // The page of the bytes in m_pendingBytes, noted when they were added, since the current font
    // may have changed by the time they are decoded.
    int m_pendingCodePage = 1252;

    QString m_run;
    CharState m_runState;
    qsizetype m_outputLength = 0;

    // The display bound: what the document holds, and the characters read after it was reached.
    int m_pieces = 0;
    // Counts a paragraph break and an image as one character each, as the bound does.
    qsizetype m_builtCharacters = 0;
    bool m_cut = false;
    QString m_remainder;

    std::map<int, Font> m_fonts;
    int m_fontNumber = 0;
    int m_fontCodePage = 0;
    QString m_fontName;
    // Indexed by \cf and \cb numbers; an entry without a value means no explicit colour.
    std::vector<std::optional<QColor>> m_colors;
    QColor m_color{0, 0, 0};
    bool m_colorComponentSeen = false;

    size_t m_pictureDepth = 0;
    PictureType m_pictureType = PictureType::none;
    QByteArray m_pictureBytes;
    bool m_pictureTooLarge = false;
    // The first digit of an unfinished hex pair, or -1 when there is none.
    int m_pictureNibble = -1;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;

    size_t m_attachmentDepth = 0;
    QString m_attachmentName;
    int m_attachmentWidth = 0;
    int m_attachmentHeight = 0;

    // Both image totals run over the whole input and also count images behind the cut, so the
    // limits apply to all of it.
    int m_imageCount = 0;
    qsizetype m_imageBytes = 0;
};

} // namespace

RtfReadResult readRtf(const QByteArray &rtf, SafeTextDocument &document, const AttachmentFiles *attachments)
{
    // Checked before anything is parsed or the document is touched.
    if (rtf.size() > limits::maxInputBytes)
        corrupt("document too large");
    // Nothing read is ever undone; an undo record per insertion would only cost memory.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    RtfReader reader(rtf, document, attachments);
    reader.read();
    document.setUndoRedoEnabled(undo);
    return reader.result();
}

} // namespace lumetra::richtext
