/*
 * Makes the sample data of the screenshots and turns widgets into picture files, holding still
 * what would differ between runs: ids, dates and animation frames. A picture made by saved passes
 * through checkLegibility, then grabSettled, which waits for finite animations and hands over to
 * grabNow. The faults checkLegibility finds gather in one list for the whole process, so
 * writeLegibilityReport belongs after the last picture. The waiting functions turn the event loop,
 * so slots and timers of the program can run inside them.
 */
#include "ScreenshotFixtures.h"

#include "app/detail/ClipboardDetailFooter.h"
#include "app/detail/ClipboardNativePreviewView.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/OneShotTimer.h"
#include "support/InterfaceWording.h"
#include "support/TextContrast.h"

#include <QAbstractAnimation>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace lumetra::screenshots {

const QHash<QString, std::pair<QString, QColor>> &sampleApps()
{
    // Built at the first call and shared by all later ones, so iterators from separate calls
    // belong to the same hash; drawnIcon relies on that when it compares them.
    static const QHash<QString, std::pair<QString, QColor>> apps = {
        {QStringLiteral("org.gnome.TextEditor"), {QStringLiteral("Text Editor"), QColor(0x3d, 0x7e, 0xc9)}},
        {QStringLiteral("firefox-esr"), {QStringLiteral("Firefox ESR"), QColor(0xe6, 0x6a, 0x1f)}},
        {QStringLiteral("org.gnome.Nautilus"), {QStringLiteral("Files"), QColor(0x5a, 0x9e, 0x4b)}},
    };
    return apps;
}

std::optional<QImage> drawnIcon(const QString &bundleID)
{
    const auto found = sampleApps().constFind(bundleID);
    if (found == sampleApps().constEnd())
        return std::nullopt;
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; the corners outside the rounded square would show them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(found->second);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 26, QFont::Bold));
    // The initial is that of the display name, not of the id: "firefox-esr" gets the F of "Firefox
    // ESR".
    painter.drawText(image.rect(), Qt::AlignCenter, found->first.left(1));
    return image;
}

ClipboardItem itemOf(const QString &type, const QByteArray &bytes)
{
    return ClipboardItem({ClipboardRepresentation(type, bytes)}, false);
}

// A format that Qt cannot write gives an empty array.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// `drawPage` runs on the drawing thread, so it must not touch widgets; the caller is blocked
// meanwhile, so what it captured by reference stays valid.
QByteArray drawnPdf(int pages, const std::function<void(QPainter &painter, int page)> &drawPage)
{
    QByteArray bytes;
    // Drawn on a thread of its own: every thread keeps its own font engines, and an engine made
    // here at 72 dpi would otherwise be shared with the interface's fonts of the same pixel size
    // and report its point size (a 12 px engine as 12 pt), which makes the menus draw their items
    // a third larger than they measured them.
    std::thread drawer([&] {
        // Declared before the writer and the painter, and so destroyed after them: the painter
        // finishes the document while the buffer is still open.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Set before painting begins; at 72 dpi one unit of the painter is one point.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            // Beginning to paint already opens the first page, so two pages need one newPage; a
            // count of 0 still leaves one blank page.
            if (page > 0)
                writer.newPage();
            drawPage(painter, page);
        }
    });
    // The thread works on this function's locals by reference; only after the join are the bytes
    // complete and the locals free to go.
    drawer.join();
    return bytes;
}

// The options hold only paths into `folder`, so the folder must outlive each history made with
// them.
ClipboardHistory::Options historyOptions(const QTemporaryDir &folder)
{
    ClipboardDatabaseConfiguration configuration;
    configuration.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("clipboard.db")));
    configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
    configuration.temporaryFiles = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Lumetra Files")));
    ClipboardHistory::Options options;
    options.configuration = configuration;
    options.settings = std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("history.json")));
    return options;
}

QUuid sampleID(int number)
{
    // Pads the number with zeros to the 12 digits of the last group: 7 ends in 000000000007. It
    // must not be negative, as a minus sign makes the text no valid UUID and the id null.
    return QUuid(QStringLiteral("5a3e0000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
}

QDateTime SteppingClock::currentDateTime() const
{
    // The first reading gives 09:00, the second 09:01, the 61st 10:00. The counter is atomic, so
    // readings on different threads never get the same minute; every reading counts, whoever makes
    // it.
    return QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC).addSecs(60 * m_readings++);
}

Clock::time_point SteppingClock::now() const
{
    // Deadlines are reckoned from this time, so it has to come from the same clock that sleepUntil
    // and the timers use.
    return Clock::system()->now();
}

bool SteppingClock::sleepUntil(time_point deadline, const std::stop_token &stop) const
{
    return Clock::system()->sleepUntil(deadline, stop);
}

std::unique_ptr<OneShotTimer> SteppingClock::makeOneShotTimer() const
{
    return Clock::system()->makeOneShotTimer();
}

QDateTime StillClock::currentDateTime() const
{
    return QDateTime(QDate(2024, 3, 14), QTime(9, 26), Qt::UTC);
}

Clock::time_point StillClock::now() const
{
    return Clock::system()->now();
}

bool StillClock::sleepUntil(time_point deadline, const std::stop_token &stop) const
{
    return Clock::system()->sleepUntil(deadline, stop);
}

std::unique_ptr<OneShotTimer> StillClock::makeOneShotTimer() const
{
    return Clock::system()->makeOneShotTimer();
}

bool shownUntil(QWidget *widget, const std::function<bool()> &ready, int timeoutMs, int pollMs, int settleRounds)
{
    widget->show();
    QDeadlineTimer deadline(timeoutMs);
    // A child widget without a native window has no window handle and would wait out the whole
    // timeout, so `widget` should be a window. `ready` is not asked before the window is exposed.
    while ((!widget->windowHandle() || !widget->windowHandle()->isExposed() || (ready && !ready())) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
    for (int i = 0; i < settleRounds; ++i)
        QCoreApplication::processEvents();
    // Asked anew after the settling rounds, which may have changed the state; without a `ready`
    // the result is true.
    return !ready || ready();
}

namespace {

// The list that checkLegibility appends to and writeLegibilityReport reads, not to be confused
// with test::illegibleTexts, which picks the faulty texts from a measurement. Nothing clears it,
// so a second report repeats the lines of the first.
QStringList &illegibleTexts()
{
    static QStringList texts;
    return texts;
}

} // namespace

void checkLegibility(QWidget *widget, const QString &path)
{
    if (!widget)
        return;
    // Only the file name goes into the lines, so the report does not depend on the output folder.
    const QString picture = QFileInfo(path).fileName();
    for (const test::DrawnText &text : test::illegibleTexts(test::measureTextContrast(widget)))
        illegibleTexts().append(picture + QStringLiteral(": ") + text.describe());
    // The words of another system's interface are a fault too.
    for (const QString &text : test::foreignTexts(widget))
        illegibleTexts().append(picture + QStringLiteral(": names another system: ") + text);
}

int writeLegibilityReport(const QString &folder)
{
    QFile report(QDir(folder).filePath(QStringLiteral("legibility.txt")));
    if (report.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QString &line : illegibleTexts())
            report.write(line.toUtf8() + '\n');
    }
    // A loop of its own, so that the lines are printed even when the report file could not be
    // opened.
    for (const QString &line : illegibleTexts())
        std::printf("ILLEGIBLE %s\n", qPrintable(line));
    return int(illegibleTexts().size());
}

namespace {

// The style's own animations of the widgets in `window` (the stripes of a busy progress bar); they
// run as long as the widget is shown.
QList<QAbstractAnimation *> styleAnimations(const QWidget *window)
{
    QList<QAbstractAnimation *> animations = window->findChildren<QAbstractAnimation *>();
    // QStyleAnimation is not part of Qt's public headers, so it is recognised by its class name.
    animations.removeIf([](const QAbstractAnimation *animation) { return !animation->inherits("QStyleAnimation"); });
    return animations;
}

// Whether the clear button of a search field in `window` is still fading in or out: its opacity is
// at neither end. The animation that fades it is nobody's child, so it is not found as one.
bool clearButtonFades(const QWidget *window)
{
    for (const QLineEdit *field : window->findChildren<QLineEdit *>()) {
        // A hidden field, or one without a clear button, has no fade that the picture could catch.
        if (!field->isClearButtonEnabled() || !field->isVisible())
            continue;
        for (const QToolButton *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
            const QVariant opacity = button->property("opacity");
            // The end to reach depends on the text: 0 for an empty field, 1 otherwise. With text
            // entered and an opacity of 0.4 the button still fades; a tool button without the
            // property is passed over.
            if (opacity.isValid() && opacity.toReal() != (field->text().isEmpty() ? 0.0 : 1.0))
                return true;
        }
    }
    return false;
}

bool finiteAnimationRuns(const QWidget *window)
{
    const QList<QAbstractAnimation *> animations = window->findChildren<QAbstractAnimation *>();
    return clearButtonFades(window) || std::ranges::any_of(animations, [](const QAbstractAnimation *animation) {
               // An endless animation has a total duration of -1 and is left out, as waiting for
               // it would always run into the timeout. The style's animations are left out too,
               // since grabNow sets them back to their start.
               return animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0 &&
                      !animation->inherits("QStyleAnimation");
           });
}

} // namespace

QPixmap grabNow(QWidget *widget)
{
    // A style animation draws the frame of its current time: back at its start, every run draws
    // the same one. Drawn at once below, before the animation advances again.
    for (QAbstractAnimation *animation : styleAnimations(widget->window()))
        animation->setCurrentTime(0);
    return widget->grab();
}

bool previewsSettled(const QWidget *root)
{
    // Hidden previews are passed over here and below, so they cannot hold up a picture they are
    // not in; a root without previews counts as settled.
    for (const ClipboardDetailFooter *footer : root->findChildren<ClipboardDetailFooter *>()) {
        if (footer->isVisible() && footer->isComputingMetadata())
            return false;
    }
    for (const ClipboardNativePreviewView *native : root->findChildren<ClipboardNativePreviewView *>()) {
        if (native->isVisible() && (native->currentState().kind == ClipboardNativePreviewView::State::Kind::loading ||
                                    !native->quickLook()->isSettled()))
            return false;
    }
    for (const ClipboardTextPreview *text : root->findChildren<ClipboardTextPreview *>()) {
        // An empty document is taken for one not filled yet, so a sample with no text would never
        // count as settled.
        if (text->isVisible() && text->textView()->document()->isEmpty())
            return false;
    }
    return true;
}

bool waitForAnimations(QWidget *widget, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (finiteAnimationRuns(widget->window()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Looks at the animations rather than the deadline: one that ended in the last round still
    // counts as ended.
    if (!finiteAnimationRuns(widget->window()))
        return true;
    std::fprintf(stderr, "an animation in %s did not end in time\n", widget->metaObject()->className());
    return false;
}

QPixmap grabSettled(QWidget *widget, int timeoutMs)
{
    // The result is not used: after a timeout the picture is taken all the same, with the message
    // on the standard error.
    waitForAnimations(widget, timeoutMs);
    return grabNow(widget);
}

bool saved(QWidget *widget, const QString &path)
{
    checkLegibility(widget, path);
    // The picture format follows from the suffix of `path`.
    const bool ok = grabSettled(widget).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace lumetra::screenshots
