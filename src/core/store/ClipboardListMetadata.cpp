/*
 * Works out what a list row needs from a stored JSON payload in one forward scan, and keeps recent
 * results in a bounded cache guarded by a mutex. The scan reduces each item to its type
 * identifiers and plain-text flag, and the typing and conversion rules are then applied to those;
 * a payload of another shape gives no result. A reader asks the cache first, reads what is
 * missing, and hands it back with the generation it was given. Writes and clearing raise that
 * generation, so a read that overlapped one is discarded. The value table and the eviction order
 * must hold the same identifiers.
 */
#include "core/store/ClipboardListMetadata.h"

#include <QStringList>
#include <cstdint>
#include <cstring>

namespace lumetra {

namespace {

// What one item contributes to the metadata. Identifiers keep their stored order, and repeated
// ones are kept too.
struct ItemTypes {
    QStringList typeIdentifiers;
    bool usesPlainText = false;
};

// Reads a stored payload from its start, without building a document: each item's
// "representations" (their "typeIdentifier" texts) and "usesPlainText"; every other value is only
// passed over (checked as JSON, nothing kept), so the large base64 data of a representation costs
// one scan of its bytes. Any text that is not JSON, or not of the stored shape, ends the reading
// with no result, as a failed parse of the whole document would.
class PayloadScanner {
public:
    // The scanner keeps pointers into the payload and copies nothing, so the byte array must
    // outlive it and stay unchanged.
    explicit PayloadScanner(const QByteArray &payload)
        : m_at(payload.constData()), m_end(payload.constData() + payload.size())
    {}

    // Can be called once per scanner, since the position only moves forward. An empty array is a
    // valid payload with no items, which differs from the missing result for unreadable text. A
    // comma before the closing bracket is refused, because another item must follow it.
    std::optional<QList<ItemTypes>> items()
    {
        QList<ItemTypes> items;
        if (!consume('['))
            return std::nullopt;
        if (!consume(']')) {
            do {
                std::optional<ItemTypes> item = readItem();
                if (!item)
                    return std::nullopt;
                items.append(std::move(*item));
            } while (consume(','));
            if (!consume(']'))
                return std::nullopt;
        }
        skipSpace();
        // Anything but white space after the closing bracket makes the whole payload unreadable,
        // even though the items were read.
        if (m_at != m_end)
            return std::nullopt;
        return items;
    }

private:
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    // White space is passed over even when the character does not match, but the character itself
    // is taken only on a match. Callers can therefore try one character and then another at the
    // same place.
    bool consume(char expected)
    {
        skipSpace();
        if (m_at == m_end || *m_at != expected)
            return false;
        ++m_at;
        return true;
    }

    bool peek(char expected)
    {
        skipSpace();
        return m_at != m_end && *m_at == expected;
    }

    // Four hexadecimal digits of a \u escape.
    std::optional<char16_t> hexUnit()
    {
        if (m_end - m_at < 4)
            return std::nullopt;
        char16_t unit = 0;
        for (int index = 0; index < 4; ++index) {
            const char digit = *m_at++;
            // Each digit adds four bits at the low end: the digits 0, 0, e, 9 give 0, 0, 0x0E and
            // 0xE9 in turn.
            unit = char16_t(unit << 4);
            if (digit >= '0' && digit <= '9')
                unit = char16_t(unit | (digit - '0'));
            else if (digit >= 'a' && digit <= 'f')
                unit = char16_t(unit | (digit - 'a' + 10));
            else if (digit >= 'A' && digit <= 'F')
                unit = char16_t(unit | (digit - 'A' + 10));
            else
                return std::nullopt;
        }
        return unit;
    }

    // Whether any of the eight bytes at `at` is a quotation mark, a backslash or a control
    // character (below 0x20): the tests for a zero byte and a byte below n of one word.
    static bool hasSpecialByte(const char *at)
    {
        // Multiplying by `ones` copies n into each byte. The subtraction then sets the top bit of
        // a byte smaller than n, and ~value rules out bytes whose top bit was already set, such as
        // those of non-ASCII UTF-8. A quotation mark XORed with itself gives 0, and 0 - 1 leaves
        // 0xFF, whose top bit is reported. A borrow can mark a higher byte wrongly, but only after
        // a true match below it, so the yes or no answer is right.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        std::uint64_t word;
        // Copying avoids a misaligned read. The caller must make sure that eight bytes remain.
        std::memcpy(&word, at, sizeof word);
        const auto below = [](std::uint64_t value, std::uint64_t n) { return (value - ones * n) & ~value & highs; };
        return (below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1) | below(word, 0x20)) != 0;
    }

    // A string at the current position; its text into `text` unless null (then only checked).
    bool readString(QString *text)
    {
        if (!consume('"'))
            return false;
        // Text is copied in runs that lie between escapes. A run ends only at a quotation mark or
        // a backslash, which are never part of a multi-byte UTF-8 character, so each run can be
        // decoded by itself.
        const char *runStart = m_at;
        const auto flush = [&] {
            if (text && m_at != runStart)
                text->append(QString::fromUtf8(runStart, m_at - runStart));
        };
        while (m_at != m_end) {
            // Plain characters, eight at a time (base64 data is nothing else).
            while (m_end - m_at >= 8 && !hasSpecialByte(m_at))
                m_at += 8;
            if (m_at == m_end)
                break;
            const unsigned char byte = static_cast<unsigned char>(*m_at);
            if (byte == '"') {
                flush();
                ++m_at;
                return true;
            }
            if (byte < 0x20)
                return false;
            // Reached for a plain byte that shares its eight with a special one, or that is among
            // the last seven bytes. One step is taken and the fast loop is tried again.
            if (byte != '\\') {
                ++m_at;
                continue;
            }
            flush();
            ++m_at;
            if (m_at == m_end)
                return false;
            const char escaped = *m_at++;
            char16_t unit = 0;
            switch (escaped) {
            case '"':
                unit = u'"';
                break;
            case '\\':
                unit = u'\\';
                break;
            case '/':
                unit = u'/';
                break;
            case 'b':
                unit = u'\b';
                break;
            case 'f':
                unit = u'\f';
                break;
            case 'n':
                unit = u'\n';
                break;
            case 'r':
                unit = u'\r';
                break;
            case 't':
                unit = u'\t';
                break;
            case 'u': {
                const std::optional<char16_t> hex = hexUnit();
                if (!hex)
                    return false;
                // A character outside the basic plane arrives as two escapes, such as d83d and
                // de00. Appending them one after the other forms the surrogate pair that QString
                // uses for it.
                unit = *hex;
                break;
            }
            default:
                return false;
            }
            if (text)
                text->append(QChar(unit));
            // The next run starts behind the escape; otherwise its raw characters would be copied
            // along with the character they stand for.
            runStart = m_at;
        }
        return false;
    }

    bool skipLiteral(const char *literal)
    {
        for (const char *at = literal; *at; ++at) {
            if (m_at == m_end || *m_at != *at)
                return false;
            ++m_at;
        }
        return true;
    }

    bool skipNumber()
    {
        const char *start = m_at;
        if (m_at != m_end && *m_at == '-')
            ++m_at;
        // Reports whether at least one digit was found. It is required after the sign, the decimal
        // point and the exponent, so "-", "1." and "1e" are all refused.
        const auto digits = [&] {
            const char *first = m_at;
            while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            return m_at != first;
        };
        if (!digits())
            return false;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            if (!digits())
                return false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!digits())
                return false;
        }
        return m_at != start;
    }

    // Passes over one value of any kind, checking its syntax.
    bool skipValue(int depth = 0)
    {
        // Bounds the recursion, so deeply nested input cannot exhaust the stack. Going past the
        // limit makes the whole payload unreadable.
        if (depth > 64)
            return false;
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '"':
            return readString(nullptr);
        case '{':
            ++m_at;
            if (consume('}'))
                return true;
            do {
                if (!readString(nullptr) || !consume(':') || !skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return consume('}');
        case '[':
            ++m_at;
            if (consume(']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return consume(']');
        case 't':
            return skipLiteral("true");
        case 'f':
            return skipLiteral("false");
        case 'n':
            return skipLiteral("null");
        default:
            // A character that starts no value, such as a stray comma, also lands here and fails
            // for want of a digit.
            return skipNumber();
        }
    }

    // Reads the members of an object, handing each key to `member`, which reads or passes over the
    // value and answers whether it was usable.
    template <typename Member> bool readObject(Member &&member)
    {
        // The callback must take exactly one value, because a comma or the closing brace is
        // expected right after it. It runs for each key as it comes, so a repeated key reaches it
        // again.
        if (!consume('{'))
            return false;
        if (consume('}'))
            return true;
        do {
            QString key;
            if (!readString(&key) || !consume(':') || !member(key))
                return false;
        } while (consume(','));
        return consume('}');
    }

    std::optional<ItemTypes> readItem()
    {
        ItemTypes item;
        bool hasRepresentations = false;
        const bool read = readObject([&](const QString &key) {
            if (key == QLatin1String("representations")) {
                // Should the key be repeated, the last array counts instead of being added to the
                // first.
                item.typeIdentifiers.clear();
                hasRepresentations = true;
                return readRepresentations(item.typeIdentifiers);
            }
            if (key == QLatin1String("usesPlainText")) {
                // Absent or null counts as false; any other kind of value is not the stored format.
                skipSpace();
                if (skipLiteral("true"))
                    item.usesPlainText = true;
                else if (skipLiteral("false") || skipLiteral("null"))
                    item.usesPlainText = false;
                else
                    return false;
                return true;
            }
            return skipValue();
        });
        // An item must have the representations array, though the array may be empty.
        if (!read || !hasRepresentations)
            return std::nullopt;
        return item;
    }

    bool readRepresentations(QStringList &types)
    {
        if (!consume('['))
            return false;
        if (consume(']'))
            return true;
        do {
            // Declared inside the loop so that a representation without an identifier is refused
            // instead of taking over the previous one's.
            std::optional<QString> type;
            const bool read = readObject([&](const QString &key) {
                if (key != QLatin1String("typeIdentifier"))
                    return skipValue();
                QString text;
                if (!peek('"') || !readString(&text))
                    return false;
                type = std::move(text);
                return true;
            });
            if (!read || !type)
                return false;
            types.append(std::move(*type));
        } while (consume(','));
        return consume(']');
    }

    const char *m_at;
    const char *const m_end;
};

} // namespace

std::optional<ClipboardListMetadata> listMetadataOfPayload(const QByteArray &payload)
{
    std::optional<QList<ItemTypes>> scanned = PayloadScanner(payload).items();
    if (!scanned)
        return std::nullopt;
    const QList<ItemTypes> &items = *scanned;

    // An item used as plain text counts only with its plain-text representations.
    QList<QStringList> effective;
    // A flagged item with a plain-text and a rich type is reduced to the plain-text one. An item
    // left with no types still adds an empty list, so the rules see as many items as the payload
    // has.
    for (const ItemTypes &item : items) {
        if (!item.usesPlainText) {
            effective.append(item.typeIdentifiers);
            continue;
        }
        QStringList plain;
        for (const QString &type : item.typeIdentifiers)
            if (type == kPlainTextType)
                plain.append(type);
        effective.append(plain);
    }

    ClipboardListMetadata metadata;
    metadata.itemCount = items.size();
    metadata.typingContent = typingContentOfItems(effective);
    metadata.canConvertToPlainText = canConvertToPlainText(effective);
    // Looks at the full identifiers, since the reduced lists have lost the rich types of the
    // flagged items. One flagged item with a rich type is enough.
    if (metadata.typingContent == ClipboardTypingContent::text) {
        for (const ItemTypes &item : items) {
            if (!item.usesPlainText)
                continue;
            for (const QString &rich : clipboardRichTypes())
                metadata.canRevertToRichText = metadata.canRevertToRichText || item.typeIdentifiers.contains(rich);
        }
    }
    return metadata;
}

// Each identifier ends up in either `found` or `missing`. Looking an entry up does not move it in
// the eviction order.
ClipboardListMetadataCache::Lookup ClipboardListMetadataCache::lookup(const QSet<QUuid> &ids) const
{
    Lookup result;
    const std::lock_guard lock(m_mutex);
    // Taken under the same lock as the values and before the caller starts its read. A generation
    // fetched later could hide a write that came in between.
    result.generation = m_generation;
    for (const QUuid &id : ids) {
        if (const auto found = m_values.constFind(id); found != m_values.constEnd())
            result.found.insert(id, *found);
        else
            result.missing.insert(id);
    }
    return result;
}

void ClipboardListMetadataCache::insertRead(const QHash<QUuid, ClipboardListMetadata> &read, const QSet<QUuid> &asked,
                                            std::uint64_t generation)
{
    // A read of a large share of the history would only push out what lists show again.
    if (asked.size() > capacity)
        return;
    const std::lock_guard lock(m_mutex);
    // If lookup gave 7 and a write has since raised the generation to 8, the whole batch is
    // dropped, including identifiers which that write did not touch. They are simply read again
    // next time.
    if (generation != m_generation)
        return;
    for (auto entry = read.constBegin(); entry != read.constEnd(); ++entry)
        insertLocked(entry.key(), entry.value());
}

void ClipboardListMetadataCache::written(const QUuid &id, const std::optional<ClipboardListMetadata> &metadata)
{
    const std::lock_guard lock(m_mutex);
    // Raised even when there is no metadata to keep, because a read under way may still hold the
    // replaced content.
    ++m_generation;
    if (metadata) {
        insertLocked(id, *metadata);
    } else if (m_values.remove(id) > 0) {
        m_order.removeOne(id);
    }
}

void ClipboardListMetadataCache::removeAll()
{
    const std::lock_guard lock(m_mutex);
    // Without this, a read that began before the clearing could put removed entries back.
    ++m_generation;
    m_values.clear();
    m_order.clear();
}

qsizetype ClipboardListMetadataCache::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_values.size();
}

// The caller must already hold m_mutex, which is not recursive and would deadlock if locked again
// here.
void ClipboardListMetadataCache::insertLocked(const QUuid &id, const ClipboardListMetadata &metadata)
{
    // A known identifier keeps its place in the eviction order. Appending it again would leave it
    // there twice, and the order would no longer match the table.
    if (const auto found = m_values.find(id); found != m_values.end()) {
        *found = metadata;
        return;
    }
    // Room is made before inserting, so the size never exceeds the capacity: with 2,048 entries
    // held, the oldest leaves and the new one brings the count back to 2,048.
    if (m_values.size() >= capacity)
        m_values.remove(m_order.takeFirst());
    m_values.insert(id, metadata);
    m_order.append(id);
}

} // namespace lumetra
