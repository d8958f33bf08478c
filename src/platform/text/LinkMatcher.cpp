#include "platform/text/LinkMatcher.h"

#include <QSet>
#include <QStringList>
#include <QStringView>

namespace lumetra::text {

namespace {

// Counted in UTF-16 code units. isWholeLink refuses longer texts before any loop runs, which
// bounds the work for a huge clipboard text.
constexpr qsizetype kMaximumLinkLength = 8192;
// The DNS limit for one label, applied here to UTF-16 code units.
constexpr qsizetype kMaximumLabelLength = 63;

// Top-level domains recognised for links without a scheme: the generic ones people meet in
// running text and every country code. A name under any other ending ("notes.txt") is not a link.
const QSet<QString> &knownTopLevelDomains()
{
    // Built on the first call and only read afterwards. C++ makes the initialisation of a local
    // static thread-safe, so no lock is needed.
    static const QSet<QString> domains = [] {
        // In both lists each piece but the last ends with a space. Without it the last domain of
        // one piece and the first of the next would fuse into a single entry. Entries must be
        // lower case, because the lookup lowers the host's ending first.
        const QString generic = QStringLiteral(
            "com net org edu gov mil int info biz name pro aero coop museum mobi asia tel travel jobs cat "
            "app dev page blog shop store online site tech cloud xyz top club live news email link wiki "
            "design media art network systems software solutions digital agency studio social website "
            "google amazon apple microsoft mozilla onion");
        const QString countries = QStringLiteral(
            "ac ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bm bn bo br bs bt bw "
            "by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg er es et "
            "eu fi fj fk fm fo fr ga gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu id ie "
            "il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls lt lu lv "
            "ly ma mc md me mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr "
            "nu nz om pa pe pf pg ph pk pl pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sk sl "
            "sm sn so sr ss st su sv sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug uk us uy uz "
            "va vc ve vg vi vn vu wf ws ye yt za zm zw");
        QSet<QString> set;
        for (const QString &list : {generic, countries}) {
            for (const QString &domain : list.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                set.insert(domain);
        }
        return set;
    }();
    return domains;
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A character that may appear in a link at all. White space, controls and the delimiters that
// running text puts around links end a link.
bool isLinkCharacter(QChar c)
{
    // Format characters such as the zero-width space U+200B are invisible but do not count as
    // space, so they need the category test.
    if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
        return false;
    switch (c.unicode()) {
    case '<':
    case '>':
    case '"':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
    case '`':
        return false;
    default:
        return true;
    }
}

// One label of a host name: letters (any script), digits and inner hyphens.
bool isHostLabel(QStringView label)
{
    // Splitting at dots yields empty labels for a leading, trailing or doubled dot: "a..b" gives
    // "a", "" and "b", and is refused here. The front() and back() calls below also need a
    // non-empty view.
    if (label.isEmpty() || label.size() > kMaximumLabelLength)
        return false;
    if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-'))
        return false;
    for (QChar c : label) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-')))
            return false;
    }
    return true;
}

bool isIPv4(QStringView host)
{
    const auto parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        // At most three digits keeps toInt() far from overflow, so the range test below sees the
        // real value: "256" is refused there, "1000" already here.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (!isAsciiDigit(c))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// A dotted host name whose last label is a known top-level domain (letters only).
bool isDomainWithKnownEnding(QStringView host)
{
    const auto labels = host.split(QLatin1Char('.'));
    // A single label is no host name here, so a bare "com" fails although it is in the set.
    if (labels.size() < 2)
        return false;
    for (QStringView label : labels) {
        if (!isHostLabel(label))
            return false;
    }
    // Only the last label is looked up, in lower case: "Example.ORG" is found through "org".
    return knownTopLevelDomains().contains(labels.back().toString().toLower());
}

// A host after a scheme: a dotted name, "localhost", an IPv4 address or a bracketed IPv6 address,
// with an optional numeric port.
bool isSchemeHost(QStringView hostAndPort)
{
    // Both branches end at the port check below. The bracketed one first cuts hostAndPort down to
    // what follows the bracket, since the colons inside an IPv6 address would otherwise be taken
    // for the port separator.
    QStringView host = hostAndPort;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        // Covers a missing bracket (-1) and an empty pair (1). For "[::1]" the bracket is at 4 and
        // the loop sees "::1".
        if (close < 2)
            return false;
        for (QChar c : host.sliced(1, close - 1)) {
            if (!(c.isDigit() || c == QLatin1Char(':') || c == QLatin1Char('.') ||
                  (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))))
                return false;
        }
        host = host.sliced(close + 1);
        if (host.isEmpty())
            return true;
        if (!host.startsWith(QLatin1Char(':')))
            return false;
        hostAndPort = host; // only the port is left to check
        host = {};
    } else {
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            host = host.first(colon);
        if (host.isEmpty())
            return false;
        // After a scheme the ending is not looked up: "server.internal" passes with its two
        // labels, while "server" alone is refused.
        if (!(isIPv4(host) || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)) {
            const auto labels = host.split(QLatin1Char('.'));
            if (labels.size() < 2)
                return false;
            for (QStringView label : labels) {
                if (!isHostLabel(label))
                    return false;
            }
        }
    }
    const qsizetype colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || hostAndPort.endsWith(QLatin1Char(']')))
        return true;
    const QStringView port = hostAndPort.sliced(colon + 1);
    // An empty port, as in "example.org:", is refused, unlike an absent one, which returned above.
    if (port.isEmpty() || port.size() > 5)
        return false;
    for (QChar c : port) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// local@domain with a dotted domain under a known ending.
bool isEmailAddress(QStringView text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // The first test refuses a missing sign as well as an empty local part; the second demands
    // that there is just one sign.
    if (at <= 0 || at != text.lastIndexOf(QLatin1Char('@')))
        return false;
    const QStringView local = text.first(at);
    if (local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')))
        return false;
    for (QChar c : local) {
        if (!(c.isLetterOrNumber() || QStringLiteral(".!#$%&'*+-/=?_~").contains(c)))
            return false;
    }
    // When nothing follows the sign, the empty domain splits into one empty label and is refused
    // for having fewer than two.
    return isDomainWithKnownEnding(text.sliced(at + 1));
}

// Splits "host[:port]" from what follows it ("/path", "?query", "#fragment").
QStringView authorityOf(QStringView text)
{
    // Without any delimiter the whole text is returned. "example.org:80?q" gives "example.org:80".
    qsizetype end = 0;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
           text[end] != QLatin1Char('#'))
        ++end;
    return text.first(end);
}

// Running text leaves these outside a link that they end: sentence punctuation, quotes and a
// closing bracket that has no opening one inside the link.
bool endsLikeRunningText(QStringView text)
{
    // back() needs a non-empty text, which isWholeLink has checked before it calls this.
    const QChar last = text.back();
    if (QStringLiteral(".,:;!?'").contains(last))
        return true;
    const std::pair<char16_t, char16_t> brackets[] = {{u'(', u')'}, {u'[', u']'}};
    for (const auto &[open, close] : brackets) {
        // Brackets are counted, not paired: "example.org/a_(b)" has one of each and stays whole,
        // "example.org/a)" has none against one and is refused.
        if (last == QChar(close) && text.count(QChar(open)) < text.count(QChar(close)))
            return true;
    }
    return false;
}

bool hasScheme(QStringView text, qsizetype *schemeLength)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !isAsciiLetter(text.front()))
        return false;
    for (QChar c : text.first(colon)) {
        if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
              c == QLatin1Char('.')))
            return false;
    }
    *schemeLength = colon;
    return true;
}

} // namespace

bool LinkMatcher::isWholeLink(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaximumLinkLength)
        return false;
    for (QChar c : text) {
        if (!isLinkCharacter(c))
            return false;
    }
    if (endsLikeRunningText(text))
        return false;

    qsizetype schemeLength = 0;
    if (hasScheme(text, &schemeLength)) {
        const QStringView rest = QStringView(text).sliced(schemeLength + 1);
        if (text.first(schemeLength).compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
            return isEmailAddress(
                rest.first(rest.indexOf(QLatin1Char('?')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('?'))));
        if (rest.startsWith(QLatin1String("//"))) {
            QStringView authority = authorityOf(rest.sliced(2));
            const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
            if (at >= 0)
                authority = authority.sliced(at + 1);
            return isSchemeHost(authority);
        }
        // "www.example.org:8080/page" reads as a scheme too; it is a link when it is a host with a port.
    }

    // A slash keeps the text out of this branch, so that "example.org/@name" is judged as a host
    // with a path.
    if (text.contains(QLatin1Char('@')) && !text.contains(QLatin1Char('/')))
        return isEmailAddress(text);

    QStringView authority = authorityOf(text);
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    QStringView host = colon >= 0 ? authority.first(colon) : authority;
    // Schemes without "//" other than mailto end up here as well: "news:item" fails because "item"
    // is not a number.
    if (colon >= 0) {
        const QStringView port = authority.sliced(colon + 1);
        if (port.isEmpty() || port.size() > 5)
            return false;
        for (QChar c : port) {
            if (!isAsciiDigit(c))
                return false;
        }
    }
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        const auto labels = host.split(QLatin1Char('.'));
        if (labels.size() < 3)
            return false;
        for (QStringView label : labels) {
            if (!isHostLabel(label))
                return false;
        }
        return true;
    }
    return isDomainWithKnownEnding(host);
}

} // namespace lumetra::text
