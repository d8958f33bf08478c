#pragma once
// The content of one row of a list of clips, painted: a 24 px icon that tells where the clip came
// from or what it is, the title on one line with the markers for unsaved changes and secure items,
// and an optional one-line subtitle. It knows nothing of models: the panel's list and the editor's
// list pass plain values. Painting needs no payload and no widget.
//
// Threading: GUI thread only (fonts, palettes and pixmaps).
#include "core/model/ClipboardRecord.h"

#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;

namespace lumetra {

struct ClipboardItemLabel {
    QString title;
    std::optional<SourceApp> sourceApp;
    bool isSnippet = false;
    // The row made from the text typed into the panel's search field.
    bool isTypedText = false;
    bool isDirty = false;
    bool requiresAuthentication = false;
    // One line, or several separated by line feeds, each drawn on a line of its own.
    std::optional<QString> subtitle;

    // Which icon the label shows, by the first rule that holds.
    enum class Icon { typedText, snippet, sourceApp, clipboard };
    Icon icon() const;

    // The sizes of the label, from the application's body font.
    static QFont titleFont(bool isSnippet);
    static QFont subtitleFont();
    // The title as drawn in `width` pixels of `font`: on one line (the tabs that stand for its line
    // breaks become spaces, drawn and measured alike), cut with an ellipsis when longer.
    static QString shownTitle(const QString &title, const QFont &font, int width);
    // The label's height with or without a subtitle of one line.
    static int height(bool hasSubtitle);
    // The label's height with a subtitle of `subtitleLines` lines (none: no subtitle).
    static int heightWithSubtitleLines(int subtitleLines);
    // The number of lines of the subtitle; 0 without one.
    int subtitleLineCount() const;

    // Where the parts go inside `rect` (the label's own rectangle, without the row's padding).
    struct Layout {
        QRect icon;
        QRect title;
        // The title as drawn in `title`: on one line, cut with an ellipsis where the row ends.
        QString shownTitle;
        QRect dirtyMarker;
        QRect lockMarker;
        QRect subtitle;
    };
    Layout layout(const QRect &rect) const;

    // Paints the label into `rect`. `appIcon` is the source application's loaded icon (a null
    // pixmap: the generic application symbol until it is loaded). `increasedBackgroundProminence`
    // is set where the row lies on an emphasised selection; the panel's highlight is not one.
    void paint(QPainter *painter, const QRect &rect, const QPalette &palette, const QPixmap &appIcon,
               bool increasedBackgroundProminence = false) const;

    // The colour of the snippet symbol: the accent, or the primary colour on an emphasised selection.
    static QColor snippetIconColor(const QPalette &palette, bool increasedBackgroundProminence);
};

} // namespace lumetra
