#pragma once
// The type registry behind clipboard type identifiers: which identifiers are images, audio or
// video, PDF documents or archives. Reverse-DNS identifiers ("public.jpeg") are looked up in a table
// of our own; MIME-style identifiers ("image/webp", kept verbatim from X11 owners) in the system's
// MIME database. Thread-safe.
#include <QMetaType>
#include <QString>
#include <optional>

namespace lumetra {

enum class UniformTypeCategory { image, audiovisualContent, pdf, archive };

class UniformTypes {
public:
    // Whether the registry knows the identifier at all.
    static bool isKnown(const QString &identifier);
    // Whether a known identifier conforms to the category; false for unknown identifiers.
    static bool conformsTo(const QString &identifier, UniformTypeCategory category);
};

} // namespace lumetra

Q_DECLARE_METATYPE(std::optional<lumetra::UniformTypeCategory>)
