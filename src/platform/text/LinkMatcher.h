#pragma once
// Tells whether a whole text is one link, as the link detection of a desktop would find it in
// running text: a URL with a scheme and a host, a mailto: address, an e-mail address, or a host name
// under a known top-level domain ("www.example.org/page"). Stateless and thread-safe.
#include <QString>

namespace lumetra::text {

class LinkMatcher {
public:
    // True only when one link covers the whole text: a text with white space, a control character,
    // a word around the link, or punctuation that running text would leave outside the link (a
    // trailing full stop, an unbalanced closing bracket) is not a link.
    static bool isWholeLink(const QString &text);
};

} // namespace lumetra::text
