#pragma once
// Our RTF writer: the text, paragraphs and character formatting that RtfReader reads back, with
// images embedded as \pict pictures or, for RTFD, as references to attachment files.
// Thread: any; the document must not change while it is written.
#include <QByteArray>
#include <QString>
#include <vector>

class QTextDocument;

namespace lumetra::richtext {

struct AttachmentFile {
    QString fileName;
    QByteArray bytes;
};

// Writes `document` as RTF. With `attachments`, every image becomes a reference to an attachment
// file that is appended there (one file per distinct image); without, images are embedded.
QByteArray writeRtf(const QTextDocument &document, std::vector<AttachmentFile> *attachments = nullptr);

} // namespace lumetra::richtext
