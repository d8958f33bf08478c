#pragma once
// Applications named for the settings' lists: a set of desktop-file ids turned into SourceApps with
// display names, sorted by name as a file manager sorts names (case aside, digits by value).
//
// Threading: resolveSourceAppsBlocking runs on a worker (the provider's lookups read desktop
// entries); resolveSourceApps is awaited on the GUI thread and runs it on the given pool.
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardRecord.h"

#include <QCollator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <stop_token>

namespace lumetra {

class ClipboardProviding;
class WorkerPool;

// Compares names as a file manager sorts them: case aside, digits by their value, in the current
// locale (English rules under the C locale, where Qt would compare code points).
QCollator nameCollator();

// Sorts by name (case-insensitive, numbers by value, in the current locale); stable, so apps whose
// names compare equal keep their order.
void sortSourceAppsByName(QList<SourceApp> &apps);

// Asks the provider for each id of `ids`, one after another; an id it cannot name is listed under
// the id itself. Stops with an empty list when `stop` is requested after a lookup. Sorted by name.
QList<SourceApp> resolveSourceAppsBlocking(const QSet<QString> &ids, ClipboardProviding &provider,
                                           std::stop_token stop);

// The same on `pool`; an empty list once `token` is cancelled (never throws). An empty set gives
// an empty list without any lookup.
QCoro::Task<QList<SourceApp>> resolveSourceApps(QSet<QString> ids, std::shared_ptr<ClipboardProviding> provider,
                                                WorkerPool &pool, CancellationToken token);

} // namespace lumetra
