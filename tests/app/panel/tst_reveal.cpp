// Reveal: the fit in DejaVu Sans (sizes, centring, wrapping at the smallest size, scrolling, the
// long-text limit, a megabyte laid out only to the limit), the panel's enlargement to the natural
// height and its centring, the view (displayed text, hint fallbacks, line breaking, returning to the
// top, concealed copies), the panel's keys and the ways Reveal ends.
#include "app/panel/ClipboardRevealPanelController.h"
#include "app/panel/ClipboardRevealView.h"
#include "app/panel/RevealPanel.h"
#include "app/ui/ClipboardTextView.h"
#include "app/ui/PanelStyle.h"
#include "platform/text/TypeIdentifiers.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

using namespace lumetra;

namespace {

// Upper bound in milliseconds for waits on the window system or the event loop. The waits return
// as soon as their condition holds, so a high value costs time only when a test fails.
constexpr int revealTimeout = 10000;

QString lines(int count, const QString &line = QStringLiteral("line"))
{
    QStringList all;
    for (int i = 1; i <= count; ++i)
        all.append(QStringLiteral("%1 %2").arg(line).arg(i));
    return all.join(QLatin1Char('\n'));
}

// Measures with the layout's own body font rather than the application font, so the result is
// comparable with what fit() chose. It does not cover monospaced text.
qreal advance(const QString &text, qreal size)
{
    return QFontMetricsF(ClipboardRevealLayout::font(size, false)).horizontalAdvance(text);
}

// What a controller reported.
struct Reports {
    // One entry for each end reported, in order: true when the person closed Reveal, false when it
    // ended by itself, as when its display vanished or another window took over.
    QList<bool> dismissals;
    int copies = 0;
};

// Builds a controller for display "DP-1" whose callbacks write into `reports`. They hold it by
// reference, so `reports` has to be declared before the controller and outlive it. The callbacks
// only record; the controller stays alive after a dismissal, which lets a test provoke several in
// a row.
std::unique_ptr<ClipboardRevealPanelController> reveal(const QString &text, const QRect &frame, Reports &reports,
                                                       bool concealed = false)
{
    return std::make_unique<ClipboardRevealPanelController>(
        text, ClipboardRevealDisplay{QStringLiteral("DP-1"), frame}, false, concealed, [&reports] { ++reports.copies; },
        [&reports](bool closed) { reports.dismissals.append(closed); },
        [](QWidget *window) {
            // Activation matters as well as showing: the keyboard and activation tests wait for
            // this window to become active.
            window->show();
            window->activateWindow();
        });
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the slot of the same name, which then runs once for each row.
class TestReveal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The sizes and widths below depend on the font, so it is fixed before any layout is made.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        // QFontInfo tells which font was really resolved, not the one asked for. On a machine
        // without DejaVu Sans this fails here, and Qt Test then skips the remaining tests instead
        // of letting them fail on odd measurements.
        QCOMPARE(QFontInfo(ClipboardRevealLayout::font(40, false)).family(), QStringLiteral("DejaVu Sans"));
    }

    void aShortWordAtTheLargestSize_data()
    {
        QTest::addColumn<bool>("monospaced");
        QTest::newRow("body font") << false;
        QTest::newRow("monospaced") << true;
    }

    void aShortWordAtTheLargestSize()
    {
        QFETCH(bool, monospaced);
        // Two letters leave ample room in 1000 × 600, so the upper end of the size range decides,
        // not the area.
        const ClipboardRevealLayout layout = ClipboardRevealLayout::fit(QStringLiteral("Hi"), monospaced, 1000, 600);
        QCOMPARE(layout.fontSize, 96.0);
        QCOMPARE(layout.monospaced, monospaced);
        QVERIFY(!layout.scrolls);
        // Even a single line is not centred when it is monospaced.
        QCOMPARE(layout.centered, !monospaced);
        const qreal used = QFontMetricsF(ClipboardRevealLayout::font(96, monospaced)).horizontalAdvance("Hi");
        // The width is rounded up, gains 2 px and is never below 32: an advance of 100.3 gives 101
        // + 2 = 103, while one of 12.5 gives 15 and is raised to 32.
        QCOMPARE(layout.textSize.width(), std::max(std::ceil(used) + 2, 32.0));
        QVERIFY(layout.textSize.height() >= 116);
        QCOMPARE(layout.naturalHeight, std::optional(layout.textSize.height()));

        // A narrow word still gets 32 px.
        if (!monospaced)
            QCOMPARE(ClipboardRevealLayout::fit(QStringLiteral("i"), false, 1000, 600).textSize.width(), 32.0);
    }

    void theLargestSizeWithoutWrapping()
    {
        const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog, twice");
        const qreal width = 900;
        const ClipboardRevealLayout layout = ClipboardRevealLayout::fit(text, false, width, 600);
        // Strictly between the two ends of the range, so the text itself determined the size. At
        // 96 the check one size up would say nothing about the fit.
        QVERIFY(layout.fontSize > 28 && layout.fontSize < 96);
        // One line at the chosen size; at the next size up it no longer fits the width.
        QVERIFY(advance(text, layout.fontSize) <= width);
        QVERIFY(advance(text, layout.fontSize + 1) > width);
        QVERIFY(!layout.scrolls);
        QVERIFY(layout.centered);
        // The 2 px extra may not push the text past the width offered: an advance of 899.5 would
        // give 902 and is held at 900.
        QCOMPARE(layout.textSize.width(), std::min(std::ceil(advance(text, layout.fontSize)) + 2, width));
    }

    void theHeightLimitsTheSize()
    {
        // Ten short lines in 500 px: the size is bound by the height, not the width.
        const ClipboardRevealLayout layout = ClipboardRevealLayout::fit(lines(10), false, 1000, 500);
        QVERIFY(layout.fontSize > 28 && layout.fontSize < 96);
        QVERIFY(layout.textSize.height() <= 500);
        // Offering one pixel less than the text now takes must force a smaller size. If the width
        // were the limit, the size would stay the same.
        QVERIFY(ClipboardRevealLayout::fit(lines(10), false, 1000, layout.textSize.height() - 1).fontSize <
                layout.fontSize);
        // Ten lines are past the three that are still centred.
        QVERIFY(!layout.centered);
    }

    void centring_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("monospaced");
        QTest::addColumn<bool>("centered");
        // This row and the next mark the border: three lines are centred, four are not.
        QTest::newRow("three lines") << lines(3) << false << true;
        QTest::newRow("four lines") << lines(4) << false << false;
        QTest::newRow("three monospaced lines") << lines(3) << true << false;
        // Were \r and \n counted separately, this text would have five lines and lose its
        // centring.
        QTest::newRow("Windows line ends count once") << QStringLiteral("a\r\nb\r\nc") << false << true;
    }

    void centring()
    {
        QFETCH(QString, text);
        QFETCH(bool, monospaced);
        QFETCH(bool, centered);
        QCOMPARE(ClipboardRevealLayout::fit(text, monospaced, 1000, 700).centered, centered);
    }

    void wrappingAtTheSmallestSize()
    {
        // 60 words without a trailing space, far too long for one line of 400 px even at 28 px, so
        // wrapping is the only way left to fit.
        const QString text = QStringLiteral("word ").repeated(60).trimmed();
        const ClipboardRevealLayout layout = ClipboardRevealLayout::fit(text, false, 400, 700);
        QCOMPARE(layout.fontSize, 28.0);
        QVERIFY(!layout.scrolls);
        QCOMPARE(layout.textSize.width(), 400.0);
        // 28 × 1.2 × 3 is 100.8 px, about three lines. It is a loose lower bound that shows the
        // text wrapped, without fixing the number of lines.
        QVERIFY(layout.textSize.height() > 28 * 1.2 * 3);
        QCOMPARE(layout.naturalHeight, std::optional(layout.textSize.height()));
    }

    void scrollingWhenTooHigh_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("natural");
        // "line NNNN" + a line break: ten code units per line.
        const auto units = [](int length) {
            // The number is padded to four digits and kept below 1000, so each line stays ten
            // units long even in the megabyte text, where a plain counter would need more digits.
            // The final cut makes the length exact: 4096 units are 409 whole lines and the first
            // six units of the next.
            QString text;
            for (int i = 0; text.size() < length; ++i)
                text += QStringLiteral("line %1\n").arg(i % 1000, 4, 10, QLatin1Char('0'));
            return text.left(length);
        };
        // The second column tells whether the natural height is known. These 40 lines come to 310
        // code units, well within the limit, so they are measured whole although they scroll.
        QTest::newRow("a few dozen lines") << lines(40) << true;
        QTest::newRow("4096 code units are laid out whole") << units(4096) << true;
        QTest::newRow("4097 code units stop at the limit") << units(4097) << false;
        QTest::newRow("a megabyte stops at the limit") << units(1 << 20) << false;
    }

    void scrollingWhenTooHigh()
    {
        QFETCH(QString, text);
        QFETCH(bool, natural);
        const ClipboardRevealLayout layout = ClipboardRevealLayout::fit(text, false, 800, 300);
        QCOMPARE(layout.fontSize, 28.0);
        QVERIFY(layout.scrolls);
        QVERIFY(!layout.centered);
        // A scrolling text takes the whole height offered, whatever its natural height.
        QCOMPARE(layout.textSize.height(), 300.0);
        // Past the limit only part of the text was laid out, so there is no natural height to
        // report and the optional stays empty.
        QCOMPARE(layout.naturalHeight.has_value(), natural);
        if (natural)
            QVERIFY(*layout.naturalHeight > 300);
    }

    void thePanelGrowsToTheNaturalHeightBeforeItScrolls()
    {
        Reports reports;
        // Comfortable height 720; the display's 1352 less the chrome lets 30 lines stand unscrolled.
        const QRect display(0, 0, 1600, 1400);
        // The layout is there as soon as the controller is built; present() is not needed to read
        // it.
        const auto grown = reveal(lines(30), display, reports);
        const ClipboardRevealLayout layout = *grown->view()->revealLayout();
        QCOMPARE(layout.fontSize, 28.0);
        QVERIFY(!layout.scrolls);
        // At 28 px, 30 lines need at least 840 px, more than the comfortable 720. Without the
        // enlargement this text would scroll.
        QVERIFY(layout.textSize.height() > 720);
        QCOMPARE(layout.naturalHeight, std::optional(layout.textSize.height()));
        // Centred on the display.
        const QRect frame = grown->window()->geometry();
        // Centres are whole pixels, so an odd difference between the panel's size and the
        // display's can shift them by one.
        QVERIFY(std::abs(frame.center().x() - display.center().x()) <= 1);
        QVERIFY(std::abs(frame.center().y() - display.center().y()) <= 1);
        QVERIFY(frame.height() <= 1400 - 48);

        // Higher than the display: it scrolls at the comfortable height.
        const auto scrolling = reveal(lines(60), display, reports);
        // 60 lines need at least 1680 px, more than the 1352 the display allows, so growing would
        // not avoid scrolling and the panel keeps its usual height.
        const ClipboardRevealLayout scrolled = *scrolling->view()->revealLayout();
        QVERIFY(scrolled.scrolls);
        // The 720 px are for the whole panel; its chrome takes a part, and the text area gets
        // less.
        QVERIFY(scrolled.textSize.height() < 720);
        QVERIFY(scrolling->window()->height() <= 720);
        QVERIFY(reports.dismissals.isEmpty());
    }

    void theDisplayedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("white space only") << QStringLiteral(" \n\t \n") << QStringLiteral("No text to reveal");
        QTest::newRow("empty") << QString() << QStringLiteral("No text to reveal");
        // Only the outer ends are trimmed: the indent of "first" and the spaces after "second" go,
        // while the blank line between them and the indent of "second" stay.
        QTest::newRow("blank lines at both ends")
            << QStringLiteral("\n\n  first\n\n  second  \n\n") << QStringLiteral("first\n\n  second");
    }

    void theDisplayedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ClipboardRevealView::displayText(text), shown);
    }

    void theHintFallsBack()
    {
        const QFont font = panel::styleFont(panel::TextStyle::caption);
        const QFontMetricsF metrics(font);
        const QString full = QStringLiteral("Return to copy · Esc to close");
        const QString shorter = QStringLiteral("\u21A9\uFE0E Copy · \u238B Close");
        const QString symbols = QStringLiteral("\u21A9\uFE0E  \u238B");
        QCOMPARE(ClipboardRevealView::hintText(metrics.horizontalAdvance(full), font), full);
        // The comparison is inclusive: a width equal to the text's keeps it, one pixel less moves
        // on to the next shorter form.
        QCOMPARE(ClipboardRevealView::hintText(metrics.horizontalAdvance(full) - 1, font), shorter);
        QCOMPARE(ClipboardRevealView::hintText(metrics.horizontalAdvance(shorter) - 1, font), symbols);
        // The symbols are the last resort and are returned even where they do not fit, so the hint
        // is never empty.
        QCOMPARE(ClipboardRevealView::hintText(1, font), symbols);
    }

    void theViewFollowsItsLayout()
    {
        // Declared before the view, because the connected lambda refers to it for as long as the
        // view lives.
        int closes = 0;
        ClipboardRevealView view(lines(40), false);
        QObject::connect(&view, &ClipboardRevealView::closeRequested, &view, [&closes] { ++closes; });
        // Without a layout: an empty area 256 px wide, inside the padding.
        QCOMPARE(view.textView()->size(), QSize(256, 0));
        QCOMPARE(view.sizeHint().width(), 256 + 64);
        QCOMPARE(view.hint()->text(), QStringLiteral("Return to copy · Esc to close"));
        QVERIFY(panel::pixelSize(view.hint()->font()) >= panel::kLeastReadablePixels);
        QCOMPARE(view.textView()->accessibleName(), QStringLiteral("Revealed text"));
        QCOMPARE(view.closeButton()->toolTip(), QStringLiteral("Close Reveal (Esc)"));

        ClipboardRevealLayout scrolling = ClipboardRevealLayout::fit(lines(40), false, 600, 300);
        view.setRevealLayout(scrolling);
        view.show();
        QCOMPARE(view.textView()->size(), scrolling.textSize.toSize());
        QCOMPARE(view.textView()->toPlainText(), lines(40));
        QCOMPARE(view.textView()->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(view.textView()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // Read only: no caret, and the text stays clear of the close button.
        QCOMPARE(view.textView()->cursorWidth(), 0);
        QVERIFY(!view.textView()->geometry().intersects(view.closeButton()->geometry()));
        // The scroll bar may get its range only after events have run. Without a range the next
        // step could not leave the top, and the later check for the return to 0 would prove
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(view.textView()->verticalScrollBar()->maximum() > 0, revealTimeout);
        view.textView()->verticalScrollBar()->setValue(view.textView()->verticalScrollBar()->maximum());

        // A layout that no longer scrolls brings the text back to its top; above 28 px lines clip.
        ClipboardRevealLayout large = scrolling;
        // Edited by hand instead of fitted, so the size, scrolling and alignment change while the
        // text area keeps its dimensions.
        large.fontSize = 40;
        large.scrolls = false;
        large.centered = true;
        view.setRevealLayout(large);
        QCOMPARE(view.textView()->verticalScrollBar()->value(), 0);
        QCOMPARE(view.textView()->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(view.textView()->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
        QCOMPARE(QFontInfo(view.textView()->font()).pixelSize(), 40);

        QTest::mouseClick(view.closeButton(), Qt::LeftButton);
        QTest::keyClick(&view, Qt::Key_Escape);
        // One request from the button and one from Escape; the view only asks and does not close
        // itself.
        QCOMPARE(closes, 2);
    }

    void copiesFromAConcealedReveal_data()
    {
        QTest::addColumn<bool>("concealed");
        QTest::newRow("concealed") << true;
        QTest::newRow("not concealed") << false;
    }

    void copiesFromAConcealedReveal()
    {
        QFETCH(bool, concealed);
        ClipboardRevealView view(QStringLiteral("secret words"), concealed);
        view.setRevealLayout(ClipboardRevealLayout::fit(view.displayText(), false, 800, 400));
        view.textView()->selectAll();
        view.textView()->copy();
        // The clipboard owns this object, so it must not be deleted here, and it is read before
        // anything else is copied.
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->text(), QStringLiteral("secret words"));
        // The marks come on top of the text, which is the same in both rows. An ordinary Reveal
        // must not carry them.
        QCOMPARE(copied->hasFormat(kConcealedType), concealed);
        QCOMPARE(copied->hasFormat(kTransientType), concealed);
    }

    void theKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("closes");
        QTest::newRow("Return copies") << int(Qt::Key_Return) << 0 << false << true << 1 << 0;
        // Enter on the keypad arrives with KeypadModifier set, which must not count as a held
        // modifier as Shift or Ctrl does.
        QTest::newRow("keypad Enter copies")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true << 1 << 0;
        // The repeat is consumed though it copies nothing, so holding the key neither copies again
        // nor passes Return on to the text.
        QTest::newRow("a held Return copies once") << int(Qt::Key_Return) << 0 << true << true << 0 << 0;
        // The four modifiers take opposite effect on the two keys: any of them stops Return from
        // copying and leaves the event unconsumed, while Escape closes regardless.
        for (const auto &[name, modifier] :
             {std::pair("Shift", Qt::ShiftModifier), std::pair("Ctrl", Qt::ControlModifier),
              std::pair("Alt", Qt::AltModifier), std::pair("Meta", Qt::MetaModifier)}) {
            QTest::addRow("%s+Return does not copy", name)
                << int(Qt::Key_Return) << int(modifier) << false << false << 0 << 0;
            QTest::addRow("%s+Escape closes", name) << int(Qt::Key_Escape) << int(modifier) << false << true << 0 << 1;
        }
        QTest::newRow("Escape closes") << int(Qt::Key_Escape) << 0 << false << true << 0 << 1;
        QTest::newRow("a held Escape closes") << int(Qt::Key_Escape) << 0 << true << true << 0 << 1;
        QTest::newRow("another key goes on") << int(Qt::Key_A) << 0 << false << false << 0 << 0;
    }

    void theKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, consumed);
        QFETCH(int, copies);
        QFETCH(int, closes);
        RevealPanel panel(new QWidget);
        int copied = 0;
        int closed = 0;
        QObject::connect(&panel, &RevealPanel::copyRequested, &panel, [&copied] { ++copied; });
        QObject::connect(&panel, &RevealPanel::closeRequested, &panel, [&closed] { ++closed; });
        // Built by hand because QTest::keyClick cannot mark a press as a repeat. sendEvent
        // delivers it synchronously, so the event can live on the stack and its accepted flag can
        // be read straight afterwards.
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
        QCoreApplication::sendEvent(&panel, &event);
        QCOMPARE(event.isAccepted(), consumed);
        QCOMPARE(copied, copies);
        QCOMPARE(closed, closes);
    }

    void keysReachThePanelBeforeTheText()
    {
        Reports reports;
        const auto controller = reveal(QStringLiteral("Hello"), QRect(0, 0, 1280, 800), reports);
        controller->present();
        QVERIFY(QTest::qWaitForWindowActive(controller->window(), revealTimeout));
        // With the focus in the text view, the keys below would be its own unless the panel gets
        // them first.
        controller->view()->textView()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(controller->view()->textView()->hasFocus(), revealTimeout);
        // Sent to the native window, not to a widget, so the key takes the normal route through
        // Qt's focus handling.
        QTest::keyClick(controller->window()->windowHandle(), Qt::Key_Return);
        QCOMPARE(reports.copies, 1);
        QTest::keyClick(controller->window()->windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
        QCOMPARE(reports.dismissals, QList<bool>{true});
        QTest::mouseClick(controller->view()->closeButton(), Qt::LeftButton);
        // The button reports as a closing by the person, just as Escape did. The second entry is
        // there because the test left the controller alive.
        QCOMPARE(reports.dismissals, (QList<bool>{true, true}));
    }

    void followingTheDisplay()
    {
        Reports reports;
        const auto controller = reveal(QStringLiteral("Hello"), QRect(0, 0, 1280, 800), reports);
        QCOMPARE(controller->displayID(), std::optional(QStringLiteral("DP-1")));
        const QSize size = controller->window()->size();
        QCOMPARE(controller->window()->geometry().center(), QRect(0, 0, 1280, 800).center());

        // The display changed: fitted and centred again.
        QList<ClipboardRevealDisplay> displays = {{QStringLiteral("HDMI-1"), QRect(0, 0, 800, 600)},
                                                  {QStringLiteral("DP-1"), QRect(1280, 0, 1920, 1080)}};
        // The lambda reads `displays` by reference, so the removal further down reaches the
        // controller without setting the source again. "HDMI-1" stands first in the list, which
        // shows that the display is matched by name and not by position.
        controller->setDisplays([&displays] { return displays; });
        controller->refreshDisplay();
        QCOMPARE(controller->displayFrame(), QRect(1280, 0, 1920, 1080));
        QVERIFY(std::abs(controller->window()->geometry().center().x() - QRect(1280, 0, 1920, 1080).center().x()) <= 1);
        // A short word gets the same panel on both displays; only its position changes.
        QCOMPARE(controller->window()->size(), size);
        QVERIFY(reports.dismissals.isEmpty());

        // Its display is gone: Reveal ends, not by the person.
        displays.removeLast();
        // Only "HDMI-1" is left. Reveal does not move to another display but ends.
        controller->refreshDisplay();
        QCOMPARE(reports.dismissals, QList<bool>{false});
    }

    void aDisplayWithoutANameMatchesOnlyNone()
    {
        Reports reports;
        auto controller = std::make_unique<ClipboardRevealPanelController>(
            QStringLiteral("Hello"), ClipboardRevealDisplay{std::nullopt, QRect(0, 0, 1280, 800)}, false, false, [] {},
            [&reports](bool closed) { reports.dismissals.append(closed); }, [](QWidget *) {});
        // The only display has a name and the controller's has none, so nothing matches and Reveal
        // ends.
        controller->setDisplays([] { return QList<ClipboardRevealDisplay>{{QStringLiteral("DP-1"), QRect()}}; });
        controller->refreshDisplay();
        QCOMPARE(reports.dismissals, QList<bool>{false});
        controller->setDisplays([] { return QList<ClipboardRevealDisplay>{{std::nullopt, QRect(0, 0, 640, 480)}}; });
        controller->refreshDisplay();
        // Still the one earlier report: two displays without a name match, so this refresh takes
        // over the new frame instead of ending Reveal again.
        QCOMPARE(reports.dismissals, QList<bool>{false});
        QCOMPARE(controller->displayFrame(), QRect(0, 0, 640, 480));
    }

    void losingActivationEndsReveal()
    {
        Reports reports;
        auto controller = reveal(QStringLiteral("Hello"), QRect(0, 0, 1280, 800), reports);
        controller->present();
        // Reveal must really be active before the other window opens, or there would be no
        // activation to lose.
        QVERIFY(QTest::qWaitForWindowActive(controller->window(), revealTimeout));
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(reports.dismissals, QList<bool>{false}, revealTimeout);

        // Dropping a Reveal takes its window down without a report.
        controller->present();
        // The same controller can be presented again after it reported an end.
        QVERIFY(QTest::qWaitForWindowActive(controller->window(), revealTimeout));
        controller.reset();
        // Which window becomes active next is up to the platform, so either the other window or
        // none at all is accepted, as long as Reveal's is gone.
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow() || !QApplication::activeWindow(), revealTimeout);
        QCOMPARE(reports.dismissals, QList<bool>{false});
    }
};

// Creates the QApplication that widgets, fonts and the clipboard need, then runs the slots. The
// .moc file is included because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestReveal)
#include "tst_reveal.moc"
