/*
 * Builds pseudo-random clipboard entries and inserts them as database rows. The constructor makes
 * a vocabulary, text() joins its words to a length drawn by size(), entry() wraps that text in a
 * record, and seedHistory stores the records in batches. All the random draws share one engine, so
 * adding, removing or reordering a draw changes everything generated after it for the same seed.
 * megabyteRtf stands apart and uses no randomness.
 */
#include "support/HistoryGenerator.h"

#include "core/store/ClipboardStore.h"
#include "core/store/EncryptedClipboardResource.h"
#include "platform/richtext/RichText.h"
#include "platform/text/TypeIdentifiers.h"

#include <QDateTime>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

namespace lumetra::bench {

QByteArray megabyteRtf(const QString &sentence)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    const QString paragraph = sentence.repeated(4);
    QByteArray rtf;
    // Each pass adds 200 paragraphs and then writes the whole document anew, so the size is
    // checked once per pass and the result can exceed 1 MiB. The two increments move `index` by
    // 201 per pass, a multiple of 3, so every pass starts with a bold paragraph.
    for (int index = 0; rtf.size() < 1024 * 1024; ++index) {
        for (int line = 0; line < 200; ++line, ++index) {
            cursor.insertText(paragraph, index % 3 == 0 ? bold : QTextCharFormat());
            cursor.insertBlock();
        }
        rtf = richtext::writeDocument(document, richtext::DocumentType::rtf);
    }
    return rtf;
}

namespace {
constexpr double kRare = 0.001; // share of entries holding the rare marker
} // namespace

QString frequentPhrase()
{
    return QStringLiteral("hello lemo");
}

QString rareMarker()
{
    return QStringLiteral("qrstuvwqrs");
}

QString HistoryGenerator::sourceAppID(int index)
{
    return QStringLiteral("org.bench.app%1").arg(index);
}

HistoryGenerator::HistoryGenerator(std::uint64_t seed) : m_random(seed)
{
    std::uniform_int_distribution<int> length(2, 9);
    std::uniform_int_distribution<int> letter('a', 'p');
    // This word must stay first, since text() picks it through first(). Its "t" lies outside a to
    // p, but the rare marker still cannot arise from the vocabulary, as no word holds a "q".
    m_words.append(QStringLiteral("the"));
    for (int i = 0; i < 400; ++i) {
        QString word;
        for (int n = length(m_random); n > 0; --n)
            word.append(QChar(letter(m_random)));
        m_words.append(word);
    }
}

QString HistoryGenerator::text(qsizetype size)
{
    std::uniform_int_distribution<qsizetype> pick(0, m_words.size() - 1);
    QString text;
    if (chance(0.3))
        text = frequentPhrase() + QLatin1Char(' ');
    if (chance(kRare))
        text += rareMarker() + QLatin1Char(' ');
    // The last word usually overshoots, and the truncation below trims it. Short texts lose part
    // of the opening as well: a size of 5 can leave just "hello" of the frequent phrase, so
    // complete phrases and markers are a little rarer than their chances.
    while (text.size() < size)
        text += (chance(0.1) ? m_words.first() : m_words[pick(m_random)]) + QLatin1Char(' ');
    text.truncate(size);
    return text;
}

qsizetype HistoryGenerator::size()
{
    // One roll decides the range by cumulative bounds: 0.5 gives 1 to 200, 0.85 gives 1024 to
    // 4096, and 0.995 gives 51200 to 204800. The texts are ASCII, so characters equal bytes, and
    // only the last range passes the 4096-byte limit above which seedHistory writes a resource
    // file.
    const double roll = std::uniform_real_distribution<double>(0, 1)(m_random);
    if (roll < 0.80)
        return std::uniform_int_distribution<qsizetype>(1, 200)(m_random);
    if (roll < 0.99)
        return std::uniform_int_distribution<qsizetype>(1024, 4096)(m_random);
    return std::uniform_int_distribution<qsizetype>(50 * 1024, 200 * 1024)(m_random);
}

ClipboardEntry HistoryGenerator::entry(double seconds)
{
    const QString content = text(size());
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = content.left(64);
    record.context.sourceAppBundleID = sourceAppID(std::uniform_int_distribution<int>(0, sourceAppCount - 1)(m_random));
    record.date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
    record.capturedAt = record.date;
    record.previewKind = ClipboardPreviewKind::plainText;
    record.isSecure = chance(0.05);
    return {record, {ClipboardItem::fromText(content)}};
}

bool HistoryGenerator::chance(double p)
{
    // The draw lies in [0, 1), so a `p` of 0 never holds and a `p` of 1 holds each time.
    return std::uniform_real_distribution<double>(0, 1)(m_random) < p;
}

void seedHistory(ClipboardStore &store, HistoryGenerator &generator, int count, double firstSeconds,
                 const std::function<void(const ClipboardEntry &)> &generated)
{
    const EncryptedClipboardResource resources(store.database().configuration());
    const crypto::SecureBytes key = resources.databaseKey();
    // The inner loop advances `done`, which the lambdas capture by reference: a count of 2500
    // makes transactions of 1000, 1000 and 500 rows, and a count of 0 makes none.
    for (int done = 0; done < count;) {
        store.database().withConnection([&](SqlConnection &connection) {
            connection.transaction(SqlTransactionMode::deferred, [&] {
                for (int n = 0; n < 1000 && done < count; ++n, ++done) {
                    const ClipboardEntry entry = generator.entry(firstSeconds + done);
                    if (generated)
                        generated(entry);
                    const QByteArray bytes = *entry.items.first().representations().first().data();
                    QList<ClipboardItem> stored = entry.items;
                    QString resourcePath;
                    // Exactly 4096 bytes still stay inline. Beyond that the bytes go to a file
                    // named from the key and the content, and `stored` keeps only a reference to
                    // it, while `entry.items` still holds the full text.
                    if (bytes.size() > 4096) {
                        resourcePath = EncryptedClipboardResource::blobName(key, bytes);
                        resources.writeData(key, bytes, resourcePath, ClipboardResourceScope::history);
                        stored = {ClipboardItem(
                            {ClipboardRepresentation(kPlainTextType, ClipboardRepresentation::Resource{resourcePath},
                                                     ClipboardResourceScope::history)},
                            false)};
                    }
                    const QString uuid = entry.record.id.toString(QUuid::WithoutBraces).toUpper();
                    // ?5 fills both capturedAt and timestamp, in whole seconds: the integer
                    // division turns 1700000000750 ms into 1700000000.0. A secure entry gets the
                    // store's placeholder title instead of the first 64 characters of its text.
                    connection.execute(
                        QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, "
                                       "requiresAuthentication, capturedAt, contentType, accessedCount, "
                                       "sourceAppBundleID, timestamp) VALUES (?1, 'history', ?2, ?3, ?4, ?5, "
                                       "'plainText', 0, ?6, ?5)"),
                        uuid, entry.record.isSecure ? ClipboardHistoryTable::secureItemTitle() : entry.record.title,
                        QString::fromUtf8(bytes), entry.record.isSecure,
                        double(entry.record.date.toMSecsSinceEpoch() / 1000), *entry.record.context.sourceAppBundleID);
                    // The payload encodes `stored`, but the fingerprint is taken from the original
                    // items, so it depends on the content and not on whether that was moved to a
                    // file.
                    connection.execute(QStringLiteral("INSERT INTO entry_payloads (entryID, collection, formatVersion, "
                                                      "payload, fingerprint) VALUES (?1, 'history', 1, ?2, ?3)"),
                                       uuid, encodeClipboardItems(stored),
                                       store.history().payloadFingerprint(entry.items));
                    // Only entries whose bytes went to a file get a row here, linking the entry to
                    // its resource path.
                    if (!resourcePath.isEmpty())
                        connection.execute(QStringLiteral("INSERT INTO entry_resources (entryID, collection, "
                                                          "resourcePath) VALUES (?1, 'history', ?2)"),
                                           uuid, resourcePath);
                }
            });
        });
    }
}

} // namespace lumetra::bench
