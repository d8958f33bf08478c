#include "app/items/ClipboardRowEdits.h"

namespace lumetra {

namespace {

// The end of the history rows: before the typed-text row that ends a list.
qsizetype historyEnd(const ClipboardListRows &rows)
{
    return !rows.isEmpty() && rows.isTypedText(rows.size() - 1) ? rows.size() - 1 : rows.size();
}

} // namespace

void ClipboardRowEdits::apply(ClipboardListRows &rows, const QSet<QUuid> &ids, const QList<ClipboardListItem> &changed,
                              const std::optional<ClipboardListItem> &typed)
{
    Q_EMIT editsAboutToBegin();
    QSet<QUuid> unplaced;
    for (const ClipboardListItem &item : changed)
        unplaced.insert(item.id());

    // The rows of changed entries that the list no longer holds leave (snippet rows stay).
    for (const QUuid &id : ids) {
        if (unplaced.contains(id))
            continue;
        const std::optional<qsizetype> found = rows.indexOf(id);
        if (!found || rows.isSnippet(*found) || rows.isTypedText(*found))
            continue;
        Q_EMIT rowAboutToBeRemoved(int(*found));
        rows.removeAt(*found);
        Q_EMIT rowRemoved();
    }

    // Each changed row in history order: in place, then to the first row it is listed before among
    // the rows already where they belong.
    for (const ClipboardListItem &item : changed) {
        unplaced.remove(item.id());
        // The row's position, -1 when the list does not hold it as a history row.
        qsizetype current = rows.indexOf(item.id()).value_or(-1);
        if (current >= 0 && (rows.isSnippet(current) || rows.isTypedText(current)))
            current = -1;
        if (current >= 0 && !(rows.at(current) == item)) {
            rows.replaceAt(current, item);
            Q_EMIT rowChanged(int(current));
        }
        qsizetype first = 0;
        while (first < rows.size() && rows.isSnippet(first))
            ++first;
        const qsizetype end = historyEnd(rows);
        qsizetype target = end;
        for (qsizetype index = first; index < end; ++index) {
            if (index == current || unplaced.contains(rows.id(index)))
                continue;
            if (rows.listedBefore(item.record(), index)) {
                target = index;
                break;
            }
        }
        if (current < 0) {
            Q_EMIT rowAboutToBeInserted(int(target));
            rows.insertAt(target, item);
            Q_EMIT rowInserted();
            continue;
        }
        // `target` counts the row itself when it lies after it.
        const qsizetype to = target > current ? target - 1 : target;
        if (to == current)
            continue;
        Q_EMIT rowAboutToBeMoved(int(current), int(target));
        rows.moveRow(current, to);
        Q_EMIT rowMoved();
    }

    const bool hasTyped = !rows.isEmpty() && rows.isTypedText(rows.size() - 1);
    const int last = int(rows.size()) - 1;
    if (hasTyped && typed) {
        if (!(rows.at(last) == *typed)) {
            rows.replaceAt(last, *typed);
            Q_EMIT rowChanged(last);
        }
    } else if (hasTyped) {
        Q_EMIT rowAboutToBeRemoved(last);
        rows.removeAt(last);
        Q_EMIT rowRemoved();
    } else if (typed) {
        Q_EMIT rowAboutToBeInserted(int(rows.size()));
        rows.insertAt(rows.size(), *typed);
        Q_EMIT rowInserted();
    }
    rows.compact();
    Q_EMIT editsFinished();
}

bool ClipboardRowEdits::isPrefix(const ClipboardListRows &rows, const ClipboardListRows &whole)
{
    if (rows.size() > whole.size())
        return false;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (rows.id(index) != whole.id(index) || !(rows.at(index) == whole.at(index)))
            return false;
    }
    return true;
}

void ClipboardRowEdits::extend(ClipboardListRows &rows, ClipboardListRows &&whole)
{
    Q_EMIT editsAboutToBegin();
    const qsizetype first = rows.size();
    const qsizetype last = whole.size() - 1;
    if (last >= first) {
        Q_EMIT rowsAboutToBeAppended(int(first), int(last));
        rows = std::move(whole);
        Q_EMIT rowsAppended();
    }
    Q_EMIT editsFinished();
}

} // namespace lumetra
