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

// Asks the provider for each id of `ids`, one after another; an id it cannot name (no installed
// application answers to it) is listed under its known name (that of a default rule's application)
// or else under the id itself, and added to `unnamed` when given. Stops with an empty list when
// `stop` is requested after a lookup. Sorted by name.
QList<SourceApp> resolveSourceAppsBlocking(const QSet<QString> &ids, ClipboardProviding &provider, std::stop_token stop,
                                           QSet<QString> *unnamed = nullptr);

// The same on `pool`; an empty list once `token` is cancelled (never throws). An empty set gives
// an empty list without any lookup. `unnamed`, when given, receives the ids the provider could not
// name (read it once the list is back).
QCoro::Task<QList<SourceApp>> resolveSourceApps(QSet<QString> ids, std::shared_ptr<ClipboardProviding> provider,
                                                WorkerPool &pool, CancellationToken token,
                                                std::shared_ptr<QSet<QString>> unnamed = {});

} // namespace lumetra
