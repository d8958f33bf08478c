/*
 * Turns a set of application ids into a name-sorted list in two layers: a blocking loop that does
 * the lookups and the sort, and a coroutine that runs this loop on a worker pool and awaits it.
 * Ids the provider cannot name come back beside the list in a separate set. A stopped run yields
 * an empty list from either layer, never a partial one.
 */
#include "app/settings/SourceAppResolution.h"

#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardProviding.h"
#include "core/model/ClipboardPreferences.h"

#include <QLocale>
#include <algorithm>

namespace lumetra {

QCollator nameCollator()
{
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    // Makes "App 2" sort before "App 10", where a comparison by character would put the "1" first.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void sortSourceAppsByName(QList<SourceApp> &apps)
{
    const QCollator collator = nameCollator();
    std::stable_sort(apps.begin(), apps.end(), [&collator](const SourceApp &left, const SourceApp &right) {
        return collator.compare(left.name, right.name) < 0;
    });
}

QList<SourceApp> resolveSourceAppsBlocking(const QSet<QString> &ids, ClipboardProviding &provider, std::stop_token stop,
                                           QSet<QString> *unnamed)
{
    QList<SourceApp> apps;
    apps.reserve(ids.size());
    for (const QString &id : ids) {
        if (std::optional<SourceApp> app = provider.appName(id)) {
            apps.append(std::move(*app));
        } else {
            apps.append(SourceApp{id, ClipboardPreferences::Defaults::knownAppName(id).value_or(id)});
            if (unnamed)
                unnamed->insert(id);
        }
        // A stop leaves ids already added to `unnamed` in place, so that set means something only
        // together with a finished list.
        if (stop.stop_requested())
            return {};
    }
    sortSourceAppsByName(apps);
    return apps;
}

QCoro::Task<QList<SourceApp>> resolveSourceApps(QSet<QString> ids, std::shared_ptr<ClipboardProviding> provider,
                                                WorkerPool &pool, CancellationToken token,
                                                std::shared_ptr<QSet<QString>> unnamed)
{
    if (ids.isEmpty())
        co_return QList<SourceApp>();
    // The worker fills a set of its own, handed over only with a finished list.
    auto found = std::make_shared<QSet<QString>>();
    const auto work = [ids, provider, found](std::stop_token stop) {
        return resolveSourceAppsBlocking(ids, *provider, stop, found.get());
    };
    QList<SourceApp> apps;
    try {
        const QList<SourceApp> resolved = co_await runBlocking(pool, token, work);
        apps = resolved;
        // Replaces the caller's set rather than adding to it; a cancelled run or empty `ids`
        // leaves it untouched.
        if (unnamed)
            *unnamed = *found;
    } catch (const OperationCancelled &) {
        apps.clear();
    }
    co_return apps;
}

} // namespace lumetra
