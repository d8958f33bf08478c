#pragma once
// Sample files for the preview and metadata tests, made on the fly: PNG, TIFF and PDF bytes, a PNG
// whose header claims a size its data does not have, and damaged copies of any of them; and
// previews made of item previews.
#include "core/model/ClipboardPreview.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace lumetra::test {

// An image of `size` filled with a pattern, encoded as `format` ("PNG", "TIFF", "JPEG").
QByteArray imageBytes(QSize size, const char *format = "PNG");
// A valid one-pixel PNG whose header claims `claimed` pixels (its checksum fixed, so readers trust
// it).
QByteArray pngClaiming(QSize claimed);
// A PDF of `pages` pages, each with a line of text.
QByteArray pdfBytes(int pages);
// The bytes with their first 16 bytes overwritten and the middle scrambled: no reader accepts them.
QByteArray damaged(QByteArray bytes);

// The preview of an entry with these items: its text is the items' texts, one a line.
ClipboardPreview previewOf(const QList<ClipboardItemPreview> &items);

} // namespace lumetra::test
