/*
 * Builds sample clips in memory and captures the clipboard detail view showing each of them, then
 * the footer by itself at two widths. Small helpers make the image and PDF bytes, the clip records
 * and the list rows, and the capture function combines them with file services backed by a
 * temporary folder. Each state gets a fresh widget, which goes to `save` together with a check
 * that tells when its asynchronous content has arrived. A failed save does not stop the run; it
 * only turns the final result false.
 */
#include "DetailPane.h"

#include "ScreenshotFixtures.h"
#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/SecureItemLockedView.h"
#include "app/detail/ClipboardDetailFooter.h"
#include "app/detail/ClipboardDetailView.h"
#include "app/detail/ClipboardNativePreviewView.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/PanelStyle.h"
#include "core/model/ClipboardTypingContent.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/text/TypeIdentifiers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <memory>

namespace lumetra {

namespace {

using screenshots::drawnPdf;
using screenshots::encoded;

QByteArray pngBytes()
{
    QImage image(QSize(1200, 800), QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x3d, 0x7e, 0xc9));
    sky.setColorAt(0.7, QColor(0xf6, 0xc3, 0x8b));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2e, 0x4a, 0x3a));
    // The outline starts and ends at the two lower corners (y = 800, the image height), so the
    // filled hills reach the bottom edge without a gap.
    painter.drawPolygon(QPolygon(
        {QPoint(0, 800), QPoint(0, 520), QPoint(420, 400), QPoint(800, 600), QPoint(1200, 460), QPoint(1200, 800)}));
    // Painting must be finished before the image is encoded, as the painter still holds the image
    // until then.
    painter.end();
    return encoded(image);
}

QByteArray pdfBytes()
{
    // Page numbers arrive counted from zero, so the heading adds one. The body lines are 22 units
    // apart, from y = 140 for the first to 140 + 19 * 22 = 558 for the last.
    return drawnPdf(2, [](QPainter &painter, int page) {
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
        painter.drawText(QPoint(60, 90), QStringLiteral("Quarterly report, page %1").arg(page + 1));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        for (int line = 0; line < 20; ++line)
            painter.drawText(QPoint(60, 140 + line * 22),
                             QStringLiteral("Line %1: revenue, costs and the margin between them.").arg(line + 1));
    });
}

ClipboardRecord record(ClipboardPreviewKind kind, bool secure = false, std::optional<QString> bundleID = {})
{
    ClipboardRecord record;
    // The counter outlives the call, so no two records made here share a number. The ids follow
    // the order of calls: on a first run the secure record gets 1, the plain text clip 2 and the
    // clip without a preview 9. Inserting a record shifts the ids after it.
    static int made = 0;
    record.id = screenshots::sampleID(++made);
    record.title = QStringLiteral("clip");
    record.previewKind = kind;
    record.isSecure = secure;
    record.context.sourceAppBundleID = std::move(bundleID);
    // Both times are fixed rather than read from the clock, so the dates shown do not change from
    // run to run.
    record.capturedAt = QDateTime(QDate(2024, 3, 14), QTime(9, 26));
    record.date = QDateTime(QDate(2024, 3, 15), QTime(17, 5));
    record.accessedCount = 2;
    return record;
}

ClipboardEntryDetails details(const ClipboardRecord &clip, const QList<ClipboardItemPreview> &previews,
                              std::optional<SourceApp> app)
{
    ClipboardPreview preview;
    preview.items = previews;
    QStringList texts;
    QList<ClipboardItem> items;
    for (const ClipboardItemPreview &item : previews) {
        if (const std::optional<QString> text = item.text())
            texts.append(*text);
        // The single byte is the same for all kinds, so an image clip also holds a plain text item
        // here. Nothing that reads the stored bytes would see the sample's content.
        items.append(ClipboardItem({ClipboardRepresentation(kPlainTextType, QByteArray("x"))}, false));
    }
    preview.textRepresentation = texts.join(QLatin1Char('\n'));
    return ClipboardEntryDetails(ClipboardItemRecord::history(clip), items, preview, std::move(app));
}

// The count is passed in because an entry built from a record alone, such as the locked clip, is
// given no items to count.
ClipboardListItem rowOf(const ClipboardEntryDetails &item, qint64 count)
{
    ClipboardListMetadata metadata;
    metadata.itemCount = count;
    metadata.typingContent = typingContent(item.previewKind());
    return {item.itemRecord, item.sourceApp, metadata};
}

// Every preview in `root` has its content: text rendered, files shown or refused.
bool settled(QWidget *root)
{
    // The footer's kind and size are the ones worked out from the content.
    for (const ClipboardDetailFooter *footer : root->findChildren<ClipboardDetailFooter *>()) {
        // A hidden footer is skipped, otherwise one that is never shown could keep the check from
        // passing.
        if (footer->isVisible() && footer->isComputingMetadata())
            return false;
    }
    for (const ClipboardNativePreviewView *native : root->findChildren<ClipboardNativePreviewView *>()) {
        // A state other than loading is enough, so a refused file counts as an answer and does not
        // hold up the capture.
        if (native->currentState().kind == ClipboardNativePreviewView::State::Kind::loading)
            return false;
        // An image decoded, or PDF pages rendered, before the view had its size are done again
        // once the size settled.
        if (!native->quickLook()->isSettled())
            return false;
    }
    for (const ClipboardTextPreview *text : root->findChildren<ClipboardTextPreview *>()) {
        // An empty document is taken to mean that the text has not been rendered yet. This works
        // because the text samples are not empty; a clip with empty text would never settle.
        if (text->textView()->document()->isEmpty())
            return false;
    }
    // A pane without any of these children, or with none of them still busy, passes at once.
    return true;
}

// The panel's own locked placeholder, over requests that nothing evaluates (no reader for the cue).
ClipboardDetailView::LockedPlaceholder lockedPlaceholder(bool authenticating, ClipboardDetailView::UnlockItem onUnlock,
                                                         QWidget *parent)
{
    using Method = ItemAuthenticationRequest::Method;
    // The view gets a factory instead of a request, so each call makes a new request object for
    // the method asked for. The first flag is true just for the password method.
    auto *view = new SecureItemLockedView(
        [](Method method) {
            return SecureItemLockedState::MadeRequest{std::make_shared<ItemAuthenticationRequest>(method, nullptr),
                                                      method == Method::password, false};
        },
        parent);
    view->setAuthenticating(authenticating);
    view->setOnUnlock(std::move(onUnlock));
    // The second member is a callback taking a bool; here it ignores the value, so the placeholder
    // stays in the state set above.
    return {view, [](bool) {}};
}

} // namespace

bool captureDetailPane(WorkerPools &pools, const SavePreview &save)
{
    // Shared ownership lets the file service below hold the folder too. The directory is removed
    // with its last owner, so it stays on disk as long as any copy of that service exists.
    auto folder = std::make_shared<QTemporaryDir>();
    CancellationSource lifetime;
    ClipboardDetailServices services;
    services.pool = &pools.data;
    services.lifetime = lifetime.token();
    // Files come from the sample folder; data is written there under its own name.
    services.prepareFile = [folder](const ClipboardItemPreview &preview, std::stop_token) {
        // The first write under a name wins: asking again for the same preview reuses the file on
        // disk. Samples held as data therefore need distinct file names, or the later one would be
        // given the earlier bytes.
        if (const auto *data = preview.get<ClipboardDataPreview>()) {
            const QString path = folder->filePath(data->fileItem.filename);
            QFile file(path);
            if (!file.exists() && file.open(QIODevice::WriteOnly))
                file.write(data->data());
            return ClipboardPreparedFile::inPlace(QUrl::fromLocalFile(path));
        }
        if (const auto *file = preview.get<ClipboardFilePreview>()) {
            if (QFile::exists(file->url.toLocalFile()))
                return ClipboardPreparedFile::inPlace(file->url);
        }
        // Reached by a file preview whose path does not exist and by kinds that are neither data
        // nor file, such as text or a link. An exception is how this service reports that there is
        // nothing to show.
        throw std::runtime_error("no such sample");
    };
    // Returns a default status without looking at the entry or the disk.
    services.linkedFileStatus = [](const ClipboardEntry &, std::stop_token) { return ClipboardLinkedFileStatus(); };

    const QString notes = folder->filePath(QStringLiteral("notes.txt"));
    QFile notesFile(notes);
    if (notesFile.open(QIODevice::WriteOnly))
        notesFile.write("Agenda\n1. Release date\n2. Draft review\n3. Numbers from the quarterly report\n");
    // Closing flushes the text to disk before a pane reads the file through its URL.
    notesFile.close();

    const SourceApp terminal{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};
    const SourceApp editor{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    const SourceApp browser{QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR")};
    const QString meeting = QStringLiteral(
        "Meeting notes: the release moves to Thursday. The draft goes out tomorrow morning, with the final "
        "numbers from the quarterly report.\n\nAction items:\n- Anna: update the changelog\n- Ben: check the "
        "translations\n- Chris: book the room for the retrospective");
    const QString commands = QStringLiteral("ssh deploy@build-01\ncd /srv/releases\n./publish --final --verbose\n"
                                            "tail -f /var/log/publish.log");
    // Colour numbers refer to the table in order, with 0 as the automatic colour: `\cf1` is the
    // red 200, 30, 30, `\cf2` the near-black 20, 20, 20, and `\highlight3` the yellow 250, 230,
    // 120. Font sizes are in half points, so `\fs28` is 14 points and `\fs24` is 12.
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red200\\green30\\blue30;"
                           "\\red20\\green20\\blue20;\\red250\\green230\\blue120;}\\f0\\fs28 {\\b Release plan}\\par "
                           "\\fs24 The {\\cf1 launch} moves to {\\highlight3 Thursday}. {\\cf2 Dark text stays "
                           "legible in both appearances.}\\par {\\i Sent from the team's shared notes.}}";
    const auto image = ClipboardDataPreview::make(pngBytes(), ClipboardPreviewKind::png);
    const auto document = ClipboardDataPreview::make(pdfBytes(), ClipboardPreviewKind::pdf);
    const auto rich = ClipboardRichTextPreview::make(rtf, ClipboardPreviewKind::rtf);
    // The results are dereferenced in the pane list below, so a sample that could not be made ends
    // the run before any widget exists.
    if (!image || !document || !rich)
        return false;

    // One screenshot: the file name, the clip and the item count for its list row. The trailing
    // members have defaults, so an entry names them only when it differs.
    struct Pane {
        const char *name;
        ClipboardEntryDetails item;
        qint64 rowCount;
        bool locked = false;
        QSize size{640, 560};
    };
    // The locked and the unlocked pane share this one record, so both show the same clip with the
    // same id.
    const ClipboardRecord secureRecord = record(ClipboardPreviewKind::plainText, true);
    const ClipboardEntryDetails secret =
        details(secureRecord,
                {ClipboardItemPreview::plainText(QStringLiteral("Wi-Fi: Harbour-5G\nKey: "
                                                                "cobalt-orchid-47"))},
                editor);
    // The first entry is also the clip used for the footer captures, so its position matters. The
    // two secure names are tied to the code below: the unlocked one is compared by name in the
    // loop.
    const QList<Pane> panes = {
        {"pane-plain-text",
         details(record(ClipboardPreviewKind::plainText), {ClipboardItemPreview::plainText(meeting)}, editor), 1},
        {"pane-monospaced-text",
         details(record(ClipboardPreviewKind::plainText, false, terminal.bundleID),
                 {ClipboardItemPreview::plainText(commands)}, terminal),
         1},
        {"pane-rich-text", details(record(ClipboardPreviewKind::rtf), {ClipboardItemPreview::richText(*rich)}, editor),
         1},
        {"pane-link",
         details(record(ClipboardPreviewKind::url),
                 {ClipboardItemPreview::url(QUrl(QStringLiteral("https://example.org/releases/2024/notes")))}, browser),
         1},
        {"pane-image", details(record(ClipboardPreviewKind::png), {ClipboardItemPreview::data(*image)}, browser), 1},
        {"pane-pdf", details(record(ClipboardPreviewKind::pdf), {ClipboardItemPreview::data(*document)}, browser), 1},
        {"pane-three-items",
         details(record(ClipboardPreviewKind::plainText),
                 {ClipboardItemPreview::plainText(QStringLiteral("Thursday, 10:00")),
                  ClipboardItemPreview::url(QUrl(QStringLiteral("https://example.org/agenda"))),
                  ClipboardItemPreview::file({QUrl::fromLocalFile(notes), {}})},
                 editor),
         3},
        {"pane-secure-locked", ClipboardEntryDetails(ClipboardItemRecord::history(secureRecord), editor), 1, true},
        {"pane-secure-unlocked", secret, 1},
        {"pane-no-preview",
         ClipboardEntryDetails(ClipboardItemRecord::history(record(ClipboardPreviewKind::unknown)), std::nullopt), 1},
    };

    bool all = true;
    for (const Pane &pane : panes) {
        // Created without a parent; `save` takes it over and deletes it, so neither the view nor
        // the check that captures it may be used after that call.
        auto *view = new ClipboardDetailView(services, &lockedPlaceholder);
        view->setFixedSize(pane.size);
        // Both secure panes start from the entry without content. For the unlocked one the
        // readable entry is supplied separately as `unlockedItem`, so the view receives it as the
        // result of an unlock and not as the stored clip.
        ClipboardDetailViewInputs inputs(pane.locked ||
                                                 QLatin1String(pane.name) == QLatin1String("pane-secure-unlocked")
                                             ? ClipboardEntryDetails(ClipboardItemRecord::history(secureRecord), editor)
                                             : pane.item);
        if (QLatin1String(pane.name) == QLatin1String("pane-secure-unlocked"))
            inputs.unlockedItem = secret;
        // The row is built from the entry the view was given, so for the unlocked pane it still
        // describes the protected one.
        inputs.listItem = rowOf(inputs.item, pane.rowCount);
        inputs.canChangeProtection = true;
        view->setInputs(inputs);
        all &= save(view, QString::fromLatin1(pane.name), [view] { return settled(view); });
    }

    // The footer alone: the full row where it fits, the compact row where it does not.
    for (const auto &[name, width] : {std::pair("pane-footer-wide", 560), std::pair("pane-footer-narrow", 300)}) {
        auto *footer = new ClipboardDetailFooter(services);
        ClipboardDetailFooterInputs inputs(panes.constFirst().item);
        inputs.sourceApp = editor;
        inputs.listItem = rowOf(inputs.item, 1);
        footer->setInputs(inputs);
        footer->setContentsMargins(12, 4, 12, 12);
        footer->setFixedWidth(width);
        // Waits for the kind and size to be worked out, as the capture would otherwise show the
        // row before they are known.
        all &= save(footer, QString::fromLatin1(name), [footer] { return !footer->isComputingMetadata(); });
    }
    return all;
}

} // namespace lumetra
