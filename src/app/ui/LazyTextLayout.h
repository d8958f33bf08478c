#pragma once
// A document layout for plain text that lays out only the paragraphs someone looks at: the ones
// painted, the one a cursor or a hit test reaches. Every other paragraph keeps an estimated height
// (its characters at the font's average width over the page's width, in whole lines) until it is
// laid out, so opening, pasting or typing into a long text costs the paragraphs on screen and the
// changed ones, never the whole document. The paragraphs' heights are summed in a tree, so the
// position of a paragraph and the paragraph at a position are found in logarithmic time.
//
// It draws what a plain text needs: the text in the document's fonts and the paragraphs' character
// formats, the selections and the cursor of the paint context, the document margin around it all.
// Frames, tables, block margins and alignments are not laid out (a plain text has none); rich
// text keeps Qt's own layout. It is made for views that wrap lines at their width, as the editor's
// does: QTextEdit gives a horizontal scroll range only to its own layout's unwrapped lines. Positions below paragraphs
// that are not laid out yet are estimates: the document's height and the scroll range settle as paragraphs are laid
// out, and laying out a paragraph never moves the paragraphs above it.
//
// Install it on a document with QTextDocument::setDocumentLayout before a view shows the document
// (the document owns it); setDocumentLayout(nullptr) gives the document Qt's layout back.
//
// Threading: the thread of its document (the GUI thread while a view shows it).
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextOption>
#include <vector>

namespace lumetra {

class LazyTextLayout final : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit LazyTextLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    // Lays `block` out when it is not.
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // Whether `block` is laid out now (rather than estimated); for tests.
    static bool isLaidOut(const QTextBlock &block);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // What the lines of a paragraph depend on beyond its own text and formats.
    struct Shape {
        qreal width = -1;
        qreal margin = 0;
        QFont font;
        QTextOption::WrapMode wrap = QTextOption::NoWrap;
        int flags = 0;
        int alignment = 0;
        Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
        qreal tabStopDistance = 0;
        QList<QTextOption::Tab> tabs;
        bool operator==(const Shape &) const = default;
    };
    Shape shape() const;
    // The estimated heights of every paragraph, the laid-out ones replaced by their real heights.
    void reset();
    void rebuildTree();
    qreal estimatedHeight(const QTextBlock &block) const;
    // Lays `block` out at the page's width and records its height.
    void layOut(const QTextBlock &block) const;
    void ensureLaidOut(const QTextBlock &block) const;
    // The width lines wrap at; none when they are not wrapped.
    qreal textWidth() const;
    // The page's width, or the widest line laid out so far where it is wider (the widest is kept
    // until the layout is reset, as a scroll range that shrank while typing would jump).
    qreal width() const;
    qreal margin() const;
    // The top of paragraph `number`, the document margin included.
    qreal top(int number) const;
    // The paragraph whose extent holds `y` (the first or the last one outside them).
    QTextBlock blockAt(qreal y) const;
    void setHeight(int number, qreal height) const;
    qreal totalHeight() const;
    // The size changed: announced now, or once after the drawing when it changed while drawing.
    void sizeChanged() const;

    // Heights by paragraph number, and a Fenwick tree over them for the sums.
    mutable std::vector<qreal> m_heights;
    mutable std::vector<qreal> m_tree;
    mutable qreal m_widest = 0;
    mutable bool m_sizeChangePending = false;
    bool m_drawing = false;
    qreal m_lineHeight = 0;
    qreal m_averageCharWidth = 0;
    Shape m_shape;
};

} // namespace lumetra
