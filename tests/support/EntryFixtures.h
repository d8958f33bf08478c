#pragma once
// Items and entries the tests build over and over.
#include "core/model/ClipboardEntry.h"

#include <QList>
#include <QString>

namespace lumetra::test {

// An item holding one file reference to `path`, with its bookmark and file name.
ClipboardItem fileItem(const QString &path);

// An entry of `items` with a fresh id, titled "Entry", captured a minute ago and accessed once.
ClipboardEntry newEntry(const QList<ClipboardItem> &items, bool secure,
                        ClipboardPreviewKind kind = ClipboardPreviewKind::plainText);

} // namespace lumetra::test
