#include "platform/richtext/DisplayBounds.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace lumetra::richtext {

using namespace displaybounds;

namespace {

// Where a line may end: white space other than the no-break spaces, and a break already inserted.
bool allowsBreak(QChar c)
{
    return c == QChar(insertedBreak) || (c.isSpace() && c != QChar(0x00A0) && c != QChar(0x2007) && c != QChar(0x202F));
}

// Whether a break may go right before `c`: not inside a surrogate pair, not before a combining mark
// or variation selector, not before a zero width joiner.
bool mayBreakBefore(QChar c)
{
    return !c.isLowSurrogate() && !c.isMark() && c != QChar(0x200D);
}

// The length of `text` up to the paragraph bound, never splitting a surrogate pair.
qsizetype shownLength(QStringView text)
{
    if (text.size() <= maxShownParagraph)
        return text.size();
    qsizetype length = maxShownParagraph;
    if (text[length - 1].isHighSurrogate())
        --length;
    return length;
}

// Calls `insertBreak(i)` for every index of `text` before which a break goes.
template <typename InsertBreak> void findBreaks(QStringView text, InsertBreak insertBreak)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (allowsBreak(c)) {
            run = 0;
            continue;
        }
        if (run >= maxUnbrokenRun && mayBreakBefore(c)) {
            insertBreak(i);
            run = 0;
        }
        ++run;
    }
}

} // namespace

QString boundedForDisplay(const QString &text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / maxUnbrokenRun);
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).sliced(start, end - start);
        const qsizetype length = shownLength(line);
        const QStringView kept = line.first(length);
        qsizetype copied = 0;
        findBreaks(kept, [&](qsizetype i) {
            shown += kept.sliced(copied, i - copied);
            shown += QChar(insertedBreak);
            copied = i;
        });
        shown += kept.sliced(copied);
        if (length < line.size())
            shown += QChar(ellipsis);
        if (end < text.size())
            shown += u'\n';
        start = end + 1;
    }
    return shown;
}

bool boundForDisplay(QTextDocument &document)
{
    // Edits by position, made from the end so that the positions before them stay valid.
    struct Edit {
        int position;
        int cutEnd = -1; // a cut from `position` to here, or -1 for an inserted break
    };
    std::vector<Edit> edits;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const qsizetype length = shownLength(text);
        const int position = block.position();
        findBreaks(QStringView(text).first(length), [&](qsizetype i) { edits.push_back({position + int(i)}); });
        if (length < text.size())
            edits.push_back({position + int(length), position + int(text.size())});
    }
    if (edits.empty())
        return false;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        cursor.setPosition(edit->position);
        if (edit->cutEnd >= 0) {
            cursor.setPosition(edit->cutEnd, QTextCursor::KeepAnchor);
            cursor.insertText(QString(QChar(ellipsis)));
        } else {
            cursor.insertText(QString(QChar(insertedBreak)));
        }
    }
    cursor.endEditBlock();
    return true;
}

} // namespace lumetra::richtext
