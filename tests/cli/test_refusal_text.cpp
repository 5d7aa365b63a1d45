// How the command line words a search's refusal to guess: each reason with
// its figures, and how to choose.

#include "app/cli/refusal_text.h"

#include <QtTest>

class RefusalTextTest : public QObject
{
    Q_OBJECT

private slots:
    void worded_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("text");
        QTest::newRow("several") << int(ChoiceRefusal::Reason::Several) << 3
                                 << QString::fromUtf8("3 Velandrix Kest I trouvés : choisissez-en un avec --serial "
                                                      "(numéros de série : velandrix-cli list) ou --path");
        QTest::newRow("several with the serial")
            << int(ChoiceRefusal::Reason::SeveralWithSerial) << 2
            << QString::fromUtf8("2 Velandrix Kest I répondent au numéro de série 00000000000000AA : choisissez-en "
                                 "un avec --path (chemins : velandrix-cli list)");
        QTest::newRow("the followed serial on several")
            << int(ChoiceRefusal::Reason::SeveralFollowedSerial) << 2
            << QString::fromUtf8("2 Velandrix Kest I répondent au numéro de série 00000000000000AA : impossible de "
                                 "savoir lequel suivre");
        QTest::newRow("several appeared")
            << int(ChoiceRefusal::Reason::SeveralAppeared) << 2
            << QString::fromUtf8("2 Velandrix Kest I sans numéro de série sont apparus depuis que celui-ci a "
                                 "redémarré : impossible de savoir lequel suivre ; laissez-en un seul branché et "
                                 "relancez");
    }

    void worded()
    {
        QFETCH(int, reason);
        QFETCH(int, units);
        QFETCH(QString, text);
        const bool with_serial = reason == int(ChoiceRefusal::Reason::SeveralWithSerial) ||
                                 reason == int(ChoiceRefusal::Reason::SeveralFollowedSerial);
        QCOMPARE(refusal_text({ChoiceRefusal::Reason(reason), units,
                               with_serial ? QStringLiteral("00000000000000AA") : QString()}),
                 text);
    }
};

QTEST_GUILESS_MAIN(RefusalTextTest)
#include "test_refusal_text.moc"
