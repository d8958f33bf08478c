#pragma once
// The benchmarks' stored history: a seeded generator of clipboard texts and entries, and a real
// encrypted disk store filled from it the way saves fill it. The same seed gives the same texts in
// every run, so figures of different runs and benchmarks compare.
#include "core/model/ClipboardEntry.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardDatabaseKey.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <random>

namespace lumetra::bench {

// The share of entries holding the rare markers ("qrstuvwqrs").
constexpr double kRare = 0.001;
// The phrase that about a third of the texts begin with.
inline const QString kFrequentPhrase = QStringLiteral("hello lemo");

// Texts of words over the letters a to p, so that markers built from q to z are rare or absent.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : m_random(seed)
    {
        std::uniform_int_distribution<int> length(2, 9);
        std::uniform_int_distribution<int> letter('a', 'p');
        m_words.append(QStringLiteral("the"));
        for (int i = 0; i < 400; ++i) {
            QString word;
            for (int n = length(m_random); n > 0; --n)
                word.append(QChar(letter(m_random)));
            m_words.append(word);
        }
    }

    QString text(qsizetype size)
    {
        std::uniform_int_distribution<qsizetype> pick(0, m_words.size() - 1);
        QString text;
        if (chance(0.3))
            text = kFrequentPhrase + QLatin1Char(' ');
        if (chance(kRare))
            text += QStringLiteral("qrstuvwqrs ");
        while (text.size() < size)
            text += (chance(0.1) ? m_words.first() : m_words[pick(m_random)]) + QLatin1Char(' ');
        text.truncate(size);
        return text;
    }

    // 80 % up to 200 bytes, 19 % of 1 to 4 KiB, 1 % of 50 to 200 KiB.
    qsizetype size()
    {
        const double roll = std::uniform_real_distribution<double>(0, 1)(m_random);
        if (roll < 0.80)
            return std::uniform_int_distribution<qsizetype>(1, 200)(m_random);
        if (roll < 0.99)
            return std::uniform_int_distribution<qsizetype>(1024, 4096)(m_random);
        return std::uniform_int_distribution<qsizetype>(50 * 1024, 200 * 1024)(m_random);
    }

    ClipboardEntry entry(double seconds)
    {
        const QString content = text(size());
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        record.title = content.left(64);
        record.context.sourceAppBundleID =
            QStringLiteral("org.bench.app%1").arg(std::uniform_int_distribution<int>(0, 49)(m_random));
        record.date = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC);
        record.capturedAt = record.date;
        record.previewKind = ClipboardPreviewKind::plainText;
        record.isSecure = chance(0.05);
        return {record, {ClipboardItem::fromText(content)}};
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
    std::mt19937_64 &random() { return m_random; }

private:
    std::mt19937_64 m_random;
    QStringList m_words;
};

// A disk store in a throwaway folder with its key in memory, and a few of the seeded entries.
struct SeededStore {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/lumetra-bench-store-XXXXXX")};
    std::shared_ptr<InMemoryDatabaseKeyProvider> keys = std::make_shared<InMemoryDatabaseKeyProvider>();
    ClipboardDatabaseConfiguration configuration;
    QList<ClipboardEntry> sample; // a few seeded entries (unprotected) for details and duplicates
    Generator generator{7};
};

// Seeds `count` history entries into `into` (dated one second apart from 1'600'000'000 on) in
// transactions of 1000 rows, writing the rows as a save does (payloads of more than 4096 bytes as
// encrypted resource files), then closes the seeding store.
void seedStore(SeededStore &into, int count);

} // namespace lumetra::bench
