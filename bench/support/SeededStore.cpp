#include "support/SeededStore.h"

#include "core/store/ClipboardStore.h"

#include <QUrl>
#include <chrono>

namespace lumetra::bench {

void seedStore(SeededStore &into, int count)
{
    const QString root = into.folder.path();
    into.configuration = {QUrl::fromLocalFile(root + QStringLiteral("/store/clipboard.db")), into.keys,
                          QUrl::fromLocalFile(root + QStringLiteral("/tmp"))};
    ClipboardStore store(ClipboardStorage::disk, into.configuration);
    store.open(std::chrono::seconds(0));
    HistoryGenerator &generator = into.generator;
    seedHistory(store, generator, count, 1'600'000'000.0, [&](const ClipboardEntry &entry) {
        if (!entry.record.isSecure && into.sample.size() < 64 && generator.chance(0.01))
            into.sample.append(entry);
    });
}

} // namespace lumetra::bench
