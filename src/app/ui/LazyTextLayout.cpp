#include "app/ui/LazyTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {

namespace {

// Far enough for "everything below" in an update request.
constexpr qreal kFar = 1e9;
// Paragraphs longer than this keep their glyphs between layouts.
constexpr int kCachedParagraphLength = 4096;

} // namespace

LazyTextLayout::LazyTextLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document)
{
    reset();
}

bool LazyTextLayout::isLaidOut(const QTextBlock &block)
{
    const QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
    return layout && layout->lineCount() > 0;
}

qreal LazyTextLayout::margin() const
{
    return document()->documentMargin();
}

qreal LazyTextLayout::textWidth() const
{
    const qreal page = document()->pageSize().width();
    const QTextOption::WrapMode wrap = document()->defaultTextOption().wrapMode();
    if (page <= 0 || wrap == QTextOption::NoWrap || wrap == QTextOption::ManualWrap)
        return 0;
    return std::max<qreal>(1, page - 2 * margin());
}

qreal LazyTextLayout::estimatedHeight(const QTextBlock &block) const
{
    const qreal width = textWidth();
    const qreal characters = qreal(std::max(0, block.length() - 1));
    const qreal lines = width > 0 ? std::max<qreal>(1, std::ceil(characters * m_averageCharWidth / width)) : 1;
    return lines * m_lineHeight;
}

LazyTextLayout::Shape LazyTextLayout::shape() const
{
    const QTextOption option = document()->defaultTextOption();
    return {textWidth(),
            margin(),
            document()->defaultFont(),
            option.wrapMode(),
            int(option.flags()),
            int(option.alignment()),
            option.textDirection(),
            option.tabStopDistance(),
            option.tabs()};
}

void LazyTextLayout::reset()
{
    const QFontMetricsF metrics(document()->defaultFont());
    m_lineHeight = metrics.lineSpacing();
    m_averageCharWidth = std::max<qreal>(1, metrics.averageCharWidth());
    // A paragraph whose text or formats changed has already lost its lines (its document clears
    // them); the others keep theirs as long as what they were laid out for stays: a page size set
    // again to the same width, as a view does when it shows a document, lays nothing out again.
    const Shape current = shape();
    const bool keep = current == m_shape;
    m_shape = current;
    if (!keep)
        m_widest = 0;
    m_heights.clear();
    m_heights.reserve(size_t(document()->blockCount()));
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (keep && isLaidOut(block)) {
            m_heights.push_back(block.layout()->boundingRect().height());
            continue;
        }
        block.clearLayout();
        m_heights.push_back(estimatedHeight(block));
    }
    rebuildTree();
}

void LazyTextLayout::rebuildTree()
{
    // Each node holds the sum of the range of heights that ends at it.
    const size_t count = m_heights.size();
    m_tree.assign(count + 1, 0);
    for (size_t i = 1; i <= count; ++i) {
        m_tree[i] += m_heights[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= count)
            m_tree[parent] += m_tree[i];
    }
}

void LazyTextLayout::setHeight(int number, qreal height) const
{
    if (number < 0 || size_t(number) >= m_heights.size())
        return;
    const qreal delta = height - m_heights[size_t(number)];
    if (delta == 0)
        return;
    m_heights[size_t(number)] = height;
    for (size_t i = size_t(number) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

qreal LazyTextLayout::top(int number) const
{
    qreal sum = margin();
    for (size_t i = std::min(size_t(std::max(number, 0)), m_heights.size()); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

qreal LazyTextLayout::totalHeight() const
{
    return top(int(m_heights.size())) - margin();
}

QTextBlock LazyTextLayout::blockAt(qreal y) const
{
    // The largest count of paragraphs whose heights sum to at most `y`: the paragraph after them
    // holds `y`.
    qreal remaining = y - margin();
    size_t count = 0;
    size_t step = 1;
    while (step * 2 < m_tree.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        const size_t next = count + step;
        if (next < m_tree.size() && m_tree[next] <= remaining) {
            count = next;
            remaining -= m_tree[next];
        }
    }
    const int number = int(std::min(count, m_heights.empty() ? 0 : m_heights.size() - 1));
    return document()->findBlockByNumber(number);
}

void LazyTextLayout::layOut(const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(block.textDirection());
    layout->setTextOption(option);
    // A long paragraph keeps its shaped glyphs once laid out: without them every later question
    // (a cursor's place, a drawing) shapes the whole paragraph again. Short ones shape again
    // cheaply, and a long text of short lines would otherwise keep glyphs for every line shown.
    layout->setCacheEnabled(block.length() > kCachedParagraphLength);
    const qreal width = textWidth();
    const qreal left = margin();
    qreal height = 0;
    const qreal widest = m_widest;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width > 0 ? width : qreal(std::numeric_limits<int>::max() / 256));
        line.setPosition(QPointF(left, height));
        height += line.height();
        m_widest = std::max(m_widest, line.naturalTextWidth());
    }
    layout->endLayout();
    const int number = block.blockNumber();
    const bool moved = size_t(number) < m_heights.size() && m_heights[size_t(number)] != height;
    setHeight(number, height);
    if (moved || m_widest > widest)
        sizeChanged();
    // What lies below moved; while drawing, the painter is already on its way there.
    if (moved && !m_drawing)
        Q_EMIT const_cast<LazyTextLayout *>(this)->update(QRectF(0, top(number), kFar, kFar));
}

void LazyTextLayout::ensureLaidOut(const QTextBlock &block) const
{
    if (!isLaidOut(block))
        layOut(block);
}

QRectF LazyTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid() || block.document() != document())
        return {};
    ensureLaidOut(block);
    const int number = block.blockNumber();
    return QRectF(0, top(number), width(), m_heights[size_t(number)]);
}

QRectF LazyTextLayout::frameBoundingRect(QTextFrame *) const
{
    return QRectF(QPointF(0, 0), documentSize());
}

qreal LazyTextLayout::width() const
{
    // Lines that are not wrapped may reach past the page.
    return std::max(document()->pageSize().width(), m_widest + 2 * margin());
}

QSizeF LazyTextLayout::documentSize() const
{
    return QSizeF(width(), totalHeight() + 2 * margin());
}

int LazyTextLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    const QTextBlock block = blockAt(point.y());
    if (!block.isValid())
        return -1;
    ensureLaidOut(block);
    const QPointF local = point - QPointF(0, top(block.blockNumber()));
    const QTextLayout *layout = block.layout();
    for (int index = 0; index < layout->lineCount(); ++index) {
        const QTextLine line = layout->lineAt(index);
        if (local.y() >= line.y() + line.height() && index + 1 < layout->lineCount())
            continue;
        if (accuracy == Qt::ExactHit && (local.y() < line.y() || local.y() >= line.y() + line.height() ||
                                         local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth()))
            return -1;
        return block.position() + line.xToCursor(local.x());
    }
    return accuracy == Qt::ExactHit ? -1 : block.position();
}

void LazyTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    const QVariant widthProperty = property("cursorWidth");
    const int cursorWidth = widthProperty.isValid() ? widthProperty.toInt() : 1;
    m_drawing = true;
    painter->save();
    for (QTextBlock block = blockAt(clip.top()); block.isValid(); block = block.next()) {
        const qreal y = top(block.blockNumber());
        if (y > clip.bottom())
            break;
        ensureLaidOut(block);
        QTextLayout *layout = block.layout();
        const int position = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection &range : context.selections) {
            const int start = range.cursor.selectionStart() - position;
            const int end = range.cursor.selectionEnd() - position;
            if (start < length && end > 0 && end > start) {
                selections.append({start, end - start, range.format});
            } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                       block.contains(range.cursor.position())) {
                // A full-width selection marks the line of its cursor.
                const QTextLine line = layout->lineForTextPosition(range.cursor.position() - position);
                int lineLength = line.textLength();
                if (line.textStart() + lineLength == length - 1)
                    ++lineLength;
                selections.append({line.textStart(), lineLength, range.format});
            }
        }
        painter->setPen(context.palette.color(QPalette::Text));
        const QPointF offset(0, y);
        layout->draw(painter, offset, selections, clip);
        int cursor = context.cursorPosition;
        if (cursor < -1 && !layout->preeditAreaText().isEmpty())
            cursor = position + layout->preeditAreaPosition() - (cursor + 2);
        if (cursor >= position && cursor < position + length)
            layout->drawCursor(painter, offset, cursor - position, cursorWidth);
    }
    painter->restore();
    m_drawing = false;
}

void LazyTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *const document = this->document();
    const int count = document->blockCount();
    const bool whole = from == 0 && charsRemoved == 0 && charsAdded == document->characterCount();
    const QTextBlock first = document->findBlock(from);
    const QTextBlock last = document->findBlock(std::min(from + charsAdded, document->characterCount() - 1));
    // The paragraphs from `first` to `last` replace as many of the old ones as the count changed by.
    const int firstNumber = first.isValid() ? first.blockNumber() : -1;
    const int changed = last.isValid() && firstNumber >= 0 ? last.blockNumber() - firstNumber + 1 : 0;
    const int replaced = changed - (count - int(m_heights.size()));
    if (whole || changed <= 0 || replaced <= 0 || size_t(firstNumber + replaced) > m_heights.size()) {
        reset();
        Q_EMIT update();
        sizeChanged();
        return;
    }
    // Paragraphs edited in place keep their heights until they are laid out again (typing seldom
    // changes their count of lines, and the scroll range then stays put); new ones are estimated.
    const bool inPlace = changed == replaced;
    std::vector<qreal> heights;
    heights.reserve(size_t(changed));
    int index = 0;
    for (QTextBlock block = first;; block = block.next(), ++index) {
        block.clearLayout();
        heights.push_back(inPlace ? m_heights[size_t(firstNumber + index)] : estimatedHeight(block));
        if (block == last)
            break;
    }
    const auto at = m_heights.begin() + firstNumber;
    m_heights.erase(at, at + replaced);
    m_heights.insert(m_heights.begin() + firstNumber, heights.cbegin(), heights.cend());
    // Rebuilt whole: linear in the count of paragraphs, not in the text.
    rebuildTree();
    Q_EMIT update(QRectF(0, top(firstNumber), kFar, kFar));
    sizeChanged();
}

void LazyTextLayout::sizeChanged() const
{
    auto *self = const_cast<LazyTextLayout *>(this);
    // At once, so that a view scrolling to a paragraph just laid out has its range; while drawing,
    // once the drawing is done.
    if (!m_drawing) {
        Q_EMIT self->documentSizeChanged(documentSize());
        return;
    }
    if (m_sizeChangePending)
        return;
    m_sizeChangePending = true;
    QTimer::singleShot(0, self, [self] {
        self->m_sizeChangePending = false;
        Q_EMIT self->documentSizeChanged(self->documentSize());
    });
}

} // namespace lumetra
