// The stand-ins the application model makes: the settings window's page navigation.
#include "app/standins/SettingsModel.h"

#include <QTest>

using namespace lumetra;

class TestAppStandIns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsNavigation_data()
    {
        QTest::addColumn<QList<SettingsPage>>("visits");
        QTest::addColumn<QList<SettingsPage>>("history");
        using P = SettingsPage;
        // With no visit at all the history must already hold general, so current() has a page to
        // answer before the first navigate().
        QTest::newRow("starts on General") << QList<P>() << QList<P>{P::general};
        QTest::newRow("the current page again") << QList<P>{P::general} << QList<P>{P::general};
        QTest::newRow("two pages") << QList<P>{P::shortcuts, P::recordingRules}
                                   << QList<P>{P::general, P::shortcuts, P::recordingRules};
        // Starting from {general}, the first typing visit appends and the second is dropped, which
        // leaves two entries and an index of 1.
        QTest::newRow("a page twice in a row") << QList<P>{P::typing, P::typing} << QList<P>{P::general, P::typing};
    }

    void settingsNavigation()
    {
        QFETCH(QList<SettingsPage>, visits);
        QFETCH(QList<SettingsPage>, history);
        SettingsNavigation navigation;
        for (const SettingsPage page : visits)
            navigation.navigate(page);
        QCOMPARE(navigation.history(), history);
        // No step goes back, so the index must sit on the newest entry. The expected lists are
        // never empty, which last() below relies on.
        QCOMPARE(navigation.index(), history.size() - 1);
        QCOMPARE(navigation.current(), history.last());
    }
};

QTEST_MAIN(TestAppStandIns)
#include "tst_appstandins.moc"
