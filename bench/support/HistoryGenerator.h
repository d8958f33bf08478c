#pragma once
// The benchmarks' history: plain-text entries from a seeded generator, and the seeding that writes
// many of them straight into a store's tables as a save would leave them. The same seed gives the
// same texts, sizes, sources and secure flags on every run (identifiers are random).
#include "core/model/ClipboardEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <random>

namespace lumetra {
class ClipboardStore;
}

namespace lumetra::bench {

// The phrase about 30 % of the texts start with.
QString frequentPhrase();
// The marker that about 0.1 % of the texts hold; the texts' other words use only the letters a to p,
// so that strings of q to z are rare (this marker) or absent.
QString rareMarker();

// An RTF document of at least 1 MiB: paragraphs of `sentence` four times, every third one bold.
QByteArray megabyteRtf(const QString &sentence);

// Texts of words over the letters a to p, and entries holding them.
class HistoryGenerator {
public:
    // The entries' source applications: "org.bench.app0" to "org.bench.app49".
    static constexpr int sourceAppCount = 50;
    static QString sourceAppID(int index);

    explicit HistoryGenerator(std::uint64_t seed);

    // A text of exactly `size` characters.
    QString text(qsizetype size);
    // 80 % up to 200 bytes, 19 % of 1 to 4 KiB, 1 % of 50 to 200 KiB.
    qsizetype size();
    // A plain-text history entry dated `seconds` after the epoch, from one of the source
    // applications, secure at 5 %.
    ClipboardEntry entry(double seconds);

    bool chance(double p);
    std::mt19937_64 &random() { return m_random; }

private:
    std::mt19937_64 m_random;
    QStringList m_words;
};

// Writes `count` entries of `generator` into the history of the open disk `store`, dated one second
// apart from `firstSeconds` on, in transactions of 1000 rows, as a save writes them (payloads of more
// than 4096 bytes as encrypted resource files). `generated`, when given, sees each entry before it
// is written.
void seedHistory(ClipboardStore &store, HistoryGenerator &generator, int count, double firstSeconds,
                 const std::function<void(const ClipboardEntry &)> &generated = {});

} // namespace lumetra::bench
