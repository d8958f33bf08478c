// Icon files found by the icon-theme rules, and decoded to a square image.
#include "platform/desktop/IconTheme.h"
#include "support/IconFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

// Builds one small icon tree in a temporary folder and checks two things against it: which file a
// lookup by theme and name returns, and what image a file decodes to. initTestCase, which Qt Test
// runs first, writes the theme indexes and icons that the later tests share. The lookup tests
// compare paths only, so the same icon name can exist in several themes and the path tells which
// one won. The decoding test reads the same tree, adds two files of its own, and uses the icon
// colours to recognise the result.
class TestIconTheme : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // These three paths stay empty until initTestCase fills them, so baseDirs() is of use only
    // after it.
    QString m_first;   // <root>/first/icons: the themes' indexes and most icons
    QString m_second;  // <root>/second/icons: hicolor, and more folders of the user's theme
    QString m_pixmaps; // <root>/pixmaps: plain icons outside any theme

    // The folder of plain icons comes last, after both folders that hold themes.
    QStringList baseDirs() const { return {m_first, m_second, m_pixmaps}; }
    // Expected results are built with the same prefix as the base folders, so find() can be
    // checked by plain string comparison, without resolving either path.
    QString at(const QString &relative) const { return m_root.path() + QLatin1Char('/') + relative; }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the tests that follow, so none of them
        // runs against a half-written tree.
        QVERIFY(m_root.isValid());
        m_first = at(QStringLiteral("first/icons"));
        m_second = at(QStringLiteral("second/icons"));
        m_pixmaps = at(QStringLiteral("pixmaps"));
        // The tests ask for 64, which neither fixed folder offers: 48 is 16 away and 256 is 192
        // away. The lookup therefore has to weigh distances instead of finding an exact match.
        const IconDirectory fixed48{QStringLiteral("48x48/apps"), 48, QStringLiteral("Fixed")};
        const IconDirectory fixed256{QStringLiteral("256x256/apps"), 256, QStringLiteral("Fixed")};
        const IconDirectory scalable{QStringLiteral("scalable/apps"), 48, QStringLiteral("Scalable")};
        // User names only Parent as its parent, and Parent below names none. An icon that exists
        // only in hicolor is thus reached without any index pointing there.
        QVERIFY(
            writeIconTheme(m_first, QStringLiteral("User"), {QStringLiteral("Parent")}, {fixed48, fixed256, scalable}));
        QVERIFY(writeIconTheme(m_first, QStringLiteral("Parent"), {}, {fixed48}));
        // Loop and Loop2 name each other as parent. A search that followed parents without
        // noticing repeats would never get past them.
        QVERIFY(writeIconTheme(m_first, QStringLiteral("Loop"), {QStringLiteral("Loop2")}, {fixed48}));
        QVERIFY(writeIconTheme(m_first, QStringLiteral("Loop2"), {QStringLiteral("Loop")}, {fixed48}));
        // hicolor is written only under the second base folder, so falling back to it also means
        // looking beyond the folder that holds the User index.
        QVERIFY(writeIconTheme(m_second, QStringLiteral("hicolor"), {}, {fixed48, scalable}));

        const struct {
            const char *path;
            Qt::GlobalColor color;
        } icons[] = {
            {"first/icons/User/48x48/apps/own.png", Qt::red},
            {"first/icons/Parent/48x48/apps/own.png", Qt::blue},
            {"second/icons/hicolor/48x48/apps/own.png", Qt::green},
            {"first/icons/Parent/48x48/apps/inherited.png", Qt::blue},
            {"second/icons/hicolor/48x48/apps/fromHicolor.png", Qt::green},
            {"pixmaps/plain.png", Qt::yellow},
            {"first/icons/User/48x48/apps/closest.png", Qt::cyan},
            {"first/icons/User/256x256/apps/closest.png", Qt::magenta},
            {"first/icons/User/48x48/apps/vector.png", Qt::cyan},
            {"second/icons/User/48x48/apps/elsewhere.png", Qt::darkRed},
            {"second/icons/hicolor/48x48/apps/big.png", Qt::green},
        };
        // Each PNG is 48 pixels wide and high, even the one under 256x256. The two closest.png
        // files therefore differ in folder and colour, not in pixel size.
        for (const auto &icon : icons)
            QVERIFY(writePngIcon(at(QLatin1String(icon.path)), 48, icon.color));
        QVERIFY(writeSvgIcon(at(QStringLiteral("first/icons/User/scalable/apps/vector.svg")), Qt::darkGreen));
        // Over the size cap: skipped as if absent.
        QFile big(at(QStringLiteral("first/icons/User/48x48/apps/big.png")));
        // resize() extends the new file to 5,242,880 bytes without writing image data. The hicolor
        // theme has a normal big.png, which gives the search something to go on to.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(5 * 1024 * 1024));
    }

    void find_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("found"); // relative to the root; empty: none
        QTest::newRow("in the user's theme") << "User"
                                             << "own"
                                             << "first/icons/User/48x48/apps/own.png";
        // Neither the User theme nor hicolor has this icon, so only following the parent named in
        // the User index can find it.
        QTest::newRow("from a parent theme") << "User"
                                             << "inherited"
                                             << "first/icons/Parent/48x48/apps/inherited.png";
        QTest::newRow("from hicolor") << "User"
                                      << "fromHicolor"
                                      << "second/icons/hicolor/48x48/apps/fromHicolor.png";
        QTest::newRow("outside any theme") << "User"
                                           << "plain"
                                           << "pixmaps/plain.png";
        QTest::newRow("closest size") << "User"
                                      << "closest"
                                      << "first/icons/User/48x48/apps/closest.png";
        // User also has vector.png in its 48x48 folder. At 64 that is a fixed size 16 away, and
        // the scalable folder is expected to win.
        QTest::newRow("scalable fits the size") << "User"
                                                << "vector"
                                                << "first/icons/User/scalable/apps/vector.svg";
        // The second base folder has a User folder but no index is written there. Its icons are
        // found through the folder list in the index under the first base.
        QTest::newRow("theme folder in another base") << "User"
                                                      << "elsewhere"
                                                      << "second/icons/User/48x48/apps/elsewhere.png";
        QTest::newRow("name with a suffix") << "User"
                                            << "own.png"
                                            << "first/icons/User/48x48/apps/own.png";
        QTest::newRow("oversized file skipped") << "User"
                                                << "big"
                                                << "second/icons/hicolor/48x48/apps/big.png";
        QTest::newRow("unknown theme: hicolor") << "Nope"
                                                << "own"
                                                << "second/icons/hicolor/48x48/apps/own.png";
        // own.png also exists in User and Parent, so the hicolor path shows that neither is
        // consulted when no theme is given.
        QTest::newRow("no theme: hicolor") << ""
                                           << "own"
                                           << "second/icons/hicolor/48x48/apps/own.png";
        QTest::newRow("circular parents end") << "Loop"
                                              << "fromHicolor"
                                              << "second/icons/hicolor/48x48/apps/fromHicolor.png";
        QTest::newRow("absent") << "User"
                                << "nothing" << QString();
        // Joined to the User theme's folder, this name would lead to Parent's real inherited.png.
        // The empty result shows that a name is not followed as a path; the next row does the same
        // without going upwards.
        QTest::newRow("a path upwards") << "User"
                                        << "../Parent/48x48/apps/inherited" << QString();
        QTest::newRow("a relative path") << "User"
                                         << "48x48/apps/own" << QString();
        // Seen from the pixmaps folder, this theme name leads to the real User folder, whose
        // parent has the icon. Because hicolor lacks it, an empty result means the theme name was
        // not followed.
        QTest::newRow("a theme name that is a path") << "../first/icons/User"
                                                     << "inherited" << QString();
    }
    void find()
    {
        QFETCH(QString, theme);
        QFETCH(QString, icon);
        QFETCH(QString, found);
        // A new IconTheme for each row starts with nothing read, so the first lookup takes the
        // reading path and the second one the remembered path. Both must agree, also when the
        // answer is empty.
        IconTheme icons(theme, baseDirs());
        QCOMPARE(icons.find(icon, 64), found.isEmpty() ? QString() : at(found));
        // Asked again, from the themes already read.
        QCOMPARE(icons.find(icon, 64), found.isEmpty() ? QString() : at(found));
    }

    void absolutePaths()
    {
        IconTheme icons(QStringLiteral("User"), baseDirs());
        const QString file = at(QStringLiteral("pixmaps/plain.png"));
        // A full path comes back unchanged, although the file belongs to no theme.
        QCOMPARE(icons.find(file, 64), file);
        QCOMPARE(icons.find(at(QStringLiteral("pixmaps/missing.png")), 64), QString());
        // The size cap holds for full paths too, and here there is no fallback to the big.png in
        // hicolor.
        QCOMPARE(icons.find(at(QStringLiteral("first/icons/User/48x48/apps/big.png")), 64), QString());
    }

    void loadIconImage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QColor>("centre"); // invalid: no image
        QTest::addColumn<bool>("paddedAbove");
        QTest::newRow("png enlarged") << "first/icons/User/48x48/apps/own.png" << QColor(Qt::red) << false;
        // The 100x50 image fits into 64x64 as 64x32, which leaves 16 transparent rows above and 16
        // below.
        QTest::newRow("wide png fitted") << "wide.png" << QColor(Qt::blue) << true;
        QTest::newRow("svg drawn at the size")
            << "first/icons/User/scalable/apps/vector.svg" << QColor(Qt::darkGreen) << false;
        QTest::newRow("not an image") << "garbage.png" << QColor() << false;
        QTest::newRow("missing") << "missing.png" << QColor() << false;
        QTest::newRow("oversized") << "first/icons/User/48x48/apps/big.png" << QColor() << false;
    }
    void loadIconImage()
    {
        QFETCH(QString, file);
        QFETCH(QColor, centre);
        QFETCH(bool, paddedAbove);
        QImage wide(100, 50, QImage::Format_ARGB32);
        wide.fill(Qt::blue);
        QVERIFY(wide.save(at(QStringLiteral("wide.png"))));
        QFile garbage(at(QStringLiteral("garbage.png")));
        QVERIFY(garbage.open(QIODevice::WriteOnly) && garbage.write("not an image at all") > 0);
        // Closing flushes the buffered text to disk; otherwise the decoder could open a file that
        // is still empty.
        garbage.close();

        // The qualifier is needed because this slot has the same name and would hide the free
        // function.
        const QImage image = lumetra::loadIconImage(at(file), 64);
        // Rows without a colour end here, since a null image has no pixels for the checks below.
        if (!centre.isValid()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(centreColor(image), centre);
        // Row 2 lies within the 16 padding rows of the wide image, so its alpha is 0 there. Images
        // that fill the square are opaque at that point.
        QCOMPARE(image.pixelColor(32, 2).alpha(), paddedAbove ? 0 : 255);
    }
};

// Runs without a GUI application, which is enough because the tests work with QImage and not with
// QPixmap.
QTEST_GUILESS_MAIN(TestIconTheme)
#include "tst_icontheme.moc"
