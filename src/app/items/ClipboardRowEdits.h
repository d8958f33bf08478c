#pragma once
// Brings a list's rows up to date after history entries changed one row at a time, and announces
// every edit before and after it is made, so that an item model over the rows follows with inserts,
// moves, removals and changed rows (never a reset): a copy made while a list is shown moves or
// inserts one row.
//
// Threading: GUI thread; slots connected to the signals run inside apply() (connect them directly).
#include "app/items/ClipboardListItem.h"
#include "app/items/ClipboardListRows.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <optional>

namespace lumetra {

class ClipboardRowEdits : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Makes `rows` what rows.applyHistoryChanges(ids, changed, typed) makes of them (the same rows
    // in the same order): the rows of `ids` that `changed` no longer holds leave, the rows of
    // `changed` are replaced in place and moved to their place in history order or inserted there,
    // and the typed-text row at the end is replaced, removed or added. Between editsAboutToBegin
    // and editsFinished, every edit comes as its pair of signals.
    void apply(ClipboardListRows &rows, const QSet<QUuid> &ids, const QList<ClipboardListItem> &changed,
               const std::optional<ClipboardListItem> &typed);

    // Whether `rows` are the first rows of `whole`, each equal.
    static bool isPrefix(const ClipboardListRows &rows, const ClipboardListRows &whole);
    // Makes `rows`, the first rows of `whole` (isPrefix), into `whole` by taking it: the rows after
    // them come as one range of inserted rows, between editsAboutToBegin and editsFinished.
    void extend(ClipboardListRows &rows, ClipboardListRows &&whole);

Q_SIGNALS:
    void editsAboutToBegin();
    // Row positions before the edit; `destination` as QAbstractItemModel::beginMoveRows takes it.
    void rowAboutToBeInserted(int row);
    void rowInserted();
    void rowAboutToBeRemoved(int row);
    void rowRemoved();
    void rowAboutToBeMoved(int from, int destination);
    void rowMoved();
    // Rows `first` to `last` (positions after the edit) go in at the end.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended();
    // The row at `row` was replaced by a newer form of itself.
    void rowChanged(int row);
    void editsFinished();
};

} // namespace lumetra
