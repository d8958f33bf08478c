// The panel's placement: what is read from the stored JSON (and what is refused, without removing
// it), the round trip, the frame a placement gives on a screen, unit positions, applying a preset
// and the two restore questions; the "Clipboard Window" menu over it.
#include "app/panel/ClipboardPanelLayout.h"
#include "app/panel/ClipboardWindowMenu.h"
#include "platform/settings/UserDefaults.h"
#include "support/StandardMetatypes.h"

#include <QActionGroup>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace lumetra;

namespace {

using Placement = ClipboardPanelLayout::Placement;
using Geometry = ClipboardPanelLayout::ScreenGeometry;

// Leaving out the position gives a placement that follows the screen's default position, which is
// not the same as storing (0.5, 0.5): a placement without one stays without one when a preset is
// applied.
Placement placed(QSizeF size, std::optional<QPointF> position = std::nullopt)
{
    return {size, position};
}

} // namespace

// Each test, and each row of a table, builds its layout over a store of its own, so no row sees
// what another one saved. Where saving matters, a second layout is built over the same store: it
// can only know what the first one wrote, so comparing its placement proves the value went through
// the stored JSON and not just through memory.
class TestPanelLayout : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // Numbers the store files. It is raised before use and not reset between rows, so the names
    // run defaults-1.json, defaults-2.json and so on, without a repeat.
    int m_files = 0;

    // Gives a store over a file name not used before in this run, inside the temporary folder that
    // is removed with the test object. The caller owns the store and must keep it alive as long as
    // the layouts built over it.
    std::unique_ptr<UserDefaults> freshDefaults()
    {
        return std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults-%1.json").arg(++m_files)));
    }

private Q_SLOTS:
    // An empty "stored" means that the key is not written at all. A refused value gives the
    // standard size with no position, the same as nothing stored, so the rows differ in how much
    // is refused: the position alone or the whole value.
    void theStoredPlacement_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<std::optional<QPointF>>("position");
        // The size of a default placement, expected wherever the stored value is refused as a
        // whole.
        const QSizeF standard(860, 560);
        const std::optional<QPointF> none;
        QTest::newRow("nothing stored") << QByteArray() << standard << none;
        QTest::newRow("size and position") << QByteArray("{\"size\":[900,600],\"position\":[0.25,0.75]}")
                                           << QSizeF(900, 600) << std::optional(QPointF(0.25, 0.75));
        // Both ends of the range 0 to 1 are valid positions, sizes may have fractions, and an
        // unknown key does not make the value invalid.
        QTest::newRow("keys in another order, another key")
            << QByteArray("{\"other\":1,\"position\":[0,1],\"size\":[900.5,600]}") << QSizeF(900.5, 600)
            << std::optional(QPointF(0, 1));
        // A null position counts as a missing one, so the size beside it is still used.
        QTest::newRow("null position") << QByteArray("{\"size\":[1040,700],\"position\":null}") << QSizeF(1040, 700)
                                       << none;
        // The limits themselves are accepted. The next two rows go one below in a single
        // direction, 799 wide and 479 high, and either one is enough to refuse the whole value.
        QTest::newRow("smallest size") << QByteArray("{\"size\":[800,480]}") << QSizeF(800, 480) << none;
        QTest::newRow("too narrow") << QByteArray("{\"size\":[799,600]}") << standard << none;
        QTest::newRow("too low") << QByteArray("{\"size\":[900,479]}") << standard << none;
        // 1e300 is still a finite double, so the pair can be read and is merely outside 0 to 1.
        // Only the position is lost then.
        QTest::newRow("a position off every screen is dropped, the size kept")
            << QByteArray("{\"size\":[900,600],\"position\":[1e300,-1e300]}") << QSizeF(900, 600) << none;
        QTest::newRow("a position just beyond an edge is dropped")
            << QByteArray("{\"size\":[900,600],\"position\":[0.5,1.0001]}") << QSizeF(900, 600) << none;
        // 1e400 is beyond the range of a double. Unlike the finite 1e300 above, it costs the whole
        // value, size included.
        QTest::newRow("an infinite position drops the size too")
            << QByteArray("{\"size\":[900,600],\"position\":[1e400,0.5]}") << standard << none;
        // A position that is present but has the wrong shape refuses everything, while one that is
        // missing or null does not.
        QTest::newRow("a position that is no pair")
            << QByteArray("{\"size\":[900,600],\"position\":[0.5]}") << standard << none;
        // Texts are not converted to numbers, even when they read as valid ones.
        QTest::newRow("a size of texts") << QByteArray("{\"size\":[\"900\",\"600\"]}") << standard << none;
        QTest::newRow("no size") << QByteArray("{\"position\":[0.5,0.5]}") << standard << none;
        QTest::newRow("not JSON") << QByteArray("size 900x600") << standard << none;
        QTest::newRow("a JSON array") << QByteArray("[900,600]") << standard << none;
    }

    // Builds the layout only after the value is in the store, because the constructor is what
    // reads it. The store is then looked at again, to show that reading left it untouched.
    void theStoredPlacement()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QSizeF, size);
        QFETCH(std::optional<QPointF>, position);
        const auto defaults = freshDefaults();
        if (!stored.isEmpty())
            defaults->setData(ClipboardPanelLayout::placementKey(), stored);
        const ClipboardPanelLayout layout(*defaults);
        QCOMPARE(layout.placement(), placed(size, position));
        // The screen geometry is not part of what is stored: it stays empty until
        // setScreenGeometry is called.
        QVERIFY(!layout.screenGeometry());
        // Loading writes nothing back, and a refused value stays stored.
        if (stored.isEmpty())
            QVERIFY(!defaults->contains(ClipboardPanelLayout::placementKey()));
        else
            QCOMPARE(defaults->dataValue(ClipboardPanelLayout::placementKey()), std::optional(stored));
    }

    // The text would be a valid placement if it were stored as data. Stored as a string under the
    // same key it is passed over, and the layout starts with the default placement.
    void aPlacementOfAnotherTypeIsNotRead()
    {
        const auto defaults = freshDefaults();
        defaults->setString(ClipboardPanelLayout::placementKey(), QStringLiteral("{\"size\":[900,600]}"));
        QCOMPARE(ClipboardPanelLayout(*defaults).placement(), Placement());
    }

    void thePlacementRoundTrips_data()
    {
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("with a position") << placed({900, 600}, QPointF(0.25, 0.75))
                                         << QByteArray("{\"position\":[0.25,0.75],\"size\":[900,600]}");
        QTest::newRow("without") << placed({1040, 700}) << QByteArray("{\"size\":[1040,700]}");
        QTest::newRow("fractions") << placed({800.5, 480.25}, QPointF(0.125, 1))
                                   << QByteArray("{\"position\":[0.125,1],\"size\":[800.5,480.25]}");
    }

    // Saves through one layout, checks the signal and the stored bytes, then reads back through a
    // second layout over the same store.
    void thePlacementRoundTrips()
    {
        QFETCH(Placement, placement);
        QFETCH(QByteArray, json);
        const auto defaults = freshDefaults();
        ClipboardPanelLayout layout(*defaults);
        QSignalSpy changes(&layout, &ClipboardPanelLayout::placementChanged);
        layout.setPlacement(placement);
        QCOMPARE(changes.count(), 1);
        const std::optional<QByteArray> stored = defaults->dataValue(ClipboardPanelLayout::placementKey());
        QVERIFY(stored);
        // Compares parsed documents and not bytes, so the order of the keys and the way a number
        // is written may change without failing the test.
        QCOMPARE(QJsonDocument::fromJson(*stored), QJsonDocument::fromJson(json));
        QCOMPARE(ClipboardPanelLayout(*defaults).placement(), placement);
    }

    // JSON has no way to write infinity. Setting such a placement must leave the last good bytes
    // in the store, so a valid placement is saved first to have something to compare with.
    void aPlacementJsonCannotHoldIsNotSaved()
    {
        const auto defaults = freshDefaults();
        ClipboardPanelLayout layout(*defaults);
        layout.setPlacement(placed({900, 600}));
        const std::optional<QByteArray> before = defaults->dataValue(ClipboardPanelLayout::placementKey());
        layout.setPlacement(placed({900, 600}, QPointF(qInf(), 0)));
        QCOMPARE(defaults->dataValue(ClipboardPanelLayout::placementKey()), before);
    }

    // A position is a share of the free room, the screen's size less the window's, counted from
    // the left and from the bottom, while frames count y downwards. For the default size on 1280 x
    // 800 the room is 420 x 240, so (0.5, 0.5) gives the origin (210, 120), and a height of one
    // third gives y = 240 * (1 - 1/3) = 160.
    void theFrameOnAScreen_data()
    {
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QPointF>("defaultPosition");
        QTest::addColumn<QRectF>("frame");
        const QRectF screen(0, 0, 1280, 800);
        const QPointF centre(0.5, 0.5);
        QTest::newRow("default, centred") << Placement() << screen << centre << QRectF(210, 120, 860, 560);
        QTest::newRow("default position a third up")
            << Placement() << screen << QPointF(0.5, 1.0 / 3) << QRectF(210, 160, 860, 560);
        QTest::newRow("(0, 0) is the bottom-left corner")
            << placed({900, 600}, QPointF(0, 0)) << screen << centre << QRectF(0, 200, 900, 600);
        QTest::newRow("(1, 1) is the top-right corner")
            << placed({900, 600}, QPointF(1, 1)) << screen << centre << QRectF(380, 0, 900, 600);
        // The screen's own origin is added: x = 1280 + 0, and y = 24 + (1056 - 600) = 480 for a
        // window at the bottom.
        QTest::newRow("on a screen to the right, below a bar")
            << placed({900, 600}, QPointF(0, 0)) << QRectF(1280, 24, 1920, 1056) << centre
            << QRectF(1280, 480, 900, 600);
        // The size is cut to the screen first, which leaves no room on either axis, so the
        // position no longer has any effect.
        QTest::newRow("larger than the screen fills it")
            << placed({1200, 900}, QPointF(0.25, 0.75)) << QRectF(0, 0, 1000, 700) << centre << QRectF(0, 0, 1000, 700);
        // The room is 380 x 200. A share of 3 is held at the right edge, x = 380, and a share of
        // -2 at the bottom edge, y = 200.
        QTest::newRow("beyond the corner stays inside")
            << placed({900, 600}, QPointF(3, -2)) << screen << centre << QRectF(380, 200, 900, 600);
        // Multiplying such a share by the room gives a number far beyond the range of int, so it
        // has to be held inside the screen before the frame is turned into whole pixels.
        QTest::newRow("far away stays inside")
            << placed({900, 600}, QPointF(1e300, -1e300)) << screen << centre << QRectF(380, 200, 900, 600);
        QTest::newRow("far away the other way")
            << placed({900, 600}, QPointF(-1e300, 1e300)) << screen << centre << QRectF(0, 0, 900, 600);
        QTest::newRow("a huge size is the screen's")
            << placed({1e300, 1e300}, QPointF(0.5, 0.5)) << screen << centre << screen;
    }

    // The layout under test keeps the placement as it was set, even with a position outside 0 to 1
    // that loading from the store would drop. That is why frame() has to cope with such values
    // itself.
    void theFrameOnAScreen()
    {
        QFETCH(Placement, placement);
        QFETCH(QRectF, visible);
        QFETCH(QPointF, defaultPosition);
        QFETCH(QRectF, frame);
        const auto defaults = freshDefaults();
        ClipboardPanelLayout layout(*defaults);
        layout.setPlacement(placement);
        const QRectF result = layout.frame(visible, defaultPosition);
        QCOMPARE(result, frame);
        // Whatever was stored, the frame can become a window's integer geometry.
        QVERIFY(visible.contains(result));
        // The expected frames are whole numbers, so rounding to a QRect must change nothing.
        QCOMPARE(QRectF(result.toRect()), frame);
        // The stored size is not reduced.
        QCOMPARE(layout.placement(), placement);
    }

    // The way from a frame to its position. The screen starts at (100, 50) and an 800 x 500 window
    // leaves 200 x 200 free, so a frame at (150, 100) gives x = 50 / 200 = 0.25 and y = 1 - 50 /
    // 200 = 0.75.
    void unitPositions_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QPointF>("unit");
        const QRectF screen(100, 50, 1000, 700);
        QTest::newRow("bottom left") << QRectF(100, 250, 800, 500) << screen << QPointF(0, 0);
        QTest::newRow("top right") << QRectF(300, 50, 800, 500) << screen << QPointF(1, 1);
        QTest::newRow("a quarter from the left, three quarters up")
            << QRectF(150, 100, 800, 500) << screen << QPointF(0.25, 0.75);
        // Without free room there is nothing to divide by, and the axis gives 0.5. The next row
        // does this for the width alone: its height still has 200 free, and y = 1 - 100 / 200
        // happens to be 0.5 too.
        QTest::newRow("as wide and as high as the screen") << QRectF(100, 50, 1000, 700) << screen << QPointF(0.5, 0.5);
        QTest::newRow("wider than the screen") << QRectF(0, 150, 1200, 500) << screen << QPointF(0.5, 0.5);
        // The result is not held within 0 to 1: x = -200 / 200 = -1 and y = 1 - 300 / 200 = -0.5.
        // A caller that stores it has to limit it first.
        QTest::newRow("sticking out") << QRectF(-100, 350, 800, 500) << screen << QPointF(-1, -0.5);
    }

    void unitPositions()
    {
        QFETCH(QRectF, frame);
        QFETCH(QRectF, visible);
        QFETCH(QPointF, unit);
        // The way back is tried only with room on both axes, since every frame on an axis without
        // room gives the same 0.5 and its origin cannot be recovered.
        QCOMPARE(unitPosition(frame, visible), unit);
        // The way back gives the frame again wherever the axis has room.
        if (frame.width() < visible.width() && frame.height() < visible.height())
            QCOMPARE(originFor(unit, frame.size(), visible), frame.topLeft());
    }

    // The new position comes from the window's present frame, whose centre is kept where possible,
    // and not from the position stored before.
    void applyingAPreset_data()
    {
        QTest::addColumn<Placement>("before");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<ClipboardPanelSize>("preset");
        QTest::addColumn<Placement>("after");
        const QRectF screen(0, 0, 1280, 800);
        // A placement without a position stays without one, so the window goes on following the
        // default position at its new size.
        QTest::newRow("at the default position it stays there")
            << Placement() << QRectF(210, 120, 860, 560) << screen << ClipboardPanelSize::large << placed({1040, 700});
        // Centre (400, 300): Large would stand at (-120, -50); kept inside at (0, 0), the top left.
        QTest::newRow("Large keeps the centre as far as the screen allows")
            << placed({860, 560}, QPointF(0.1, 0.9)) << QRectF(-30, 20, 860, 560) << screen << ClipboardPanelSize::large
            << placed({1040, 700}, QPointF(0, 1));
        // The centre is (535, 460), so 800 x 480 starts at (135, 220). The free room is now 480 x
        // 320, which gives x = 135 / 480 and y = 1 - 220 / 320.
        QTest::newRow("Compact keeps the centre")
            << placed({860, 560}, QPointF(0.25, 0.25)) << QRectF(105, 180, 860, 560) << screen
            << ClipboardPanelSize::compact << placed({800, 480}, QPointF(135.0 / 480, 1 - 220.0 / 320));
        // Large does not fit on 900 x 600, but 1040 x 700 is stored all the same and cut only when
        // a frame is asked for. With no room left, both shares become 0.5.
        QTest::newRow("a small screen stores the preset's own size")
            << placed({860, 560}, QPointF(0.5, 0.5)) << QRectF(0, 0, 860, 560) << QRectF(0, 0, 900, 600)
            << ClipboardPanelSize::large << placed({1040, 700}, QPointF(0.5, 0.5));
    }

    void applyingAPreset()
    {
        QFETCH(Placement, before);
        QFETCH(QRectF, frame);
        QFETCH(QRectF, visible);
        QFETCH(ClipboardPanelSize, preset);
        QFETCH(Placement, after);
        const auto defaults = freshDefaults();
        ClipboardPanelLayout layout(*defaults);
        layout.setPlacement(before);
        layout.applySize(preset, frame, visible);
        QCOMPARE(layout.placement(), after);
        // The preset counts as selected even where the screen is too small for it, because the
        // stored size is compared and not the visible one.
        QCOMPARE(layout.selectedSize(), std::optional(preset));
        QCOMPARE(ClipboardPanelLayout(*defaults).placement(), after);
    }

    // The expected preset travels as an int, with -1 for none. The match is exact: one point or
    // half a point off already means that no preset is selected.
    void theSelectedPreset_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("selected");
        QTest::newRow("compact") << QSizeF(800, 480) << int(ClipboardPanelSize::compact);
        QTest::newRow("default") << QSizeF(860, 560) << int(ClipboardPanelSize::standard);
        QTest::newRow("large") << QSizeF(1040, 700) << int(ClipboardPanelSize::large);
        QTest::newRow("resized by hand") << QSizeF(861, 560) << -1;
        QTest::newRow("a fraction off") << QSizeF(860, 560.5) << -1;
    }

    void theSelectedPreset()
    {
        QFETCH(QSizeF, size);
        QFETCH(int, selected);
        const auto defaults = freshDefaults();
        ClipboardPanelLayout layout(*defaults);
        // The position is away from the default on purpose: it has no part in which preset is
        // selected.
        layout.setPlacement(placed(size, QPointF(0.2, 0.2)));
        QCOMPARE(layout.selectedSize(), selected < 0 ? std::nullopt : std::optional(ClipboardPanelSize(selected)));
    }

    // With a screen, both questions compare the frames that result on it, not the stored numbers.
    // Without one, only the stored values can be judged.
    void theRestoreQuestions_data()
    {
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<bool>("hasScreen");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<bool>("position");
        QTest::addColumn<bool>("sizeAndPosition");
        const QRectF screen(0, 0, 1280, 800);
        QTest::newRow("default") << Placement() << true << screen << false << false;
        QTest::newRow("dragged away") << placed({860, 560}, QPointF(0.2, 0.5)) << true << screen << true << true;
        // The free width is 420, so 0.9 / 420 moves the window by 0.9 of a point, which still
        // counts as being at the default. The next row moves it by a full point and no longer
        // does.
        QTest::newRow("within a point of the default origin")
            << placed({860, 560}, QPointF(0.5 + 0.9 / 420, 0.5)) << true << screen << false << false;
        QTest::newRow("a point away") << placed({860, 560}, QPointF(0.5 + 1.0 / 420, 0.5)) << true << screen << true
                                      << true;
        QTest::newRow("Large at the default position") << placed({1040, 700}) << true << screen << false << true;
        // A window of 1280 x 800 fills this screen, so its origin is (0, 0) at any position and
        // there is no position to restore. Its size still differs from the default one.
        QTest::newRow("a position the clamping puts on the default")
            << placed({1280, 800}, QPointF(0.9, 0.1)) << true << QRectF(0, 0, 1280, 800) << false << true;
        // Both 900 x 600 and the default 860 x 560 are cut to 850 x 550 here. The frames are
        // equal, so restoring would change nothing visible and neither question is answered with
        // yes.
        QTest::newRow("larger than a small screen, like the default")
            << placed({900, 600}) << true << QRectF(0, 0, 850, 550) << false << false;
        QTest::newRow("larger than a small screen, placed")
            << placed({900, 600}, QPointF(0, 0)) << true << QRectF(0, 0, 850, 550) << false << false;
        // Without a screen, having a stored position is enough for both answers, even if it is the
        // (0.5, 0.5) used as the default elsewhere in this table.
        QTest::newRow("no screen, a position")
            << placed({860, 560}, QPointF(0.5, 0.5)) << false << QRectF() << true << true;
        QTest::newRow("no screen, no position") << Placement() << false << QRectF() << false << false;
    }

    void theRestoreQuestions()
    {
        QFETCH(Placement, placement);
        QFETCH(bool, hasScreen);
        QFETCH(QRectF, visible);
        QFETCH(bool, position);
        QFETCH(bool, sizeAndPosition);
        const auto defaults = freshDefaults();
        ClipboardPanelLayout layout(*defaults);
        layout.setPlacement(placement);
        // Skipped for the rows without a screen, so that the layout's geometry stays empty and not
        // merely an empty rectangle.
        if (hasScreen)
            layout.setScreenGeometry(Geometry{visible, QPointF(0.5, 0.5)});
        QCOMPARE(layout.canRestorePosition(), position);
        QCOMPARE(layout.canRestoreSizeAndPosition(), sizeAndPosition);
    }

    void theWindowMenuReadsTheLayoutWhenShown()
    {
        const auto defaults = freshDefaults();
        ClipboardPanelLayout layout(*defaults);
        layout.setScreenGeometry(Geometry{QRectF(0, 0, 1280, 800), QPointF(0.5, 0.5)});
        QList<ClipboardPanelAction> asked;
        // The callback only records what is asked and does not change the layout, so the menu's
        // choices have no effect on the states checked here. The first state is checked before any
        // aboutToShow: the menu has to be right from its construction.
        ClipboardWindowMenu menu(&layout, [&asked](const ClipboardPanelAction &action) { asked.append(action); });
        const QList<QAction *> items = menu.actions();
        QCOMPARE(menu.title(), QStringLiteral("Clipboard Window"));
        QStringList titles;
        // A single ampersand in an action's text marks a shortcut letter, so a visible one is
        // written twice. This is undone before comparing.
        for (const QAction *item : items)
            titles.append(item->isSeparator() ? QStringLiteral("-")
                                              : item->text().replace(QLatin1String("&&"), QLatin1String("&")));
        QCOMPARE(titles, (QStringList{QStringLiteral("Compact"), QStringLiteral("Default"), QStringLiteral("Large"),
                                      QStringLiteral("-"), QStringLiteral("Restore Default Position"),
                                      QStringLiteral("Restore Default Size & Position")}));
        // The presets are one exclusive group: radio items.
        const QActionGroup *presets = items.at(0)->actionGroup();
        QVERIFY(presets && presets->isExclusive());
        QCOMPARE(presets->actions(), items.mid(0, 3));
        // Writes the menu as one short text: x or . for a preset that is checked or not, E or d
        // for a command that is enabled or disabled. The separator adds nothing, so six items give
        // five characters.
        const auto state = [&items] {
            QString text;
            for (const QAction *item : items) {
                if (item->isCheckable())
                    text += item->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
                else if (!item->isSeparator())
                    text += item->isEnabled() ? QLatin1Char('E') : QLatin1Char('d');
            }
            return text;
        };
        // At its default position and size: "Default" checked, nothing to restore.
        QCOMPARE(state(), QStringLiteral(".x.dd"));

        // Large at the default position: only the size can be restored.
        layout.setPlacement(placed({1040, 700}));
        // Sent by hand, as the menu is not really opened. The layout has changed since the last
        // reading, and the items are brought up to date at this signal.
        Q_EMIT menu.aboutToShow();
        QCOMPARE(state(), QStringLiteral("..xdE"));
        // Dragged away: both.
        layout.setPlacement(placed({1040, 700}, QPointF(0, 0)));
        Q_EMIT menu.aboutToShow();
        QCOMPARE(state(), QStringLiteral("..xEE"));
        // Resized by hand: no preset is checked.
        layout.setPlacement(placed({1000, 700}, QPointF(0, 0)));
        Q_EMIT menu.aboutToShow();
        QCOMPARE(state(), QStringLiteral("...EE"));

        // Every choice is one action; the preset in use is sent again.
        layout.setPlacement(placed({1040, 700}));
        Q_EMIT menu.aboutToShow();
        // The index counts the separator at 3: items 0 to 2 are the presets, 4 restores the
        // position, 5 the size and position. Large is already checked here, yet choosing it must
        // still send its action.
        items[2]->trigger();
        items[0]->trigger();
        items[5]->trigger();
        items[4]->trigger(); // disabled: nothing is sent
        QCOMPARE(asked, (QList<ClipboardPanelAction>{
                            ClipboardPanelAction::size(ClipboardPanelSize::large),
                            ClipboardPanelAction::size(ClipboardPanelSize::compact),
                            ClipboardPanelAction::of(ClipboardPanelAction::Kind::restoreSizeAndPosition)}));
    }

    // Raw values and titles are the same words, but not the enumerators' names: "standard" is
    // written "Default". Reading back is exact, so neither the lower-case "large" nor "standard"
    // is accepted. The order of the list is checked too.
    void thePresets()
    {
        QStringList raws;
        for (const ClipboardPanelSize size : allClipboardPanelSizes()) {
            raws.append(toRaw(size));
            QCOMPARE(panelSizeFromRaw(toRaw(size)), std::optional(size));
            QCOMPARE(panelSizeTitle(size), toRaw(size));
        }
        QCOMPARE(raws, (QStringList{QStringLiteral("Compact"), QStringLiteral("Default"), QStringLiteral("Large")}));
        QCOMPARE(panelSizeFromRaw(QStringLiteral("large")), std::nullopt);
        QCOMPARE(panelSizeFromRaw(QStringLiteral("standard")), std::nullopt);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc has to be included here,
// after the class.
QTEST_MAIN(TestPanelLayout)
#include "tst_panellayout.moc"
