// The keycode typing map over keymaps that xkbcommon compiles from layout names: which key and
// modifiers type a character on the us and de layouts, the first producer winning, dead keys,
// control and keypad keys left out, the line-break and tab keys, one keystroke per user-perceived
// character, and a text with any untypable character refused whole. Without an X server the current
// layout is unavailable.
#include "platform/x11/KeycodeTyping.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Xkb.h"

#include <QTest>
#include <optional>

using namespace lumetra;
using Keystroke = KeycodeTyping::Keystroke;

namespace {
// Short names for the expected lists, where a keystroke reads {key code, flags}. The flags are
// bits and combine with |, as in shift | option.
constexpr std::uint64_t shift = KeycodeTyping::shiftFlag;
constexpr std::uint64_t option = KeycodeTyping::optionFlag;

} // namespace
// The macro has to stand at global scope, so the unnamed namespace is closed before it and opened
// again after. The type travels through a test data column and QFETCH.
Q_DECLARE_METATYPE(std::optional<QList<lumetra::KeycodeTyping::Keystroke>>)
namespace {
// Returns an empty keymap when xkbcommon can't compile the layout, so each caller checks the
// result before building a map from it.
xkb::Keymap compile(xkb_context *context, const char *layout)
{
    // The layout may be a comma-separated list: "us,ru" gives one keymap with us as group 0 and ru
    // as group 1.
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    return xkb::Keymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}
} // namespace

class TestKeycodeTyping : public QObject {
    Q_OBJECT
    xkb::Context m_context = xkb::newContext();

private Q_SLOTS:
    // Key codes name a key by its place, not by its letter: 6 types z on one layout and y on
    // another. An engaged optional holds the exact keystrokes, an empty one means that the
    // conversion must throw.
    void keystrokes_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QString>("text");
        // Empty when the text must be refused.
        QTest::addColumn<std::optional<QList<Keystroke>>>("expected");

        using List = QList<Keystroke>;
        QTest::newRow("us: a small and a capital letter")
            << QByteArray("us") << QStringLiteral("aA") << std::optional(List{{0, 0}, {0, shift}});
        QTest::newRow("us: exclamation mark and space")
            << QByteArray("us") << QStringLiteral("! ") << std::optional(List{{18, shift}, {49, 0}});
        // Both characters are on the keypad too, where the asterisk needs no Shift. Expecting 28
        // with Shift shows that the main block's key was taken.
        QTest::newRow("us: a digit comes from the main block, never the keypad")
            << QByteArray("us") << QStringLiteral("7*") << std::optional(List{{26, 0}, {28, shift}});
        // Seven characters give six keystrokes: a, Return for the CR LF pair, b, Return for LF, c,
        // Return for CR.
        QTest::newRow("us: CR LF is one Return, a lone LF or CR one each")
            << QByteArray("us") << QStringLiteral("a\r\nb\nc\r")
            << std::optional(List{{0, 0}, {36, 0}, {11, 0}, {36, 0}, {8, 0}, {36, 0}});
        QTest::newRow("us: the tab is the Tab key")
            << QByteArray("us") << QStringLiteral("\t") << std::optional(List{{48, 0}});
        // An engaged optional with an empty list: the empty text converts to no keystrokes and is
        // not refused.
        QTest::newRow("us: an empty text") << QByteArray("us") << QString() << std::optional(List{});
        // The a and b before it are typable, so the row also shows that no partial result is
        // returned for them.
        QTest::newRow("us: e with acute needs a dead key")
            << QByteArray("us") << QStringLiteral("ab\u00e9") << std::optional<List>();
        // The e alone has a key, but typing it and dropping the accent would change the text.
        QTest::newRow("us: e and a combining accent are one character")
            << QByteArray("us") << QStringLiteral("e\u0301") << std::optional<List>();
        QTest::newRow("us: emoji") << QByteArray("us") << QStringLiteral("a\U0001F600") << std::optional<List>();
        QTest::newRow("us: a format character")
            << QByteArray("us") << QStringLiteral("\u200b") << std::optional<List>();
        QTest::newRow("us: escape is never a character")
            << QByteArray("us") << QStringLiteral("\x1b") << std::optional<List>();
        QTest::newRow("de: y and z trade places")
            << QByteArray("de") << QStringLiteral("yz") << std::optional(List{{6, 0}, {16, 0}});
        QTest::newRow("de: sharp s, umlauts and degree")
            << QByteArray("de") << QStringLiteral("ßäÖ°")
            << std::optional(List{{27, 0}, {39, 0}, {41, shift}, {50, shift}});
        QTest::newRow("de: at sign and euro with Option (AltGr)")
            << QByteArray("de") << QStringLiteral("@€") << std::optional(List{{12, option}, {14, option}});
        // Key 6 again, which types y without modifiers on this layout.
        QTest::newRow("de: a Shift and Option character")
            << QByteArray("de") << QStringLiteral("\u203a") << std::optional(List{{6, shift | option}});
        QTest::newRow("de: the acute accent key is dead")
            << QByteArray("de") << QStringLiteral("\u00b4") << std::optional<List>();
        QTest::newRow("de: e with acute needs a dead key")
            << QByteArray("de") << QStringLiteral("\u00e9") << std::optional<List>();
    }

    void keystrokes()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QString, text);
        QFETCH(std::optional<QList<Keystroke>>, expected);
        const xkb::Keymap keymap = compile(m_context.get(), layout.constData());
        QVERIFY(keymap);
        const KeycodeTyping map(keymap.get(), 0);
        // Tests whether a list is expected at all, not whether it has entries, so the empty text
        // takes this branch too.
        if (expected) {
            QCOMPARE(map.keystrokes(text), *expected);
            return;
        }
        try {
            map.keystrokes(text);
            // Reached only when nothing was thrown; QFAIL records the failure and leaves the
            // function.
            QFAIL("the text was converted");
        } catch (const KeycodeTypingFailure &failure) {
            QCOMPARE(failure.kind(), KeycodeTypingFailure::Case::unsupportedText);
            // The whole message is compared, curly apostrophe included, so a change of its wording
            // has to be made here too.
            QCOMPARE(failure.description(), QStringLiteral("Some characters can’t be typed in keycode mode with the "
                                                           "current keyboard layout. Nothing was typed."));
        }
    }

    // The map is made in the layout's own group: the second group of "us,ru" types Cyrillic.
    void secondGroup()
    {
        const xkb::Keymap keymap = compile(m_context.get(), "us,ru");
        QVERIFY(keymap);
        QCOMPARE(KeycodeTyping(keymap.get(), 0).keystrokes(QStringLiteral("f")), QList<Keystroke>({{3, 0}}));
        // The keys that type f and a in the first group type these Cyrillic letters in the second;
        // the capital adds Shift.
        QCOMPARE(KeycodeTyping(keymap.get(), 1).keystrokes(QStringLiteral("аФ")),
                 QList<Keystroke>({{3, 0}, {0, shift}}));
    }

    // No keypad key, Escape or modifier key is ever in the map, and no control or format character.
    void onlyMainBlockKeys()
    {
        for (const char *layout : {"us", "de", "ru"}) {
            const xkb::Keymap keymap = compile(m_context.get(), layout);
            const KeycodeTyping map(keymap.get(), 0);
            // The map's key is the character's text and its value the keystroke that types it.
            for (auto it = map.keys().constBegin(); it != map.keys().constEnd(); ++it) {
                const qint64 code = it->keyCode;
                // Codes 51 to 92 and those above 95 fail; the layout's name is the failure
                // message.
                QVERIFY2(code <= 50 || (code >= 93 && code <= 95), layout);
                // Return (36) and Tab (48) are exempt, because the characters they stand for are
                // control characters themselves.
                if (code != 36 && code != 48)
                    QVERIFY(!it.key().at(0).isNull() && it.key().at(0).category() != QChar::Other_Control);
            }
        }
    }

    void noServerNoLayout()
    {
        X11Connection none; // the test runs without a display
        QVERIFY(!none.isValid());
        try {
            // Without a valid connection the call must throw, not fall back to some default
            // layout.
            KeycodeTyping::currentLayout(none);
            QFAIL("a layout was read");
        } catch (const KeycodeTypingFailure &failure) {
            QCOMPARE(failure.kind(), KeycodeTypingFailure::Case::unavailableLayout);
            QCOMPARE(failure.description(), QStringLiteral("The current keyboard layout isn’t available for keycode "
                                                           "typing. Nothing was typed."));
        }
    }
};

// Creates a QCoreApplication without a GUI, so the test can start where no display exists.
QTEST_GUILESS_MAIN(TestKeycodeTyping)
#include "tst_keycodetyping.moc"
