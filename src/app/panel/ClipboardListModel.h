#pragma once
// The rows of the panel's list as an item model: the active search's rows, with a section header
// row before each section while the history is searched ("Snippets", "History", "Typed Text"). The
// model holds no copy of the rows: it maps its row numbers onto the search's rows, and only the
// header positions (at most three) are its own. Whole new results reset it; the search's edits in
// place (ClipboardRowEdits) come as inserted, moved, removed and changed rows where the list has no
// headers, so a copy made while the list is shown moves or inserts one row. It also keeps the source applications'
// icons for the painter, loaded through the shell's icon cache, never on the GUI thread.
//
// Threading: GUI thread only.
#include "app/items/ClipboardListItem.h"
#include "app/tasks/Cancellation.h"
#include "app/ui/SourceAppPixmaps.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace lumetra {

class ClipboardSearchModel;
class SourceAppIcons;

class ClipboardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // Whether the row is a section header (bool).
        IsHeaderRole = Qt::UserRole + 1,
        // The position of the row in the search's rows (int); absent for a header.
        ItemIndexRole,
    };

    explicit ClipboardListModel(QObject *parent = nullptr);
    ~ClipboardListModel() override;

    // The search whose rows are shown; nothing shows no rows. The model follows its row changes.
    void setSearch(ClipboardSearchModel *search);
    ClipboardSearchModel *search() const;
    // The icon cache for source applications; without one every application shows the generic
    // symbol. `icons` must outlive the model; loads are cancelled with `lifetime`.
    void setIcons(SourceAppIcons *icons, const CancellationToken &lifetime);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    bool isHeader(int row) const;
    // The header's text of a header row; empty for a row of the search.
    QString headerText(int row) const;
    // The search's row shown at `row`; nothing for a header or a row out of range.
    std::optional<int> itemIndex(int row) const;
    // The row shown at `row`, made afresh; nothing for a header or a row out of range.
    std::optional<ClipboardListItem> item(int row) const;
    // The model row that shows the search's row with this identifier.
    std::optional<int> rowOf(const QUuid &id) const;
    // The header rows, in order.
    const QList<int> &headerRows() const { return m_headerRows; }

    // The loaded icon of an application, 64 × 64; a null pixmap until it is loaded or when there is
    // none. The first ask starts its load; iconLoaded is emitted when one arrives.
    QPixmap sourceIcon(const QString &bundleID);

    static bool isTypedText(const ClipboardListItem &item);

Q_SIGNALS:
    void iconLoaded();

private:
    void rebuild();
    // The headers and the row count, from the search's rows.
    void layOut();
    void followEdits(ClipboardSearchModel *search);

    QPointer<ClipboardSearchModel> m_search;
    QMetaObject::Connection m_itemsConnection;
    QMetaObject::Connection m_rowsConnection;
    QList<QMetaObject::Connection> m_editConnections;
    // While the search edits its rows: the list has headers, so it is reset around the edits.
    bool m_resettingForEdits = false;
    // The search's rows were followed edit by edit; its itemsChanged that comes next is no news.
    bool m_followedEdits = false;
    // Model rows of the headers and their texts.
    QList<int> m_headerRows;
    QStringList m_headerTexts;
    int m_rowCount = 0;

    SourceAppPixmaps m_icons;
};

} // namespace lumetra
