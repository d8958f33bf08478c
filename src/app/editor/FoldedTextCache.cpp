#include "app/editor/FoldedTextCache.h"

#include "platform/text/TextFolding.h"

#include <utility>

namespace lumetra {

QString FoldedTextCache::folded(const QString &text)
{
    m_asked = true;
    // Only texts that own their characters are kept: the characters of raw data (literals, texts
    // over someone else's memory) could change under the same address.
    if (text.isEmpty() || !text.data_ptr().isMutable())
        return text::foldCaseAndDiacritics(text);
    // A kept buffer is shared with the cache, so nobody writes it in place: the same address and
    // length are the same characters.
    const auto found = m_texts.find(text.constData());
    if (found != m_texts.end() && found->source.data_ptr().isSharedWith(text.data_ptr()) &&
        found->source.size() == text.size()) {
        found->used = true;
        return found->folded;
    }
    QString result = text::foldCaseAndDiacritics(text);
    m_texts.insert(text.constData(), Entry{text, result, true});
    return result;
}

void FoldedTextCache::keep(const QString &text)
{
    const auto found = m_texts.find(text.constData());
    if (found != m_texts.end() && found->source.data_ptr().isSharedWith(text.data_ptr()))
        found->used = true;
}

void FoldedTextCache::sweep()
{
    // A pass that searched nothing (no search text) keeps the texts for the next one that does.
    if (!std::exchange(m_asked, false))
        return;
    m_texts.removeIf([](QHash<const QChar *, Entry>::iterator entry) { return !entry->used; });
    for (Entry &entry : m_texts)
        entry.used = false;
}

} // namespace lumetra
