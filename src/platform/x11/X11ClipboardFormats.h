#pragma once
// How X11 selection targets map to this system's type identifiers and back: which targets are
// never converted, the text aliases folded into one plain text, the markers, the URI lists, and
// the complete set of targets an owner serves for a list of items. Pure functions, any thread.
#include "platform/x11/X11ClipboardTypes.h"

#include <QUrl>
#include <optional>

namespace lumetra {

class X11ClipboardFormats {
public:
    enum class Role {
        skip,    // a meta target or an X resource reference: never converted
        text,    // one of the plain-text aliases
        marker,  // a marker: reported, never converted or stored
        kdeHint, // KDE's password-manager hint: converted to look at its value, never stored
        uriList, // text/uri-list
        content, // everything else, stored under `typeIdentifier`
    };
    struct TargetInfo {
        Role role = Role::skip;
        int textRank = 0; // lower is preferred among the text aliases
        QString typeIdentifier;
        X11Markers marker;
    };

    static TargetInfo classify(const QByteArray &target);
    // The type identifier for a MIME type: the fixed table, otherwise the name itself.
    static QString typeIdentifierForMime(const QByteArray &mime);
    // The MIME type for a type identifier: the fixed table, otherwise the identifier itself.
    static QByteArray mimeForTypeIdentifier(const QString &typeIdentifier);

    // The UTF-8 text of a converted text alias, judged by the type the owner answered with;
    // nothing when it is an encoding we do not read (COMPOUND_TEXT with escapes).
    static std::optional<QByteArray> decodeText(const QByteArray &answeredType, const QByteArray &data);
    // HTML that arrives as UTF-16 with a byte-order mark (some browsers) becomes UTF-8.
    static QByteArray normalizedHtml(const QByteArray &data);
    // The URIs of a text/uri-list, comments and blank lines left out.
    static QList<QByteArray> parseUriList(const QByteArray &data);

    // One target an owner serves: its name, the type and format of the property it answers with,
    // and the bytes.
    struct ServedTarget {
        QByteArray name;
        QByteArray type;
        uint8_t format = 8;
        QByteArray data;
    };
    // Everything an owner serves for the items: files and links as one text/uri-list (plus
    // x-special/gnome-copied-files for files), texts joined with "\n" under every text alias,
    // other types from the first item that has them, then the markers asked for or given as
    // representations (the concealed marker, or KDE's hint holding "secret", also serves the hint).
    // Representations under meta target names or the joined groups' names are not served twice.
    // Throws X11WriteError(invalidValue) when the items cannot be written, or when nothing but
    // markers would remain.
    static QList<ServedTarget> servedTargets(const QList<X11Item> &items, X11Markers markers);
};

} // namespace lumetra
