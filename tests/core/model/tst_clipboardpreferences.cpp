// The recording preferences: fallbacks for missing, mistyped, negative and unknown values, the
// rules JSON, remove-on-default writers, and the history periods.
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"

#include "support/StandardMetatypes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace lumetra;
namespace Prefs = lumetra::ClipboardPreferences;

namespace {
const ClipboardRules kSensitiveIgnored{RecordingMode::normal, RecordingMode::ignore, RecordingMode::ignore};
}

class TestClipboardPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;

    // `count` rules ("ignore") of distinct ids `length` characters long.
    static AppRecordingRules rulesOf(qsizetype count, qsizetype length)
    {
        AppRecordingRules rules;
        for (qsizetype i = 0; i < count; ++i)
            rules.insert(QString::number(i).rightJustified(length, QLatin1Char('a')), RecordingMode::ignore);
        return rules;
    }
    static QByteArray rulesJson(qsizetype count, qsizetype length)
    {
        QJsonObject object;
        const AppRecordingRules rules = rulesOf(count, length);
        for (auto it = rules.constBegin(); it != rules.constEnd(); ++it)
            object.insert(it.key(), toRaw(it.value()));
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    // Stores `value` under `key` unless it is invalid (the key is then absent).
    void put(const QString &key, const QVariant &value)
    {
        if (value.isValid())
            QVERIFY(m_defaults->setValue(key, value));
    }

private Q_SLOTS:
    void init() { m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json"))); }
    void cleanup()
    {
        m_defaults.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
    }

    void emptyStoreGivesTheDefaults()
    {
        QCOMPARE(Prefs::loadMaximumTextLength(*m_defaults), std::optional<qint64>(200000));
        QCOMPARE(Prefs::historyPeriod(*m_defaults), HistoryPeriod::oneYear);
        QCOMPARE(Prefs::loadContentRecordingRules(*m_defaults),
                 (ClipboardRules{RecordingMode::normal, RecordingMode::secure, RecordingMode::ignore}));
        const AppRecordingRules expected{{QStringLiteral("org.keepassxc.KeePassXC"), RecordingMode::secure},
                                         {QStringLiteral("org.gnome.seahorse.Application"), RecordingMode::secure}};
        QCOMPARE(Prefs::loadAppRecordingRules(*m_defaults), expected);
        QCOMPARE(Prefs::maximumTextLengthOptions(),
                 (QList<qint64>{50000, 100000, 200000, 500000, 1000000, 10000000, 0}));
    }

    void maximumTextLength_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("absent") << QVariant() << std::optional<qint64>(200000);
        QTest::newRow("zero is no limit") << QVariant(qlonglong(0)) << std::optional<qint64>();
        QTest::newRow("negative") << QVariant(qlonglong(-5)) << std::optional<qint64>(200000);
        QTest::newRow("one million") << QVariant(qlonglong(1000000)) << std::optional<qint64>(1000000);
        QTest::newRow("digits as text") << QVariant(QStringLiteral("5000")) << std::optional<qint64>(200000);
        QTest::newRow("double") << QVariant(5000.0) << std::optional<qint64>(200000);
        QTest::newRow("bool") << QVariant(true) << std::optional<qint64>(200000);
        QTest::newRow("data") << QVariant(QByteArray("5000")) << std::optional<qint64>(200000);
    }

    void maximumTextLength()
    {
        QFETCH(QVariant, stored);
        QFETCH(std::optional<qint64>, expected);
        put(Prefs::Key::maximumTextLength, stored);
        QCOMPARE(Prefs::loadMaximumTextLength(*m_defaults), expected);
    }

    void historyPeriodFallsBackToOneYear_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<HistoryPeriod>("expected");
        QTest::newRow("absent") << QVariant() << HistoryPeriod::oneYear;
        QTest::newRow("oneWeek") << QVariant(QStringLiteral("oneWeek")) << HistoryPeriod::oneWeek;
        QTest::newRow("unlimited") << QVariant(QStringLiteral("unlimited")) << HistoryPeriod::unlimited;
        QTest::newRow("capitalised") << QVariant(QStringLiteral("OneWeek")) << HistoryPeriod::oneYear;
        QTest::newRow("other word") << QVariant(QStringLiteral("fortnight")) << HistoryPeriod::oneYear;
        QTest::newRow("empty") << QVariant(QString("")) << HistoryPeriod::oneYear;
        QTest::newRow("data") << QVariant(QByteArray("oneWeek")) << HistoryPeriod::oneYear;
        QTest::newRow("integer") << QVariant(qlonglong(7)) << HistoryPeriod::oneYear;
    }

    void historyPeriodFallsBackToOneYear()
    {
        QFETCH(QVariant, stored);
        QFETCH(HistoryPeriod, expected);
        put(Prefs::Key::historyPeriod, stored);
        QCOMPARE(Prefs::historyPeriod(*m_defaults), expected);
    }

    void periodsAndTheirDurations_data()
    {
        QTest::addColumn<HistoryPeriod>("period");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<double>("seconds");
        QTest::newRow("oneDay") << HistoryPeriod::oneDay << "oneDay" << 86400.0;
        QTest::newRow("oneWeek") << HistoryPeriod::oneWeek << "oneWeek" << 604800.0;
        QTest::newRow("oneMonth") << HistoryPeriod::oneMonth << "oneMonth" << 2592000.0;
        QTest::newRow("threeMonths") << HistoryPeriod::threeMonths << "threeMonths" << 7776000.0;
        QTest::newRow("oneYear") << HistoryPeriod::oneYear << "oneYear" << 31536000.0;
        QTest::newRow("twoYears") << HistoryPeriod::twoYears << "twoYears" << 63072000.0;
        QTest::newRow("unlimited") << HistoryPeriod::unlimited << "unlimited"
                                   << std::numeric_limits<double>::infinity();
    }

    void periodsAndTheirDurations()
    {
        QFETCH(HistoryPeriod, period);
        QFETCH(QString, raw);
        QFETCH(double, seconds);
        QCOMPARE(toRaw(period), raw);
        QCOMPARE(historyPeriodFromRaw(raw), period);
        QCOMPARE(duration(period), seconds);
    }

    void rawValuesAreExact()
    {
        QCOMPARE(allHistoryPeriods().size(), 7);
        QCOMPARE(allHistoryPeriods().first(), HistoryPeriod::oneDay);
        QCOMPARE(allHistoryPeriods().last(), HistoryPeriod::unlimited);
        QCOMPARE(recordingModeFromRaw(QStringLiteral("secure")), RecordingMode::secure);
        QCOMPARE(recordingModeFromRaw(QStringLiteral("Secure")), std::nullopt);
        QCOMPARE(contentRecordingRuleFromRaw(QStringLiteral("automaticallyGenerated")),
                 ContentRecordingRule::automaticallyGenerated);
        QCOMPARE(contentRecordingRuleFromRaw(QStringLiteral("sensitive ")), std::nullopt);
        QCOMPARE(historyPeriodFromRaw(QString()), std::nullopt);
    }

    void rulesJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<ClipboardRules>("expected");
        QTest::newRow("all three")
            << QByteArray(
                   "{\"universalClipboard\":\"normal\",\"sensitive\":\"ignore\",\"automaticallyGenerated\":\"ignore\"}")
            << true << kSensitiveIgnored;
        QTest::newRow("member order free, extra member ignored")
            << QByteArray("{\"automaticallyGenerated\":\"ignore\",\"extra\":1,\"sensitive\":\"ignore\","
                          "\"universalClipboard\":\"normal\"}")
            << true << kSensitiveIgnored;
        QTest::newRow("missing member") << QByteArray("{\"universalClipboard\":\"normal\",\"sensitive\":\"ignore\"}")
                                        << false << ClipboardRules{};
        QTest::newRow("unknown mode")
            << QByteArray(
                   "{\"universalClipboard\":\"normal\",\"sensitive\":\"hide\",\"automaticallyGenerated\":\"ignore\"}")
            << false << ClipboardRules{};
        QTest::newRow("mode in other case")
            << QByteArray(
                   "{\"universalClipboard\":\"Normal\",\"sensitive\":\"ignore\",\"automaticallyGenerated\":\"ignore\"}")
            << false << ClipboardRules{};
        QTest::newRow("mode not text")
            << QByteArray("{\"universalClipboard\":0,\"sensitive\":\"ignore\",\"automaticallyGenerated\":\"ignore\"}")
            << false << ClipboardRules{};
        QTest::newRow("null member")
            << QByteArray(
                   "{\"universalClipboard\":null,\"sensitive\":\"ignore\",\"automaticallyGenerated\":\"ignore\"}")
            << false << ClipboardRules{};
        QTest::newRow("array") << QByteArray("[\"normal\",\"ignore\",\"ignore\"]") << false << ClipboardRules{};
        QTest::newRow("not JSON") << QByteArray("sensitive=ignore") << false << ClipboardRules{};
        QTest::newRow("empty") << QByteArray() << false << ClipboardRules{};
    }

    void rulesJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(ClipboardRules, expected);
        if (decodes) {
            QCOMPARE(ClipboardRules::fromJson(json), expected);
        } else {
            QVERIFY_THROWS_EXCEPTION(DecodingError, ClipboardRules::fromJson(json));
        }
        // Stored under the key, anything that does not decode reads as the default rules.
        m_defaults->setData(Prefs::Key::contentRecordingRules, json);
        QCOMPARE(Prefs::loadContentRecordingRules(*m_defaults), decodes ? expected : ClipboardRules::defaultRules());
    }

    void contentRulesStoredAsAnotherTypeReadAsDefault()
    {
        m_defaults->setString(Prefs::Key::contentRecordingRules, QString::fromUtf8(kSensitiveIgnored.toJson()));
        QCOMPARE(Prefs::loadContentRecordingRules(*m_defaults), ClipboardRules::defaultRules());
    }

    void savingContentRules()
    {
        Prefs::saveContentRecordingRules(kSensitiveIgnored, *m_defaults);
        const auto stored = m_defaults->dataValue(Prefs::Key::contentRecordingRules);
        QVERIFY(stored);
        const QJsonObject object = QJsonDocument::fromJson(*stored).object();
        QCOMPARE(object.keys(), (QStringList{"automaticallyGenerated", "sensitive", "universalClipboard"}));
        QCOMPARE(object.value(QStringLiteral("sensitive")).toString(), QStringLiteral("ignore"));
        QCOMPARE(Prefs::loadContentRecordingRules(*m_defaults), kSensitiveIgnored);

        // The default rules are not stored: the key goes.
        Prefs::saveContentRecordingRules(ClipboardRules::defaultRules(), *m_defaults);
        QVERIFY(!m_defaults->contains(Prefs::Key::contentRecordingRules));
    }

    void appRulesLoad_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AppRecordingRules>("expected");
        const AppRecordingRules defaults = Prefs::Defaults::appRecordingRules();
        QTest::newRow("absent") << QVariant() << defaults;
        QTest::newRow("empty object") << QVariant(QByteArray("{}")) << AppRecordingRules{};
        QTest::newRow("two entries") << QVariant(QByteArray(
                                            "{\"org.gnome.TextEditor\":\"ignore\",\"firefox-esr\":\"normal\"}"))
                                     << AppRecordingRules{{"org.gnome.TextEditor", RecordingMode::ignore},
                                                          {"firefox-esr", RecordingMode::normal}};
        QTest::newRow("one unknown mode")
            << QVariant(QByteArray("{\"org.gnome.TextEditor\":\"ignore\",\"firefox-esr\":\"never\"}")) << defaults;
        QTest::newRow("mode not text") << QVariant(QByteArray("{\"firefox-esr\":true}")) << defaults;
        QTest::newRow("array") << QVariant(QByteArray("[]")) << defaults;
        QTest::newRow("not JSON") << QVariant(QByteArray("{\"firefox-esr\":")) << defaults;
        QTest::newRow("stored as text") << QVariant(QStringLiteral("{}")) << defaults;
        // The bounds: as many rules and as long ids as a user can have, and one more.
        QTest::newRow("most rules") << QVariant(rulesJson(Prefs::maximumAppRecordingRules, 10))
                                    << rulesOf(Prefs::maximumAppRecordingRules, 10);
        QTest::newRow("one rule too many") << QVariant(rulesJson(Prefs::maximumAppRecordingRules + 1, 10)) << defaults;
        QTest::newRow("longest id") << QVariant(rulesJson(1, Prefs::maximumAppIdLength))
                                    << rulesOf(1, Prefs::maximumAppIdLength);
        QTest::newRow("id too long") << QVariant(rulesJson(1, Prefs::maximumAppIdLength + 1)) << defaults;
    }

    void appRulesLoad()
    {
        QFETCH(QVariant, stored);
        QFETCH(AppRecordingRules, expected);
        put(Prefs::Key::appRecordingRules, stored);
        QCOMPARE(Prefs::loadAppRecordingRules(*m_defaults), expected);
    }

    void savingAppRules_data()
    {
        QTest::addColumn<AppRecordingRules>("rules");
        QTest::addColumn<bool>("keyRemoved");
        AppRecordingRules oneMore = Prefs::Defaults::appRecordingRules();
        oneMore.insert(QStringLiteral("org.gnome.Terminal"), RecordingMode::ignore);
        AppRecordingRules changedMode = Prefs::Defaults::appRecordingRules();
        changedMode[QStringLiteral("org.keepassxc.KeePassXC")] = RecordingMode::ignore;
        QTest::newRow("defaults") << Prefs::Defaults::appRecordingRules() << true;
        QTest::newRow("one more") << oneMore << false;
        QTest::newRow("one mode changed") << changedMode << false;
        QTest::newRow("empty") << AppRecordingRules{} << false;
    }

    void savingAppRules()
    {
        QFETCH(AppRecordingRules, rules);
        QFETCH(bool, keyRemoved);
        m_defaults->setData(Prefs::Key::appRecordingRules, QByteArray("{\"x\":\"normal\"}"));
        Prefs::saveAppRecordingRules(rules, *m_defaults);
        QCOMPARE(!m_defaults->contains(Prefs::Key::appRecordingRules), keyRemoved);
        if (!keyRemoved) {
            const QJsonObject object =
                QJsonDocument::fromJson(m_defaults->dataValue(Prefs::Key::appRecordingRules).value()).object();
            QCOMPARE(object.size(), rules.size());
        }
        QCOMPARE(Prefs::loadAppRecordingRules(*m_defaults), rules);
    }

    void keyPathReachesOnlyItsField()
    {
        ClipboardRules rules;
        rules.*keyPath(ContentRecordingRule::sensitive) = RecordingMode::ignore;
        QCOMPARE(rules, kSensitiveIgnored);
        QCOMPARE(rules.*keyPath(ContentRecordingRule::universalClipboard), RecordingMode::normal);
        rules.*keyPath(ContentRecordingRule::universalClipboard) = RecordingMode::secure;
        QCOMPARE(rules.universalClipboard, RecordingMode::secure);
        QCOMPARE(rules.automaticallyGenerated, RecordingMode::ignore);
    }
};

QTEST_GUILESS_MAIN(TestClipboardPreferences)
#include "tst_clipboardpreferences.moc"
