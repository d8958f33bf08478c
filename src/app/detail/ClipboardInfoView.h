#pragma once
// The "Clip Info" card: what a clip is (its kind and summary), how large its text is (items,
// characters, words), where it came from, when it was captured, when it was last used and how
// often it was reused. It shows what it is given and loads nothing; while no metadata has been
// computed it shows the record's parts (the kind of one item, no summary, no counts).
//
// It is a Qt::Popup window: Escape closes it, and so does a click elsewhere. Every close, however
// it came about, emits `dismissed` once, so the owner can end its info presentation.
//
// Threading: GUI thread only.
#include "app/detail/ClipboardMetadata.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"

#include <QFrame>
#include <optional>

class QGridLayout;
class QLabel;
class QHBoxLayout;

namespace lumetra {

class SourceAppIcon;
class SourceAppIcons;

namespace detail {
class KindTile;
class StatisticCell;
} // namespace detail

class ClipboardInfoView : public QFrame {
    Q_OBJECT
public:
    static constexpr int cardWidth = 360;

    // `icons` may be null: the source then shows no icon.
    ClipboardInfoView(SourceAppIcons *icons, const CancellationToken &parent, QWidget *parentWidget = nullptr);
    ~ClipboardInfoView() override;

    // The clip, the application it came from and its metadata (absent while not computed).
    void setContent(const ClipboardEntryDetails &item, const std::optional<SourceApp> &sourceApp,
                    const std::optional<ClipboardMetadata> &metadata);

    // Shows the card as a popup with its top-left corner at `globalPosition`.
    void popup(const QPoint &globalPosition);
    // Shows the card at its size, anchored to `anchor` (the (i) button): centred above it, or below
    // it when the screen has no room above, and always inside the anchor's screen.
    void popUpAt(const QWidget *anchor);
    // Where a card of `size` goes for an anchor at `anchor` (global) on a screen's `available` area.
    static QPoint anchoredPosition(const QRect &anchor, const QSize &size, const QRect &available);

    // The kind symbol for a record kind and the metadata shown.
    static QString symbolName(ClipboardPreviewKind kind, const std::optional<ClipboardMetadata> &metadata);

    // What the card shows, for tests and screenshots.
    struct Statistic {
        QString title;
        QString value;
        QString accessibleName;
        bool operator==(const Statistic &) const = default;
    };
    QString shownSymbol() const { return m_symbol; }
    QString kindText() const;
    // None when the summary line is left out.
    std::optional<QString> summaryText() const;
    QList<Statistic> statistics() const;
    QString sourceText() const;
    bool showsSourceIcon() const;
    QString capturedText() const;
    QString lastActivityText() const;
    QString lastActivityToolTip() const;
    QString lastActivityRowToolTip() const;
    QString reusedText() const;
    // The font size a statistic's value is drawn at, relative to its full size (0.7 … 1).
    qreal statisticScale(int index) const;

Q_SIGNALS:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void restyle();
    QLabel *addRow(int row, const char *label);

    SourceAppIcons *m_icons;
    CancellationSource m_lifetime;
    std::optional<ClipboardEntryDetails> m_item;
    std::optional<SourceApp> m_sourceApp;
    std::optional<ClipboardMetadata> m_metadata;
    QString m_symbol;

    detail::KindTile *m_tile = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_summary = nullptr;
    QFrame *m_statistics = nullptr;
    QHBoxLayout *m_statisticsLayout = nullptr;
    QList<detail::StatisticCell *> m_cells;
    QGridLayout *m_grid = nullptr;
    QList<QLabel *> m_rowLabels;
    SourceAppIcon *m_sourceIcon = nullptr;
    QLabel *m_source = nullptr;
    QLabel *m_captured = nullptr;
    QLabel *m_lastActivity = nullptr;
    QLabel *m_reused = nullptr;
};

} // namespace lumetra
