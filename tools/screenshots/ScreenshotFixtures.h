#pragma once
// What the screenshot sets share: the sample applications and their drawn icons, in-memory
// histories in a folder of their own, a clock that keeps entries in the order they were added, and
// showing and grabbing a widget.
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardItem.h"
#include "platform/support/Clock.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QUuid>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class QPainter;
class QTemporaryDir;
class QWidget;

namespace lumetra::screenshots {

// The applications the seeded clips name, with the colour of their drawn icon.
const QHash<QString, std::pair<QString, QColor>> &sampleApps();
// A sample application's icon: a rounded square in its colour with its initial; none for others.
std::optional<QImage> drawnIcon(const QString &bundleID);

// An item of one representation.
ClipboardItem itemOf(const QString &type, const QByteArray &bytes);
// `image` in `format` ("PNG" unless said otherwise).
QByteArray encoded(const QImage &image, const char *format = "PNG");

// A PDF document of `pages` A4 pages at 72 dpi, each drawn by `drawPage` with the page's index.
QByteArray drawnPdf(int pages, const std::function<void(QPainter &painter, int page)> &drawPage);

// The options of a history whose store, temporary files and settings live in `folder`, with an
// in-memory key.
ClipboardHistory::Options historyOptions(const QTemporaryDir &folder);

// The id of the `number`th sample entry: the same in every run, so that entries the history orders
// by id come in the same order each time.
QUuid sampleID(int number);

// Wall-clock dates a minute apart at every reading, so that the entries keep the order they were
// added in; everything else is the system clock's.
class SteppingClock final : public Clock {
public:
    QDateTime currentDateTime() const override;
    time_point now() const override;
    bool sleepUntil(time_point deadline, const std::stop_token &stop) const override;
    std::unique_ptr<OneShotTimer> makeOneShotTimer() const override;

private:
    mutable std::atomic<int> m_readings{0};
};

// A wall clock that always reads the same date, so that times the pictures show (the end of a pause)
// are the same in every run; timers and sleeps are the system clock's.
class StillClock final : public Clock {
public:
    QDateTime currentDateTime() const override;
    time_point now() const override;
    bool sleepUntil(time_point deadline, const std::stop_token &stop) const override;
    std::unique_ptr<OneShotTimer> makeOneShotTimer() const override;
};

// Shows `widget` and processes events (waiting `pollMs` at a time) until its window is exposed and
// `ready` holds, `timeoutMs` at most, then `settleRounds` more rounds; whether `ready` holds.
bool shownUntil(QWidget *widget, const std::function<bool()> &ready, int timeoutMs = 10000, int pollMs = 50,
                int settleRounds = 5);
// Grabs `widget` into the PNG file `path` and says so on the standard output; its texts are
// measured as checkLegibility does. The picture is grabSettled's.
bool saved(QWidget *widget, const QString &path);

// Whether the detail previews shown in `root` have their content: texts laid out, files shown at
// their size, the footer's facts worked out.
bool previewsSettled(const QWidget *root);

// Turns the event loop until the finite animations in the window of `widget` (a fading clear
// button) have ended, `timeoutMs` at most; whether they did.
bool waitForAnimations(QWidget *widget, int timeoutMs = 5000);
// A picture of `widget` that is the same in every run: taken once waitForAnimations returned, with
// the busy indicators the style animates drawn at their first frame.
QPixmap grabSettled(QWidget *widget, int timeoutMs = 5000);
// The same without turning the event loop, for pictures of a state that must not change first:
// the busy indicators are drawn at their first frame, running animations as they stand.
QPixmap grabNow(QWidget *widget);

// Measures the contrast of every text `widget` draws against its background and keeps each active
// text below 4.5:1, named with the picture `path` it belongs to; keeps as well each of its texts
// that names another system's interface ("Accessibility", "Grant", "⌘", "macOS", "System Settings").
void checkLegibility(QWidget *widget, const QString &path);
// Writes the texts kept so far into "legibility.txt" in `folder` (one line each; an empty file
// when every text is legible) and prints them; how many there are.
int writeLegibilityReport(const QString &folder);

} // namespace lumetra::screenshots
