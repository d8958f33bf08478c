#include "app/ui/SoftParagraphMirror.h"

#include "platform/support/LogCategories.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <algorithm>

namespace lumetra {

namespace {

// The block property that numbers a piece (none or 0: the first piece of its paragraph).
constexpr int kPieceProperty = QTextFormat::UserProperty + 0x4c53;
// How far back from a piece's length a cut looks for a grapheme boundary.
constexpr int kCutWindow = 64;

int pieceNumber(const QTextBlock &block)
{
    return block.blockFormat().intProperty(kPieceProperty);
}

// A layout that lays out nothing: given to the storage while the display is shown, so that editing
// the storage costs no layout, and so that the storage tells of its changes (a document without a
// layout does not).
class InertTextLayout final : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter *, const PaintContext &) override {}
    int hitTest(const QPointF &, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame *) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock &) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

// Where to cut `text` at or before `target` (> 0): a grapheme boundary close before it, else at
// least not inside a surrogate pair.
qsizetype cutBefore(const QString &text, qsizetype target)
{
    const qsizetype from = std::max<qsizetype>(0, target - kCutWindow);
    const qsizetype to = std::min<qsizetype>(text.size(), target + kCutWindow);
    const QString window = text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(target - from);
    if (!finder.isAtBoundary()) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous > 0)
            return from + previous;
    } else {
        return target;
    }
    if (text.at(target).isLowSurrogate() && text.at(target - 1).isHighSurrogate())
        return target - 1;
    return target;
}

// The selected text of `document` between two positions (paragraph separators as U+2029).
QString rawText(QTextDocument *document, int from, int to)
{
    if (to <= from)
        return {};
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// `from` and the counts of a reported change, without the document's closing separator that Qt
// counts in some changes as removed and added again.
void clampToText(const QTextDocument &document, int from, int &removed, int &added)
{
    const int end = document.characterCount() - 1;
    const int excess = from + added - end;
    if (excess > 0) {
        added -= excess;
        removed = std::max(0, removed - excess);
    }
}

} // namespace

bool SoftParagraphMirror::holdsLongParagraph(const QTextDocument &document)
{
    if (document.characterCount() <= kPieceLength)
        return false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 > kPieceLength)
            return true;
    }
    return false;
}

SoftParagraphMirror::SoftParagraphMirror(QTextDocument *storage, QObject *parent)
    : QObject(parent), m_storage(storage), m_display(std::make_unique<QTextDocument>())
{
    m_display->setUndoRedoEnabled(false);
    auto *inert = new InertTextLayout(storage);
    storage->setDocumentLayout(inert);
    m_storageLayout = inert;
    rebuildDisplay();
    connect(m_display.get(), &QTextDocument::contentsChange, this, &SoftParagraphMirror::displayChange);
    connect(m_display.get(), &QTextDocument::contentsChanged, this, &SoftParagraphMirror::displayChanged);
    connect(storage, &QTextDocument::contentsChange, this, &SoftParagraphMirror::storageChange);
}

SoftParagraphMirror::~SoftParagraphMirror()
{
    // Qt's own layout again, made when someone next asks for one; not if another took its place.
    if (m_storage && m_storageLayout &&
        m_storage->findChild<QAbstractTextDocumentLayout *>(QString(), Qt::FindDirectChildrenOnly) == m_storageLayout)
        m_storage->setDocumentLayout(nullptr);
}

int SoftParagraphMirror::toStorage(int displayPosition) const
{
    const auto before = std::lower_bound(m_joins.cbegin(), m_joins.cend(), displayPosition);
    return displayPosition - int(before - m_joins.cbegin());
}

int SoftParagraphMirror::toDisplay(int storagePosition) const
{
    // The join numbered i stands at storage position joins[i] - i; one at the position counts, so
    // that the position is the start of the later piece.
    int position = storagePosition;
    for (size_t i = 0; i < m_joins.size(); ++i) {
        if (m_joins[i] - int(i) > storagePosition)
            break;
        ++position;
    }
    return position;
}

bool SoftParagraphMirror::isJoin(int displayPosition) const
{
    return std::binary_search(m_joins.cbegin(), m_joins.cend(), displayPosition);
}

QString SoftParagraphMirror::storageText(int displayFrom, int displayTo) const
{
    const QString raw = rawText(m_display.get(), displayFrom, displayTo);
    auto join = std::lower_bound(m_joins.cbegin(), m_joins.cend(), displayFrom);
    if (join == m_joins.cend() || *join >= displayTo)
        return raw;
    QString text;
    text.reserve(raw.size());
    int at = displayFrom;
    for (; join != m_joins.cend() && *join < displayTo; ++join) {
        text.append(QStringView(raw).mid(at - displayFrom, *join - at));
        at = *join + 1;
    }
    text.append(QStringView(raw).mid(at - displayFrom));
    return text;
}

void SoftParagraphMirror::scanJoins()
{
    m_joins.clear();
    QTextBlock block = m_display->begin();
    int previous = pieceNumber(block);
    for (block = block.next(); block.isValid(); block = block.next()) {
        const int number = pieceNumber(block);
        if (number != 0 && number != previous)
            m_joins.push_back(block.position() - 1);
        previous = number;
    }
}

void SoftParagraphMirror::cutLongParagraphs(int displayFrom, int displayTo)
{
    struct Cut {
        int position;
        QTextBlockFormat format;
    };
    std::vector<Cut> cuts;
    const QTextBlock last = m_display->findBlock(std::min(displayTo, m_display->characterCount() - 1));
    for (QTextBlock block = m_display->findBlock(displayFrom); block.isValid(); block = block.next()) {
        if (block.length() - 1 > kPieceLength) {
            const QString text = block.text();
            for (qsizetype start = 0; text.size() - start > kPieceLength;) {
                qsizetype cut = cutBefore(text, start + kPieceLength);
                if (cut <= start)
                    cut = start + kPieceLength;
                cuts.push_back({block.position() + int(cut), block.blockFormat()});
                start = cut;
            }
        }
        if (block == last)
            break;
    }
    if (cuts.empty())
        return;
    const bool applying = std::exchange(m_applying, true);
    QTextCursor cursor(m_display.get());
    // One edit: a cursor outside one reads the lines of the paragraph it stands in (laying out the
    // long paragraph whole); and from the last cut back, so that earlier positions stay.
    cursor.beginEditBlock();
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
        QTextBlockFormat format = cut->format;
        format.setProperty(kPieceProperty, newPieceNumber());
        cursor.setPosition(cut->position);
        cursor.insertBlock(format);
    }
    cursor.endEditBlock();
    m_applying = applying;
}

void SoftParagraphMirror::markHard(int displayFrom, int displayTo)
{
    // A paragraph typed or pasted inside a piece took the piece's number: it is told apart from the
    // piece only while it follows it, so it loses the number (a piece's own head may be joined to
    // an earlier piece later on).
    const bool applying = std::exchange(m_applying, true);
    QTextCursor cursor(m_display.get());
    cursor.beginEditBlock();
    for (QTextBlock block = m_display->findBlock(displayFrom).next(); block.isValid() && block.position() <= displayTo;
         block = block.next()) {
        if (pieceNumber(block) == 0)
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.clearProperty(kPieceProperty);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    m_applying = applying;
}

void SoftParagraphMirror::rebuildDisplay()
{
    const bool applying = std::exchange(m_applying, true);
    QTextCursor cursor(m_display.get());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(QTextBlockFormat());
    if (m_storage)
        cursor.insertText(m_storage->toRawText());
    cutLongParagraphs(0, m_display->characterCount() - 1);
    cursor.endEditBlock();
    m_applying = applying;
    m_pending.reset();
    m_rebuild = false;
    scanJoins();
    remember();
}

void SoftParagraphMirror::remember()
{
    m_displayLength = m_display->characterCount();
    m_storageLength = m_storage ? m_storage->characterCount() : 0;
}

void SoftParagraphMirror::displayChange(int from, int removed, int added)
{
    if (m_applying || !m_storage)
        return;
    // Qt tells of a whole document again (a layout or a view taking it) as if all of it were added:
    // a change is an edit only when it leads from the length known to the length now.
    if (m_display->characterCount() - added + removed != m_displayLength)
        return;
    clampToText(*m_display, from, removed, added);
    // The joins before the change and those it took away, as they were.
    const auto first = std::lower_bound(m_joins.cbegin(), m_joins.cend(), from);
    const auto past = std::lower_bound(first, m_joins.cend(), from + removed);
    const int storageFrom = from - int(first - m_joins.cbegin());
    const int storageRemoved = removed - int(past - first);
    scanJoins();
    const QString text = storageText(from, from + added);
    const bool same =
        storageRemoved == text.size() && rawText(m_storage, storageFrom, storageFrom + storageRemoved) == text;
    if (!same) {
        const bool applying = std::exchange(m_applying, true);
        QTextCursor cursor(m_storage);
        cursor.setPosition(storageFrom);
        cursor.setPosition(storageFrom + storageRemoved, QTextCursor::KeepAnchor);
        if (text.isEmpty())
            cursor.removeSelectedText();
        else
            cursor.insertText(text);
        m_applying = applying;
    }
    if (m_storage->characterCount() != m_display->characterCount() - int(m_joins.size())) {
        // The pieces were told apart wrongly: the storage (the text) stands, and the display is made
        // again from it once it is done with this change.
        qCWarning(appLog()) << "the display lost track of its pieces and is made again";
        m_rebuild = true;
    }
    remember();
    // The paragraphs the edit made are marked hard, and long ones cut, once the display is done
    // with the change: an edit now would not reach its layout.
    if (!same)
        m_pending = m_pending ? Change{std::min(m_pending->from, from), 0, std::max(m_pending->added, from + added)}
                              : Change{from, 0, from + added};
}

void SoftParagraphMirror::displayChanged()
{
    if (m_applying || !m_storage)
        return;
    if (std::exchange(m_rebuild, false)) {
        rebuildDisplay();
        Q_EMIT storageChanged(0);
        return;
    }
    if (!m_pending)
        return;
    const Change made = *std::exchange(m_pending, std::nullopt);
    markHard(made.from, made.added);
    // Every paragraph is looked at (a walk over the blocks, not the text): a range told by an
    // earlier change may have moved since.
    cutLongParagraphs(0, m_display->characterCount() - 1);
    scanJoins();
    remember();
}

void SoftParagraphMirror::storageChange(int from, int removed, int added)
{
    if (m_applying || !m_storage || m_storage->characterCount() - added + removed != m_storageLength)
        return;
    clampToText(*m_storage, from, removed, added);
    const QString text = rawText(m_storage, from, from + added);
    // The display range: past a join at `from`, before one at its end.
    int displayFrom = from, displayTo = from + removed;
    for (size_t i = 0; i < m_joins.size(); ++i) {
        const int at = m_joins[i] - int(i);
        if (at <= from)
            ++displayFrom;
        if (at < from + removed)
            ++displayTo;
    }
    if (removed == 0)
        displayTo = displayFrom;
    if (removed == added && storageText(displayFrom, displayTo) == text) {
        remember();
        return;
    }
    const bool applying = std::exchange(m_applying, true);
    QTextCursor cursor(m_display.get());
    // One edit of the display, which its layout and view learn of once it is cut.
    cursor.beginEditBlock();
    cursor.setPosition(displayFrom);
    cursor.setPosition(displayTo, QTextCursor::KeepAnchor);
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text);
    markHard(displayFrom, displayFrom + int(text.size()));
    cutLongParagraphs(displayFrom, displayFrom + int(text.size()));
    cursor.endEditBlock();
    m_applying = applying;
    m_pending.reset();
    scanJoins();
    if (m_storage->characterCount() != m_display->characterCount() - int(m_joins.size())) {
        qCWarning(appLog()) << "the display lost track of the storage and is made again";
        rebuildDisplay();
    }
    remember();
    Q_EMIT storageChanged(toDisplay(from + added));
}

} // namespace lumetra
