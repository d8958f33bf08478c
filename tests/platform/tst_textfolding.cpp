// Case and accent folding for search: full case folding, marks removed, form C, nothing trimmed.
#include "platform/text/TextFolding.h"

#include <QTest>

using namespace lumetra;

// Runs a table of text pairs through text::foldCaseAndDiacritics and checks the exact result of
// each. QtTest calls folds_data() first to build the rows and then folds() once per row, which
// fetches its columns by the names given there. Beyond the expected text, every result must
// already be in form C and must not change when folded again.
class TestTextFolding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("upper case") << QStringLiteral("HELLO World") << QStringLiteral("hello world");
        QTest::newRow("precomposed accent") << QStringLiteral("CAFÉ") << QStringLiteral("cafe");
        QTest::newRow("combining accent") << QStringLiteral("cafe\u0301") << QStringLiteral("cafe");
        QTest::newRow("several marks") << QStringLiteral("Ångström Ñandú") << QStringLiteral("angstrom nandu");
        QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("strasse");
        QTest::newRow("capital sharp s") << QStringLiteral("STRAẞE") << QStringLiteral("strasse");
        QTest::newRow("fi ligature") << QStringLiteral("\uFB01nance") << QStringLiteral("finance");
        QTest::newRow("ffl ligature") << QStringLiteral("wa\uFB04e") << QStringLiteral("waffle");
        // Full folding turns U+0130 into i plus a combining dot above; the dot then goes as a mark
        // and a plain i stays.
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130stanbul") << QStringLiteral("istanbul");
        // Σ and the word-final ς both fold to σ, so both spellings meet as οδοσ.
        QTest::newRow("final sigma") << QStringLiteral("ΟΔΟΣ οδος") << QStringLiteral("οδοσ οδοσ");
        QTest::newRow("greek tonos") << QStringLiteral("Ά") << QStringLiteral("α");
        QTest::newRow("spaces kept") << QStringLiteral("  a  b \n") << QStringLiteral("  a  b \n");
        QTest::newRow("only spaces") << QStringLiteral("   ") << QStringLiteral("   ");
        QTest::newRow("wildcards literal") << QStringLiteral("50%_\\") << QStringLiteral("50%_\\");
        QTest::newRow("hangul recomposed") << QStringLiteral("한국어") << QStringLiteral("한국어");
        QTest::newRow("decomposed hangul composed") << QStringLiteral("\u1112\u1161\u11AB") << QStringLiteral("\uD55C");
        // The letters are lowercased but stay full width; a compatibility normalization would give
        // ASCII ab here.
        QTest::newRow("width variants kept") << QStringLiteral("ＡＢ") << QStringLiteral("ａｂ");
        QTest::newRow("emoji") << QStringLiteral("😀 Ok") << QStringLiteral("😀 ok");
    }
    void folds()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        const QString result = text::foldCaseAndDiacritics(text);
        QCOMPARE(result, folded);
        // A decomposed result would look the same on screen yet compare unequal to a composed one.
        QCOMPARE(result, result.normalized(QString::NormalizationForm_C));
        // Folding is idempotent: the stored side and the query side meet.
        QCOMPARE(text::foldCaseAndDiacritics(result), result);
    }
};

QTEST_GUILESS_MAIN(TestTextFolding)
#include "tst_textfolding.moc"
