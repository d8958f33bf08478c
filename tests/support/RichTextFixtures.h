#pragma once
// Rich text for the tests: RTF made on the fly through the application's own writer.
#include "core/model/ClipboardItem.h"

#include <QByteArray>
#include <QString>

namespace lumetra::test {

// The RTF of `text` in bold.
QByteArray boldRichText(const QString &text);
// An item of that RTF and its plain text; `plainOnly`: as after a conversion to plain text.
ClipboardItem richTextItem(const QString &text, bool plainOnly = false);

} // namespace lumetra::test
