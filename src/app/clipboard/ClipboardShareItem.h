#pragma once
// What the share menu offers of an entry: one value per item preview, a text or a URL (a link, or
// the file URL of a copy handed off for sharing), and the sharing presentation, which also says
// whether the entry is secure (its copy then goes out marked like every secure copy). Plain values.
#include "core/store/ClipboardWriteItem.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace lumetra {

class ClipboardShareItem {
public:
    static ClipboardShareItem text(QString text) { return ClipboardShareItem(std::move(text)); }
    static ClipboardShareItem url(QUrl url) { return ClipboardShareItem(std::move(url)); }

    const QString *textValue() const { return std::get_if<QString>(&m_value); }
    const QUrl *urlValue() const { return std::get_if<QUrl>(&m_value); }
    // A local file (a handed-off copy); every other URL is a link.
    bool isFile() const { return urlValue() && urlValue()->isLocalFile(); }
    bool isLink() const { return urlValue() && !urlValue()->isLocalFile(); }

    // What a copy of the item puts on the clipboard: a text as plain text, a link as a URL with
    // its text, a file as a file URL.
    ClipboardWriteItem writeItem() const;

    bool operator==(const ClipboardShareItem &) const = default;

private:
    explicit ClipboardShareItem(std::variant<QString, QUrl> value) : m_value(std::move(value)) {}
    std::variant<QString, QUrl> m_value;
};

struct ClipboardSharing {
    QList<ClipboardShareItem> items;
    bool isSecure = false;

    bool operator==(const ClipboardSharing &) const = default;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardShareItem)
Q_DECLARE_METATYPE(lumetra::ClipboardSharing)
