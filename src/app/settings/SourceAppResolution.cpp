#include "app/settings/SourceAppResolution.h"

#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardProviding.h"

#include <QLocale>
#include <algorithm>

namespace lumetra {

QCollator nameCollator()
{
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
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

QList<SourceApp> resolveSourceAppsBlocking(const QSet<QString> &ids, ClipboardProviding &provider, std::stop_token stop)
{
    QList<SourceApp> apps;
    apps.reserve(ids.size());
    for (const QString &id : ids) {
        std::optional<SourceApp> app = provider.appName(id);
        apps.append(app ? std::move(*app) : SourceApp{id, id});
        if (stop.stop_requested())
            return {};
    }
    sortSourceAppsByName(apps);
    return apps;
}

QCoro::Task<QList<SourceApp>> resolveSourceApps(QSet<QString> ids, std::shared_ptr<ClipboardProviding> provider,
                                                WorkerPool &pool, CancellationToken token)
{
    if (ids.isEmpty())
        co_return QList<SourceApp>();
    const auto work = [ids, provider](std::stop_token stop) { return resolveSourceAppsBlocking(ids, *provider, stop); };
    QList<SourceApp> apps;
    try {
        const QList<SourceApp> resolved = co_await runBlocking(pool, token, work);
        apps = resolved;
    } catch (const OperationCancelled &) {
        apps.clear();
    }
    co_return apps;
}

} // namespace lumetra
