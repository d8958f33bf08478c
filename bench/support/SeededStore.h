#pragma once
// A real encrypted disk store in a throwaway folder, filled from the benchmarks' seeded history
// generator the way saves fill it. The same seed gives the same texts in every run, so figures of
// different runs and benchmarks compare.
#include "support/HistoryGenerator.h"

#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardEntry.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardDatabaseKey.h"

#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <memory>

namespace lumetra::bench {

// A disk store in a throwaway folder with its key in memory, and a few of the seeded entries.
struct SeededStore {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/lumetra-bench-store-XXXXXX")};
    std::shared_ptr<InMemoryDatabaseKeyProvider> keys = std::make_shared<InMemoryDatabaseKeyProvider>();
    ClipboardDatabaseConfiguration configuration;
    QList<ClipboardEntry> sample; // a few seeded entries (unprotected) for details and duplicates
    HistoryGenerator generator{7};
};

// Seeds `count` history entries into `into` (dated one second apart from 1'600'000'000 on) through
// `seedHistory`, then closes the seeding store.
void seedStore(SeededStore &into, int count);

// A history over a seeded disk store of `count` entries, with a quiet clipboard, ready to read. Made
// once per count (on a thread of its own, as the GUI thread of a benchmark may not wait on the
// store's pools) and kept for the benchmark program's life.
std::shared_ptr<ClipboardHistory> seededDiskHistory(int count);

} // namespace lumetra::bench
