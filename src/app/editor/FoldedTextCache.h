#pragma once
// The case- and accent-folded forms of the texts the editor's search tests, kept from one search
// pass to the next: folding the same 2 KB snippet texts on every keystroke is what a search of
// thousands of snippets would otherwise spend its time on. A text is found by the identity of its
// character buffer (the rows copy the stored texts without copying their characters), which the
// cache shares and so keeps unchanged; texts made afresh on each pass (an edited draft's) simply
// miss. `sweep` ends a pass and forgets the texts it did not ask for.
//
// Threading: not thread-safe; the editor model's, on the GUI thread.
#include <QHash>
#include <QString>

namespace lumetra {

class FoldedTextCache {
public:
    // `text` folded (text::foldCaseAndDiacritics).
    QString folded(const QString &text);
    // Counts `text` as asked for, without folding it when it is not kept.
    void keep(const QString &text);
    // Forgets every text not asked for since the last sweep; after a pass that asked for none, keeps
    // them all.
    void sweep();
    qsizetype size() const { return m_texts.size(); }

private:
    struct Entry {
        QString source;
        QString folded;
        bool used = true;
    };
    QHash<const QChar *, Entry> m_texts;
    bool m_asked = false;
};

} // namespace lumetra
