/*
 * Builds sample files in a temporary folder and takes pictures of the detail views that show them,
 * one PNG per state and palette. The constructor writes the files once, and captureAll can then
 * run for several palettes over the same samples. It feeds three kinds of view in turn: file
 * previews by path, info cards from records made in memory, and file summaries that are handed a
 * ready-made status. A view is shown, awaited through shownUntil, saved and deleted before the
 * next one is built. A failed state turns the result false but does not stop the later ones.
 */
#include "DetailStates.h"

#include "ScreenshotFixtures.h"
#include "app/detail/ClipboardInfoView.h"
#include "app/detail/ClipboardMetadata.h"
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/detail/SnippetFileSummary.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ClipboardPreparedFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <functional>

namespace lumetra {

namespace {

using screenshots::drawnPdf;
using screenshots::encoded;
using screenshots::saved;
using screenshots::shownUntil;

// Every coordinate is a fraction of the size, so the scene keeps its layout at other sizes. At
// 1600 x 1000 the sun is centred on (1066, 500) with a radius of 125, as the divisions are
// whole-number ones.
QImage landscape(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x3d, 0x7e, 0xc9));
    sky.setColorAt(0.6, QColor(0xf6, 0xc3, 0x8b));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xe0, 0x8a));
    painter.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 2), size.height() / 8, size.height() / 8);
    painter.setBrush(QColor(0x2e, 0x4a, 0x3a));
    // The outline starts and ends in the bottom corners, which makes the shape fill everything
    // below the ridge. At 1600 x 1000 the ridge runs through (0, 666), (533, 500), (960, 750) and
    // (1600, 600).
    QPolygon hills;
    hills << QPoint(0, size.height()) << QPoint(0, size.height() * 2 / 3) << QPoint(size.width() / 3, size.height() / 2)
          << QPoint(size.width() * 3 / 5, size.height() * 3 / 4) << QPoint(size.width(), size.height() * 3 / 5)
          << QPoint(size.width(), size.height());
    painter.drawPolygon(hills);
    return image;
}

// The callback draws one page at a time and adds one to the page index for the title, so index 0
// reads "page 1". The 24 lines stand 22 units apart from 140 on, which puts the last at 140 + 23 *
// 22 = 646, above the bar at 690.
QByteArray pdf(int pages)
{
    return drawnPdf(pages, [](QPainter &painter, int page) {
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold));
        painter.drawText(QPoint(60, 90), QStringLiteral("Quarterly report, page %1").arg(page + 1));
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        for (int line = 0; line < 24; ++line)
            painter.drawText(
                QPoint(60, 140 + line * 22),
                QStringLiteral("Line %1 of the figures: revenue, costs and the margin between them.").arg(line + 1));
        painter.fillRect(QRect(60, 690, 420, 14), QColor(0x3d, 0x7e, 0xc9));
    });
}

// Hands the path back so that a sample can be written and its path kept in one expression.
// WriteOnly truncates, so an existing file of that name is replaced.
QString write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Derives the text representation from the items: those with text are joined by line breaks, the
// others are skipped. Two texts "a" and "b" give "a\nb"; a list of items without text gives an
// empty string.
ClipboardPreview previewOf(const QList<ClipboardItemPreview> &items)
{
    ClipboardPreview preview;
    preview.items = items;
    QStringList texts;
    for (const ClipboardItemPreview &item : items) {
        if (const std::optional<QString> text = item.text())
            texts.append(*text);
    }
    preview.textRepresentation = texts.join(QLatin1Char('\n'));
    return preview;
}

// The counter is static, so ids go on counting across calls and palettes: the first record gets
// sampleID(1), the next sampleID(2). The dates are fixed rather than taken from the clock, so a
// card shows the same times on each run. The counter has no lock; call this from one thread.
ClipboardRecord record(ClipboardPreviewKind kind, qint64 accessed, std::optional<QString> bundleID)
{
    ClipboardRecord record;
    static int made = 0;
    record.id = screenshots::sampleID(++made);
    record.previewKind = kind;
    record.accessedCount = accessed;
    record.context.sourceAppBundleID = std::move(bundleID);
    record.capturedAt = QDateTime(QDate(2024, 3, 14), QTime(9, 26));
    record.date = QDateTime(QDate(2024, 3, 15), QTime(17, 5));
    return record;
}

} // namespace

// Members are destroyed in reverse order, so the folder, declared first, is removed last, after
// the pool and the cancellation source are gone. Keep it first: the previews read its files
// through the pool.
struct DetailStates::Samples {
    QTemporaryDir folder;
    WorkerPool pool{QStringLiteral("lumetra-shots"), 2};
    CancellationSource lifetime;
    QString image, document, page, text, directory, other;
    QByteArray imageBytes;
};

DetailStates::DetailStates() : m_samples(std::make_unique<Samples>())
{
    Samples &s = *m_samples;
    // The encoded bytes are kept besides the file, because the image is used in two ways: the file
    // preview opens it by path, the info card takes the bytes as clipboard data.
    s.imageBytes = encoded(landscape(QSize(1600, 1000)), "PNG");
    s.image = write(s.folder.filePath(QStringLiteral("Sunset over the hills.png")), s.imageBytes);
    s.document = write(s.folder.filePath(QStringLiteral("Quarterly report.pdf")), pdf(3));
    s.page = write(s.folder.filePath(QStringLiteral("Release notes.html")),
                   "<html><head><link rel=\"stylesheet\" href=\"http://127.0.0.1:9/style.css\"></head><body>"
                   "<h2>Release notes</h2><p>This version previews <b>files</b>, <i>images</i> and <a "
                   "href=\"https://example.org\">links</a> without loading anything the page names.</p>"
                   "<img src=\"file:///etc/hostname\"><ul><li>Faster search</li><li>Clip Info</li></ul>"
                   "<pre>make &amp;&amp; make install</pre></body></html>");
    QByteArray lines;
    // The field width of 2 pads the numbers 1 to 9 with a space, so that they line up with 10 to
    // 40.
    for (int i = 1; i <= 40; ++i)
        lines += QStringLiteral("%1  The quick brown fox jumps over the lazy dog.\n").arg(i, 2).toUtf8();
    s.text = write(s.folder.filePath(QStringLiteral("notes.txt")), lines);
    s.directory = s.folder.filePath(QStringLiteral("Project"));
    // mkpath also creates the missing parent, so the first call makes the folder itself. It has to
    // run before the loop below, which writes files straight into that folder.
    QDir().mkpath(s.directory + QStringLiteral("/src"));
    QDir().mkpath(s.directory + QStringLiteral("/docs"));
    for (const char *name : {"README.md", "CMakeLists.txt", "LICENSE", "main.cpp", ".gitignore"})
        write(s.directory + QLatin1Char('/') + QLatin1String(name), "x");
    QByteArray archive(4096, '\0');
    // Fills the file with a repeatable pattern instead of random data: the first bytes are 7, 138
    // and 18 (269 % 251). It starts over after 251 bytes.
    for (qsizetype i = 0; i < archive.size(); ++i)
        archive[i] = char((i * 131 + 7) % 251);
    s.other = write(s.folder.filePath(QStringLiteral("backup.bin")), archive);
}

// Defined here, where Samples is a complete type; the unique_ptr in the header could not delete it
// from there.
DetailStates::~DetailStates() = default;

// Results are gathered with &=, which does not short-circuit, so a failure leaves the remaining
// states to be tried. Within one state && does short-circuit: a view that never got ready is not
// saved.
bool DetailStates::captureAll(const QDir &output, const QString &paletteName)
{
    Samples &s = *m_samples;
    const auto file = [&](const char *state) {
        return output.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(state), paletteName));
    };
    bool all = true;

    const std::pair<const char *, QString> previews[] = {
        {"preview-image", s.image}, {"preview-pdf", s.document},     {"preview-html", s.page},
        {"preview-text", s.text},   {"preview-folder", s.directory}, {"preview-fallback", s.other},
    };
    for (const auto &[state, path] : previews) {
        auto *preview = new EmbeddedQuickLookPreview(s.pool, s.lifetime.token());
        preview->resize(480, 360);
        preview->setFile(ClipboardPreparedFile::inPlace(QUrl::fromLocalFile(path)));
        // Both conditions are needed: something has to be on show, and the preview has to report
        // itself settled. Waiting for the first alone could catch a preview that is still
        // changing.
        const bool ready = shownUntil(preview, [preview] {
            return preview->shown() != EmbeddedQuickLookPreview::Shown::nothing && preview->isSettled();
        });
        all &= ready && saved(preview, file(state));
        delete preview;
    }

    // Shows one info card as a popup, saves it and deletes it. The empty function passed to
    // shownUntil means that the card adds no condition of its own, as its content is set before it
    // is shown.
    const auto info = [&](const char *state, const ClipboardRecord &clip, const std::optional<SourceApp> &app,
                          const ClipboardMetadata &metadata) {
        auto *view = new ClipboardInfoView(nullptr, s.lifetime.token());
        view->setContent(ClipboardEntryDetails(ClipboardItemRecord::history(clip), std::nullopt), app, metadata);
        view->popup(QPoint(40, 40));
        const bool ok = shownUntil(view, {}) && saved(view, file(state));
        view->close();
        delete view;
        return ok;
    };
    const ClipboardPreview text = previewOf({ClipboardItemPreview::plainText(
        QStringLiteral("Meeting moved to Thursday at 10:30. Bring the quarterly figures and the draft agenda."))});
    all &=
        info("info-text", record(ClipboardPreviewKind::plainText, 3, QStringLiteral("org.gnome.TextEditor")),
             SourceApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}, ClipboardMetadata(text));
    // make returns an optional-like result that is dereferenced at once, so the bytes passed here
    // must be ones it accepts as PNG; they are those encoded in the constructor.
    const ClipboardPreview image =
        previewOf({ClipboardItemPreview::data(*ClipboardDataPreview::make(s.imageBytes, ClipboardPreviewKind::png))});
    all &= info("info-image", record(ClipboardPreviewKind::png, 0, QStringLiteral("org.gnome.Loupe")), std::nullopt,
                ClipboardMetadata(image));
    // The locked card gets its metadata from the record and an item count of 3, not from a preview
    // as the two cards above do, so no content is handed to it.
    const ClipboardRecord locked = record(ClipboardPreviewKind::plainText, 1, std::nullopt);
    all &= info("info-locked", locked, std::nullopt, ClipboardMetadata(locked, 3));

    // The linked-file lines: one deleted file with the warning, and three files.
    const auto summary = [&](const char *state, ClipboardLinkedFileStatus status) {
        auto *frame = new QWidget;
        // With the width fixed, only the height can follow the lines as they arrive, and that is
        // what the wait below compares.
        frame->setFixedWidth(360);
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(16, 12, 16, 12);
        // The lookup passed in ignores the entry and returns the given status, so the paths shown
        // need not exist on this machine. The status is captured by value and the callback holds
        // its own copy.
        auto *view = new SnippetFileSummary(
            s.pool, s.lifetime.token(), [status](const ClipboardEntry &, std::stop_token) { return status; }, frame);
        layout->addWidget(view);
        ClipboardRecord clip = record(ClipboardPreviewKind::file, 0, std::nullopt);
        view->setContent(ClipboardEntryDetails(ClipboardItemRecord::history(clip), std::nullopt));
        // The lines come with the status; the window has grown to them once its height is the one
        // its layout asks for.
        const bool ok = shownUntil(frame,
                                   [frame, view] {
                                       return view->status().has_value() &&
                                              frame->height() >= frame->layout()->totalMinimumSize().height();
                                   }) &&
                        saved(frame, file(state));
        // Deletes the layout and the summary view as well, since both are children of the frame.
        delete frame;
        return ok;
    };
    ClipboardLinkedFileStatus deleted;
    deleted.urls = {QUrl::fromLocalFile(QStringLiteral("/home/sam/Documents/Contracts/2024/Lease agreement.pdf"))};
    deleted.hasUnavailableFiles = true;
    all &= summary("linked-file-unavailable", deleted);
    ClipboardLinkedFileStatus three;
    three.urls = {QUrl::fromLocalFile(QStringLiteral("/home/sam/a.txt")),
                  QUrl::fromLocalFile(QStringLiteral("/home/sam/b.txt")),
                  QUrl::fromLocalFile(QStringLiteral("/home/sam/c.txt"))};
    all &= summary("linked-files-three", three);
    return all;
}

} // namespace lumetra
