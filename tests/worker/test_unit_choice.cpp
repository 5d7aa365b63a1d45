// Which unit a search opens, and which units the station takes, decided from
// looks at the bus written out by hand: no thread, no device.
//
// A look is written as space-separated "PATH:STATE[:MODE:SERIAL]": STATE one
// of pass, held, other (held by another program), absent, refused, opened, silent, ans (answered, in MODE a for
// the application, u for update mode or x for another device, with SERIAL
// its 16 digits).

#include "worker/refusal_notice.h"
#include "worker/unit_arrivals.h"
#include "worker/unit_choice.h"

#include <QtTest>

#include <cstring>

namespace {

// Set in the application version for modes a and x and left clear for u, so the same version
// number reads as update mode or as running application.
constexpr uint16_t kApplicationFlag = 0x8000;

// Builds the bytes of a query answer by hand and hands the whole frame to DeviceIdentity, so every
// identity in these tests comes from frame bytes rather than from fields set directly.
DeviceIdentity identity(const QString &mode, const QString &serial)
{
    // Zero-initialised, so every byte not written below stays zero.
    T_BL_FRAME answer{};
    uint8_t *bytes = frame_bytes(answer);
    bytes[0] = BL_CMD_QUERY_INFO;
    set_le16(bytes + BOOTLOADER_VERSION_AT, 0x0103);
    // Only mode u leaves the flag out; mode x keeps it, so another device still looks as if it
    // runs its application.
    set_le16(bytes + APPLICATION_VERSION_AT, mode == QLatin1String("u") ? 0x0103 : kApplicationFlag | 0x0103);
    // x: another device with the same USB ids
    set_le16(bytes + DEVICE_TYPE_AT, mode == QLatin1String("x") ? 0x1234 : 0x4D31);
    set_le16(bytes + HARDWARE_VERSION_AT, 0x0002);
    // Sixteen hex digits decode to eight bytes, e.g. "000000000000000B" gives seven zero bytes
    // then 0x0B; SERIAL must decode to at least SERIAL_NUMBER_LENGTH bytes, since that many are
    // copied.
    const QByteArray digits = QByteArray::fromHex(serial.toLatin1());
    std::memcpy(bytes + SERIAL_NUMBER_AT, digits.constData(), SERIAL_NUMBER_LENGTH);
    return DeviceIdentity(answer);
}

// Parses the space-separated notation into a BusLook in the order written; an empty text gives a
// look with no units, because the single empty part is skipped.
BusLook look(const QString &text)
{
    static const QMap<QString, SeenUnit::State> states{
        {"pass", SeenUnit::State::Passed},   {"held", SeenUnit::State::Held},
        {"other", SeenUnit::State::HeldByProgram},
        {"absent", SeenUnit::State::Absent}, {"refused", SeenUnit::State::Refused},
        {"opened", SeenUnit::State::Opened}, {"silent", SeenUnit::State::Silent},
        {"ans", SeenUnit::State::Answered}};
    BusLook seen;
    for (const QString &part : text.split(' ')) {
        // Skips empty parts, so the empty string and doubled spaces add no unit.
        if (part.isEmpty())
            continue;
        const QStringList fields = part.split(':');
        // The identity stays empty unless the state is ans, so only answered units need the MODE
        // and SERIAL fields; for the rest only fields[0] and fields[1] are read.
        SeenUnit unit{fields[0], states.value(fields[1]), std::nullopt};
        if (unit.state == SeenUnit::State::Answered)
            unit.identity = identity(fields[2], fields[3]);
        seen.units.push_back(unit);
    }
    return seen;
}

// Renders a verdict as the short text the tables compare against, such as "open P2" or "refuse
// several 2".
QString verdict_text(const UnitChoice::Verdict &verdict)
{
    using Kind = UnitChoice::Verdict::Kind;
    switch (verdict.kind) {
    case Kind::OpenFirst:
        return QStringLiteral("first");
    case Kind::Open:
        return QStringLiteral("open ") + verdict.path;
    case Kind::Wait:
        // held_by_program is tested first, so a verdict with both flags set reads "wait held".
        return verdict.held_by_program ? QStringLiteral("wait held")
               : verdict.open_refused  ? QStringLiteral("wait refused")
                                       : QStringLiteral("wait");
    case Kind::Refuse:
        // Refuse leaves the switch and is written out below with its reason, count and serial.
        break;
    }
    // Indexed by the reason's integer value, so this order must follow the declaration order of
    // the refusal reasons.
    static const char *const reasons[] = {"several", "several-with-serial", "several-followed-serial",
                                          "several-appeared"};
    // E.g. reason several-with-serial and two units, with serial kB appended below, give "refuse
    // several-with-serial 2 000000000000000B".
    QString text = QStringLiteral("refuse %1 %2").arg(reasons[int(verdict.refusal.reason)]).arg(verdict.refusal.units);
    // The serial is appended only when the refusal carries one, so a plain "several" refusal ends
    // after its count.
    if (!verdict.refusal.serial.isEmpty())
        text += QLatin1Char(' ') + verdict.refusal.serial;
    return text;
}

// The serial every UnitChoice in this file looks for, as passed in the constructors below.
const QString kB = QStringLiteral("000000000000000B");
// Followed in update mode, a unit showing all zeros still counts as the unit found earlier.
const QString kZeros = QStringLiteral("0000000000000000");
// Treated like all zeros in update mode, but in application mode it makes the unit another one.
const QString kOnes = QStringLiteral("FFFFFFFFFFFFFFFF");

} // namespace

class UnitChoiceTest : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void arrivals_data();
    void arrivals();
    void others_by_serial_while_waiting();
    void refusal_notice_data();
    void refusal_notice();
};

// Each row gives a choice kind, what was found before the look, the look itself, the expected
// verdict, and how the following probes must treat given paths.
void UnitChoiceTest::choice_data()
{
    // Holds DeviceChoice::Kind as an int, cast back in choice().
    QTest::addColumn<int>("kind");
    // Before the look: "PATH:MODE:SERIAL" the chosen unit was found as
    // (answered at PATH), with the whole bus then; empty: not found yet.
    QTest::addColumn<QString>("found");
    // The paths present when the unit was found; these are passed over on the next look while they
    // stay.
    QTest::addColumn<QStringList>("bus_when_found");
    QTest::addColumn<QString>("look");
    QTest::addColumn<QString>("verdict");
    // Paths the next look passes over (asked nothing more), and paths it asks.
    QTest::addColumn<QStringList>("passed_next");
    QTest::addColumn<QStringList>("asked_next");

    const int only = int(DeviceChoice::Kind::Only);
    const int serial = int(DeviceChoice::Kind::Serial);
    const QStringList none;

    // A first-unit choice opens at once, even after a unit was found, and never asks for a look.
    QTest::newRow("the first: no look, nothing followed")
        << int(DeviceChoice::Kind::First) << "P1:a:" + kB << QStringList{"P0", "P1"} << "" << "first" << none << none;
    QTest::newRow("by path: no look") << int(DeviceChoice::Kind::Path) << QString() << none << "" << "open P1" << none
                                      << none;
    QTest::newRow("only one: the one that opens") << only << QString() << none << "P0:absent P1:opened" << "open P1"
                                                  << none << none;
    // Two units that open give a refusal rather than picking one of them.
    QTest::newRow("only one: several refused, never one by chance")
        << only << QString() << none << "P0:opened P1:opened" << "refuse several 2" << none << none;
    // A refused open still counts as the only unit, so the refusal can be reported.
    QTest::newRow("only one: a refused open counts, to be told")
        << only << QString() << none << "P0:refused P1:absent" << "open P0" << none << none;
    QTest::newRow("only one: another worker's unit does not count")
        << only << QString() << none << "P0:held P1:opened" << "open P1" << none << none;
    QTest::newRow("only one: none yet") << only << QString() << none << "P0:absent" << "wait" << none << none;
    QTest::newRow("only one: another program holds them, nothing to open")
        << only << QString() << none << "P0:other P1:other" << "wait held" << none << none;
    // The held unit is still asked on the next look, since it may later answer with the serial.
    QTest::newRow("by serial: another program holds them, nothing asked")
        << serial << QString() << none << "P0:other" << "wait held" << none << QStringList{"P0"};
    QTest::newRow("by serial: the one that answers it; the other is asked no more")
        << serial << QString() << none << "P0:ans:a:000000000000000A P1:ans:u:" + kB << "open P1" << none
        << QStringList{"P1"};
    QTest::newRow("by serial: two answer it") << serial << QString() << none
                                              << "P0:ans:a:" + kB + " P1:ans:u:" + kB
                                              << "refuse several-with-serial 2 " + kB << none << none;
    QTest::newRow("by serial: a refused open is told while none answers")
        << serial << QString() << none << "P0:refused P1:silent" << "wait refused" << none << QStringList{"P0", "P1"};

    // Found at P1 in its application, with P0 beside it; it restarts and comes back at P2.
    const QStringList bus{"P0", "P1"};
    // P1 vanished after a restart; P0 was on the bus when it was found, so it is passed over,
    // while P2 is new and is asked.
    QTest::newRow("followed by its serial; the units there before are asked nothing")
        << only << "P1:a:" + kB << bus << "P0:pass P2:ans:u:" + kB << "open P2" << QStringList{"P0"} << none;
    QTest::newRow("followed: its update mode shows all zeros")
        << only << "P1:a:" + kB << bus << "P0:pass P2:ans:u:" + kZeros << "open P2" << QStringList{"P0"} << none;
    QTest::newRow("followed: its update mode shows all 0xFF, like all zeros")
        << only << "P1:a:" + kB << bus << "P0:pass P2:ans:u:" + kOnes << "open P2" << QStringList{"P0"} << none;
    // kOnes in application mode is not taken as the followed unit, so P2 joins the units passed
    // over next time.
    QTest::newRow("followed: a unit without serial in its application is another")
        << only << "P1:a:" + kB << bus << "P0:pass P2:ans:a:" + kOnes << "wait" << QStringList{"P0", "P2"} << none;
    QTest::newRow("followed: a unit with another serial is another")
        << only << "P1:a:" + kB << bus << "P0:pass P2:ans:u:000000000000000C" << "wait" << QStringList{"P0", "P2"}
        << none;
    QTest::newRow("followed: back by its serial, the one without is another")
        << serial << "P1:a:" + kB << bus << "P0:pass P2:ans:u:" + kZeros + " P3:ans:u:" + kB << "open P3"
        << QStringList{"P0", "P2"} << none;
    QTest::newRow("followed: its serial back on two") << only << "P1:a:" + kB << bus
                                                     << "P0:pass P2:ans:u:" + kB + " P3:ans:u:" + kB
                                                     << "refuse several-followed-serial 2 " + kB << none << none;
    // The unit was found in update mode with no serial, so any unit appearing counts; two
    // appearing give several-appeared.
    QTest::newRow("followed without serial: two appeared")
        << only << "P1:u:" + kZeros << bus << "P0:pass P2:ans:u:" + kZeros + " P3:ans:a:" + kOnes
        << "refuse several-appeared 2" << none << none;
    // A unit held by another worker still counts toward the two that appeared.
    QTest::newRow("followed without serial: one appeared, one held by another worker")
        << only << "P1:u:" + kZeros << bus << "P0:pass P2:ans:u:" + kZeros + " P3:held"
        << "refuse several-appeared 2" << none << none;
    // A silent P2 is asked again, since it may answer later.
    QTest::newRow("followed: not back yet") << only << "P1:a:" + kB << bus << "P0:pass P2:silent" << "wait"
                                            << QStringList{"P0"} << QStringList{"P2"};
    // P0 is missing from this look, so it is no longer passed over and gets asked once it returns.
    QTest::newRow("followed: a unit there before that left is asked when it comes back")
        << only << "P1:a:" + kB << bus << "P2:silent" << "wait" << none << QStringList{"P0", "P2"};
}

// Plays one row: an optional found(), then a check that a look is wanted only when the row has
// one, then the probes, decide() on the look, and the probes for the next look.
void UnitChoiceTest::choice()
{
    QFETCH(int, kind);
    QFETCH(QString, found);
    QFETCH(QStringList, bus_when_found);
    QFETCH(QString, look);
    QFETCH(QString, verdict);
    QFETCH(QStringList, passed_next);
    QFETCH(QStringList, asked_next);

    // Path is always P1 and the serial always kB; only the kind varies, so Path rows open P1 and
    // Serial rows look for kB.
    UnitChoice choice({DeviceChoice::Kind(kind), QStringLiteral("P1"), kB});
    if (!found.isEmpty()) {
        const QStringList fields = found.split(':');
        // Reports the earlier finding before any look, with the whole bus as it was then.
        choice.found(identity(fields[1], fields[2]), fields[0], std::vector<QString>(bus_when_found.begin(),
                                                                                      bus_when_found.end()));
    }
    QCOMPARE(choice.needs_look(), !look.isEmpty());
    const BusLook seen = ::look(look);
    // Checked before decide(): a unit is passed over exactly when the row marks it pass, which
    // reflects what earlier calls left.
    for (const SeenUnit &unit : seen.units)
        QCOMPARE(choice.probe_for(unit.path) == Probe::Pass, unit.state == SeenUnit::State::Passed);
    QCOMPARE(verdict_text(choice.decide(seen)), verdict);
    // After decide(), the probes show what the next look will pass over and what it will ask.
    for (const QString &path : passed_next)
        QVERIFY2(choice.probe_for(path) == Probe::Pass, qPrintable(path));
    for (const QString &path : asked_next)
        QVERIFY2(choice.probe_for(path) == Probe::Query, qPrintable(path));
}

// What info tells when the serial looked for never answers: how many others
// are there. A unit that went is no longer one of them, and one plugged in
// at its path is asked anew.
void UnitChoiceTest::others_by_serial_while_waiting()
{
    // No path is given, and the serial kB answers nowhere at first, so the choice keeps waiting
    // and counts the others.
    UnitChoice choice({DeviceChoice::Kind::Serial, QString(), kB});
    QCOMPARE(verdict_text(choice.decide(look("P0:ans:a:000000000000000A P1:ans:u:000000000000000C"))),
             QStringLiteral("wait"));
    // Both answering units carry other serials, so both are counted.
    QCOMPARE(choice.others_seen(), 2);
    QCOMPARE(verdict_text(choice.decide(look("P0:opened"))), QStringLiteral("wait"));
    // P1 is absent from the second look, so it drops out of the count, while P0, now opened, still
    // counts.
    QCOMPARE(choice.others_seen(), 1);
    // P1 went, so a unit plugged in at its path is asked again rather than passed over.
    QVERIFY(choice.probe_for(QStringLiteral("P1")) == Probe::Query);
    QCOMPARE(verdict_text(choice.decide(look("P0:opened P1:ans:u:" + kB))), QStringLiteral("open P1"));
    // P1 now answers with kB and is opened, so it is not among the others and the count stays at
    // P0 alone.
    QCOMPARE(choice.others_seen(), 1);
}

// Each row is a sequence of looks fed to one UnitArrivals; per look, the three lists give the
// comma-joined paths in each part of the news.
void UnitChoiceTest::arrivals_data()
{
    QTest::addColumn<QStringList>("looks");
    QTest::addColumn<QStringList>("arrived");   // per look, the paths taken, comma-separated
    QTest::addColumn<QStringList>("refused");   // per look, the paths told as refused
    QTest::addColumn<QStringList>("held");      // per look, the paths told as held by another program

    const QString there = "P1:ans:a:" + kB;
    // Not taken on the first look; taken from the second consecutive answering look, and again on
    // the third.
    QTest::newRow("taken on its second look in a row")
        << QStringList{there, there, there} << QStringList{"", "P1", "P1"} << QStringList{"", "", ""} << QStringList{"", "", ""};
    // The held look breaks the run, so P1 needs two more answering looks in a row.
    QTest::newRow("claimed between two looks: never taken on them")
        << QStringList{there, "P1:held", there, there} << QStringList{"", "", "", "P1"}
        << QStringList{"", "", "", ""} << QStringList{"", "", "", ""};
    QTest::newRow("silent once: the count starts again")
        << QStringList{there, "P1:silent", there, there} << QStringList{"", "", "", "P1"}
        << QStringList{"", "", "", ""} << QStringList{"", "", "", ""};
    // Told on the second consecutive refusal only; an empty look between refusals makes the later
    // ones a new refusal, told again on its second look.
    QTest::newRow("a refused open is told once it has lasted, once while it stays")
        << QStringList{"P1:refused", "P1:refused", "P1:pass", "", "P1:refused", "P1:refused"}
        << QStringList{"", "", "", "", "", ""} << QStringList{"", "P1", "", "", "", "P1"}
        << QStringList{"", "", "", "", "", ""};
    QTest::newRow("a node refused for its first moments: never told, taken once it answers")
        << QStringList{"P1:refused", there, there} << QStringList{"", "", "P1"} << QStringList{"", "", ""}
        << QStringList{"", "", ""};
    QTest::newRow("refused, gone, refused again: a new refusal, not yet told")
        << QStringList{"P1:refused", "", "P1:refused", "P1:refused"} << QStringList{"", "", "", ""}
        << QStringList{"", "", "", "P1"} << QStringList{"", "", "", ""};
    QTest::newRow("two at once, both taken")
        << QStringList{"P1:ans:a:" + kB + " P2:ans:u:" + kZeros, "P1:ans:a:" + kB + " P2:ans:u:" + kZeros}
        << QStringList{"", "P1,P2"} << QStringList{"", ""} << QStringList{"", ""};
    // After answering as another device, P3 is passed over on later looks and never taken.
    QTest::newRow("another device is never taken, nor asked again")
        << QStringList{"P3:ans:x:" + kB, "P3:pass", "P3:pass"} << QStringList{"", "", ""}
        << QStringList{"", "", ""} << QStringList{"", "", ""};
    // Held is told on the first such look and not repeated while it lasts; after P1 was free and
    // taken, holding it again is told anew.
    QTest::newRow("held by another program: told once while it stays so, taken once free")
        << QStringList{"P1:other", "P1:other", there, there, "P1:other"} << QStringList{"", "", "", "P1", ""}
        << QStringList{"", "", "", "", ""} << QStringList{"P1", "", "", "", "P1"};
}

// For each look, checks the probes from before it, then compares the news from take() with that
// look's expected paths.
void UnitChoiceTest::arrivals()
{
    QFETCH(QStringList, looks);
    QFETCH(QStringList, arrived);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, held);
    UnitArrivals station;
    for (int i = 0; i < looks.size(); ++i) {
        const BusLook seen = look(looks[i]);
        for (const SeenUnit &unit : seen.units)
            QCOMPARE(station.probe_for(unit.path) == Probe::Pass, unit.state == SeenUnit::State::Passed);
        const UnitArrivals::News news = station.take(seen);
        QStringList taken;
        for (const UnitArrivals::Arrival &arrival : news.arrived)
            taken << arrival.path;
        QStringList told(news.refused.begin(), news.refused.end());
        QCOMPARE(taken.join(','), arrived[i]);
        QCOMPARE(told.join(','), refused[i]);
        QCOMPARE(QStringList(news.held.begin(), news.held.end()).join(','), held[i]);
    }
}

// Each row is a sequence of events on one RefusalNotice, with one expected mark per event.
void UnitChoiceTest::refusal_notice_data()
{
    // Events: r a search refused, n one that found none (or one gone), o the
    // unit opened, e the caller's wait ends.
    QTest::addColumn<QString>("events");
    // Per event: T told by the search, - nothing; at e: N the caller tells
    // it now, B told before, 0 nothing to tell.
    QTest::addColumn<QString>("told");

    // One refusal alone is never told; the second in a row is told, and later ones are not told
    // again.
    QTest::newRow("refused for good: told on the second search, once") << "r r r r" << "- T - -";
    QTest::newRow("refused for its first moments after each restart: never told") << "r o n r o" << "- - - - -";
    QTest::newRow("a search without a refusal between: counted anew") << "r n r r" << "- - - T";
    // Opening in between resets the notice, so the next lasting refusal is told again.
    QTest::newRow("opened between two lasting refusals: told again") << "r r o r r" << "- T - - T";
    QTest::newRow("the wait ends on a first refusal: the caller tells it, the search no more")
        << "r e r r" << "- N - -";
    QTest::newRow("the wait ends after the search told it") << "r r e" << "- T B";
    QTest::newRow("the wait ends with nothing refused") << "n e" << "- 0";
    QTest::newRow("the wait ends after the refusal went") << "r n e" << "- - 0";
}

// Maps each event to its call on RefusalNotice and records a mark, then compares the joined marks
// with the row.
void UnitChoiceTest::refusal_notice()
{
    QFETCH(QString, events);
    QFETCH(QString, told);
    RefusalNotice notice;
    QStringList outcomes;
    for (const QString &event : events.split(' ')) {
        if (event == QLatin1String("e")) {
            // Indexed by the integer value of wait_ends(), so this order must follow the order of
            // its result values.
            static const char *const at_end[] = {"0", "B", "N"};
            outcomes << QLatin1String(at_end[int(notice.wait_ends())]);
        } else if (event == QLatin1String("o")) {
            notice.opened();
            outcomes << QStringLiteral("-");
        } else {
            bool tells = false;
            // The callback runs only when this search tells a refusal; tells records whether it
            // ran.
            notice.searched(event == QLatin1String("r"), [&tells] { tells = true; });
            outcomes << QLatin1String(tells ? "T" : "-");
        }
    }
    QCOMPARE(outcomes.join(' '), told);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(UnitChoiceTest)
#include "test_unit_choice.moc"
