/*
 * Fills a disk store with generated entries, then opens a history over the same files. The
 * configuration kept in the SeededStore carries the paths and the key provider from one to the
 * other. Finished histories stay in a map, so a repeated count skips the seeding.
 */
#include "support/SeededStore.h"

#include "support/QuietServices.h"

#include "core/store/ClipboardStore.h"
#include "platform/settings/UserDefaults.h"

#include <QUrl>
#include <chrono>
#include <map>
#include <thread>

namespace lumetra::bench {

void seedStore(SeededStore &into, int count)
{
    const QString root = into.folder.path();
    into.configuration = {QUrl::fromLocalFile(root + QStringLiteral("/store/clipboard.db")), into.keys,
                          QUrl::fromLocalFile(root + QStringLiteral("/tmp"))};
    ClipboardStore store(ClipboardStorage::disk, into.configuration);
    store.database().open(std::chrono::seconds(0));
    HistoryGenerator &generator = into.generator;
    seedHistory(store, generator, count, 1'600'000'000.0, [&](const ClipboardEntry &entry) {
        // The draw comes last, so chance is not called for secure entries or once 64 are kept;
        // another order would change the calls on the generator.
        if (!entry.record.isSecure && into.sample.size() < 64 && generator.chance(0.01))
            into.sample.append(entry);
    });
}

std::shared_ptr<ClipboardHistory> seededDiskHistory(int count)
{
    // Members are destroyed in reverse order, so this reference to the history goes before the
    // folder with its files.
    struct Seeded {
        SeededStore store;
        std::shared_ptr<ClipboardHistory> history;
    };
    static std::map<int, std::unique_ptr<Seeded>> seeded;
    std::unique_ptr<Seeded> &slot = seeded[count];
    if (!slot) {
        slot = std::make_unique<Seeded>();
        Seeded *made = slot.get();
        std::thread seeding([made, count] {
            seedStore(made->store, count);
            ClipboardHistory::Options options;
            options.configuration = made->store.configuration;
            options.settings =
                std::make_shared<UserDefaults>(made->store.folder.filePath(QStringLiteral("settings.json")));
            made->history =
                ClipboardHistory::create(std::make_shared<QuietClipboard>(), ClipboardStorage::disk, options);
            made->history->prepare(std::chrono::seconds(0));
        });
        // The join ensures that the thread has set the history before it is read below.
        seeding.join();
    }
    return slot->history;
}

} // namespace lumetra::bench
