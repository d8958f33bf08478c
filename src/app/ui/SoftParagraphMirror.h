#pragma once
// A plain text shown through a second document in which no paragraph is longer than a piece.
//
// Qt lays a paragraph out whole (its text engine reserves glyph memory for every character of it at
// each layout, and the text cursor reads the lines of the paragraph that holds it), so a paragraph
// of a million characters costs a whole layout at every keystroke. The mirror keeps the text itself
// in its storage document (the buffer's, which is saved, compared and undone) and shows a display
// document that holds the same characters with every paragraph longer than kPieceLength cut into
// pieces: blocks joined by soft separators that are not in the text. A piece is cut at a grapheme
// boundary, never inside a surrogate pair or before a combining mark.
//
// Edits flow both ways, each applied to the other document as the same edit in its coordinates:
// typing, pasting and deleting in the display change the storage (where the undo steps are
// recorded, merged as Qt merges typing); undo, redo and content replaced in the storage change the
// display. A display paragraph that grows over a piece (a paste) is cut again. A removal that takes
// a soft separator with it only joins two pieces; the text is unchanged.
//
// Which separators are soft: every piece after the first carries a number of its own in its block
// format; a block continues the previous one when it carries a number that the previous block does
// not. A separator typed inside a piece gives the new block the number of the block it was typed in,
// so it is hard, and the new block then loses the number, so that it stays hard whatever happens to
// the piece before it. Undo and redo never run on the display (its undo is off).
//
// The storage gets a layout that lays out nothing for as long as the mirror lives (a shown storage
// would be laid out whole again), and Qt's own layout back when the mirror goes.
//
// Threading: GUI thread only, like its documents.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

class SoftParagraphMirror final : public QObject {
    Q_OBJECT
public:
    // The longest piece of a paragraph the display holds.
    static constexpr int kPieceLength = 32768;
    // Whether a paragraph of `document` is longer than a piece.
    static bool holdsLongParagraph(const QTextDocument &document);

    // The display is built at once from `storage`, without a layout; whoever shows it gives it one.
    explicit SoftParagraphMirror(QTextDocument *storage, QObject *parent = nullptr);
    ~SoftParagraphMirror() override;

    QTextDocument *storage() const { return m_storage; }
    QTextDocument *display() const { return m_display.get(); }

    // Positions, in UTF-16 code units. A storage position at a join is the start of the later piece.
    int toDisplay(int storagePosition) const;
    int toStorage(int displayPosition) const;
    // Whether the character at `displayPosition` is a soft separator.
    bool isJoin(int displayPosition) const;
    // The display positions of the soft separators, ascending.
    const std::vector<int> &joins() const { return m_joins; }
    // The characters of the display between two positions, without the soft separators (paragraph
    // separators are U+2029, as QTextCursor::selectedText gives them).
    QString storageText(int displayFrom, int displayTo) const;

Q_SIGNALS:
    // The storage changed other than through the display (undo, redo, a replaced content) and the
    // display followed; the change ends at `displayPosition`.
    void storageChanged(int displayPosition);

private:
    void displayChange(int from, int removed, int added);
    void displayChanged();
    void storageChange(int from, int removed, int added);
    // Cuts every display paragraph between two positions that is longer than a piece.
    void cutLongParagraphs(int displayFrom, int displayTo);
    void scanJoins();
    // Takes the piece numbers off the paragraphs that start inside a range an edit made.
    void markHard(int displayFrom, int displayTo);
    // The lengths of both documents now, which the next change of each leads from.
    void remember();
    // The whole display made again from the storage; after an edit that could not be followed.
    void rebuildDisplay();
    int newPieceNumber() { return ++m_pieceNumbers; }

    QPointer<QTextDocument> m_storage;
    std::unique_ptr<QTextDocument> m_display;
    QPointer<QObject> m_storageLayout; // the inert layout given to the storage
    std::vector<int> m_joins;
    int m_pieceNumbers = 0;
    bool m_applying = false; // an edit of the mirror's own is under way: neither side follows it
    struct Change {
        int from, removed, added;
    };
    // The range a display edit made (from, to in `added`): its new paragraphs marked hard and long
    // ones cut once the display is done with the change.
    std::optional<Change> m_pending;
    int m_displayLength = 0;
    int m_storageLength = 0;
    bool m_rebuild = false; // the display is made again from the storage once done with a change
};

} // namespace lumetra
