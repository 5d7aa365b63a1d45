// What a search tells of USB while it finds no Kest I it can use, pass by
// pass, with its time handed in: each cause once while it stands, the hint
// after 30 s of nothing, the unit that keeps coming back. No device, no thread.

#include "worker/usb_watch.h"

#include <QtTest>

#include <vector>

namespace {

// Feeds a UsbWatch a timed list of passes and checks which causes it reports after each pass and
// what last_cause holds at the end. Each Pass is one step: Reached calls reached(at_ms), Looked
// calls not_reached with the listed units and the restarting flag, and Identified calls
// identified() with no time and expects nothing. The builders below assemble passes and mark those
// at which a cause is expected, so each data row reads as a timeline in milliseconds. Causes are
// compared by name plus location, which keeps the causes of different units apart.
struct Pass {
    enum class Kind { Reached, Looked, Identified };
    int64_t at_ms = 0;
    Kind kind = Kind::Looked;
    std::vector<UsbUnit> usb;   // Looked: what USB showed
    QStringList told;           // each cause told then: its name, and its place if it has one
    bool restarting = false;    // Looked: the held unit is away to restart
};

// Reached and looked passes may expect causes; identified passes never do, because identified()
// returns nothing.
Pass reached(int64_t at_ms, QStringList told = {})
{
    return {at_ms, Pass::Kind::Reached, {}, told};
}

Pass looked(int64_t at_ms, std::vector<UsbUnit> usb, QStringList told = {})
{
    return {at_ms, Pass::Kind::Looked, std::move(usb), told};
}

Pass identified(int64_t at_ms)
{
    return {at_ms, Pass::Kind::Identified, {}, {}};
}

// While the held unit is away to restart.
Pass restarting(Pass pass)
{
    pass.restarting = true;
    return pass;
}

// One empty look a second over [from, to).
std::vector<Pass> nothing_from(int64_t from_ms, int64_t to_ms, std::vector<Pass> passes = {})
{
    // For example, nothing_from(0, 61000) appends 61 looks, at 0, 1000 ... 60000, to passes.
    for (int64_t at = from_ms; at < to_ms; at += 1000)
        passes.push_back(looked(at, {}));
    return passes;
}

std::vector<Pass> with_told(std::vector<Pass> passes, int64_t at_ms, const QString &told)
{
    // Adds told to the expectation of every pass at at_ms and leaves the other passes silent.
    for (Pass &pass : passes) {
        if (pass.at_ms == at_ms)
            pass.told << told;
    }
    return passes;
}

// One location, 1-1, in four states. The rows show that WITH_HID, the only one with the flag set,
// yields no cause, WITHOUT_HID and UNDER_WINUSB yield no-hid-interface, and STOPPED_43 yields
// stopped.
const UsbUnit WITHOUT_HID{"1-1", false, "", 0};
const UsbUnit UNDER_WINUSB{"1-1", false, "WinUSB", 0};
const UsbUnit STOPPED_43{"1-1", false, "", 43};
const UsbUnit WITH_HID{"1-1", true, "", 0};

QString named(const UsbCause &cause)
{
    // Gives "stopped 1-1" for a cause with a location and "not-on-usb" for one without.
    return cause.location.isEmpty() ? usb_cause_name(cause.kind) : usb_cause_name(cause.kind) + " " + cause.location;
}

} // namespace

// Lets the pass list serve as a data column.
Q_DECLARE_METATYPE(std::vector<Pass>)

class UsbWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void passes_data()
    {
        QTest::addColumn<std::vector<Pass>>("passes");
        QTest::addColumn<QString>("ends_on");   // last_cause() after the passes; empty: none

        // A cause is told only on the second look in a row that sees it, and not again while it
        // stands.
        QTest::newRow("a unit without HID: told on the second look, once")
            << std::vector<Pass>{looked(0, {WITHOUT_HID}), looked(1000, {WITHOUT_HID}, {"no-hid-interface 1-1"}),
                                 looked(2000, {WITHOUT_HID}), looked(3000, {WITHOUT_HID})}
            << "no-hid-interface 1-1";
        // A look followed by a reach is too short to tell anything.
        QTest::newRow("on USB a moment before its HID interface: nothing")
            << std::vector<Pass>{looked(0, {WITHOUT_HID}), reached(1000)} << "";
        QTest::newRow("reached by HID but not listed yet: nothing")
            << std::vector<Pass>{looked(0, {WITH_HID}), looked(1000, {WITH_HID})} << "";
        QTest::newRow("the cause changes: told again")
            << std::vector<Pass>{looked(0, {UNDER_WINUSB}), looked(1000, {UNDER_WINUSB}, {"no-hid-interface 1-1"}),
                                 looked(2000, {STOPPED_43}), looked(3000, {STOPPED_43}, {"stopped 1-1"})}
            << "stopped 1-1";
        // The empty look at 2000 clears the cause, so it needs two more looks before it is told
        // again.
        QTest::newRow("unplugged and back as it was: told again")
            << std::vector<Pass>{looked(0, {STOPPED_43}), looked(1000, {STOPPED_43}, {"stopped 1-1"}),
                                 looked(2000, {}), looked(3000, {STOPPED_43}),
                                 looked(4000, {STOPPED_43}, {"stopped 1-1"})}
            << "stopped 1-1";
        // A reach in between does not clear the standing cause; only identified does, as the next
        // row shows.
        QTest::newRow("a cause that stood while a unit was reached: not news")
            << std::vector<Pass>{looked(0, {STOPPED_43}), looked(1000, {STOPPED_43}, {"stopped 1-1"}), reached(2000),
                                 looked(3000, {STOPPED_43}), looked(4000, {STOPPED_43})}
            << "stopped 1-1";
        QTest::newRow("a unit identified since: the same cause is news again")
            << std::vector<Pass>{looked(0, {STOPPED_43}), looked(1000, {STOPPED_43}, {"stopped 1-1"}), reached(2000),
                                 identified(2500), looked(3000, {STOPPED_43}),
                                 looked(4000, {STOPPED_43}, {"stopped 1-1"})}
            << "stopped 1-1";
        // Fourteen restarting looks, from 1000 to 14000, stay silent, and the unit is reached at
        // 15000.
        QTest::newRow("restarting: a unit that gets its driver within 14 looks is not told")
            << [] {
                   std::vector<Pass> passes{identified(0)};
                   for (int64_t at = 1000; at <= 14000; at += 1000)
                       passes.push_back(restarting(looked(at, {WITHOUT_HID})));
                   passes.push_back(reached(15000));
                   return passes;
               }()
            << "";
        // Restarting delays the cause to the 15th look, at 15000, and it is still told only once.
        QTest::newRow("restarting: one that does not is told on the 15th look")
            << [] {
                   std::vector<Pass> passes{identified(0)};
                   for (int64_t at = 1000; at <= 16000; at += 1000)
                       passes.push_back(restarting(looked(at, {WITHOUT_HID})));
                   return with_told(passes, 15000, "no-hid-interface 1-1");
               }()
            << "no-hid-interface 1-1";
        QTest::newRow("two units, each told")
            << std::vector<Pass>{looked(0, {STOPPED_43, UsbUnit{"1-2", false, "usbfs", 0}}),
                                 looked(1000, {STOPPED_43, UsbUnit{"1-2", false, "usbfs", 0}},
                                        {"stopped 1-1", "no-hid-interface 1-2"})}
            << "stopped 1-1";
        // Of 61 empty looks from 0 to 60000, only the one at 30000 tells the hint.
        QTest::newRow("nothing for 30 s: the hint, once")
            << with_told(nothing_from(0, 61000), 30000, "not-on-usb") << "not-on-usb";
        // Looks at 0 to 29000 tell nothing, yet last_cause already holds not-on-usb: it reports
        // the standing cause, whether told or not.
        QTest::newRow("nothing for 29 s: no hint") << nothing_from(0, 30000) << "not-on-usb";
        // Once a unit was reached, 50 s of empty looks give no hint, although the cause stands.
        QTest::newRow("a unit seen first: no hint later")
            << nothing_from(11000, 61000, {looked(0, {}), reached(10000)}) << "not-on-usb";
        QTest::newRow("the last pass reached a unit: nothing to end on")
            << std::vector<Pass>{looked(0, {STOPPED_43}), looked(1000, {STOPPED_43}, {"stopped 1-1"}), reached(2000)}
            << "";
        // After the first reach, the unit returns at 2000, 4000 and 6000; the third return is told
        // as unsteady, and ending on a reach leaves no cause.
        QTest::newRow("back three times within 30 s, never identified: told once")
            << std::vector<Pass>{reached(0),     looked(1000, {}), reached(2000), looked(3000, {}),
                                 reached(4000),  looked(5000, {}), reached(6000, {"unsteady"}),
                                 looked(7000, {}), reached(8000)}
            << "";
        // Appearing without HID counts as coming back. Each appearance lasts one look, so
        // no-hid-interface is never told, and unsteady stays the last cause even after an empty
        // look.
        QTest::newRow("back three times on USB alone")
            << std::vector<Pass>{looked(0, {WITHOUT_HID}),  looked(1000, {}), looked(2000, {WITHOUT_HID}),
                                 looked(3000, {}),          looked(4000, {WITHOUT_HID}), looked(5000, {}),
                                 looked(6000, {WITHOUT_HID}, {"unsteady"}), looked(7000, {})}
            << "unsteady";
        // The returns at 2000, 20000 and 40000 span more than 30 s from the first reach, so
        // nothing is told.
        QTest::newRow("back three times over more than 30 s: nothing")
            << std::vector<Pass>{reached(0),     looked(1000, {}),  reached(2000), looked(3000, {}),
                                 reached(20000), looked(21000, {}), reached(40000)}
            << "";
        // identified at 4500 resets the count, so the returns at 6000 and 8000 are only the first
        // two.
        QTest::newRow("identified in between: counted anew")
            << std::vector<Pass>{reached(0),    looked(1000, {}), reached(2000), looked(3000, {}),
                                 reached(4000), identified(4500), looked(5000, {}), reached(6000),
                                 looked(7000, {}), reached(8000)}
            << "";
        // After identified at 6500, the returns at 8000, 10000 and 12000 make three again, and
        // unsteady is told a second time.
        QTest::newRow("identified, then unsteady again: told again")
            << std::vector<Pass>{reached(0),     looked(1000, {}), reached(2000), looked(3000, {}),
                                 reached(4000),  looked(5000, {}), reached(6000, {"unsteady"}), identified(6500),
                                 looked(7000, {}), reached(8000), looked(9000, {}), reached(10000),
                                 looked(11000, {}), reached(12000, {"unsteady"})}
            << "";
    }

    void passes()
    {
        QFETCH(std::vector<Pass>, passes);
        QFETCH(QString, ends_on);
        // Each row gets a fresh watch, fed every pass in order with the times given.
        UsbWatch watch;
        for (const Pass &pass : passes) {
            std::vector<UsbCause> news;
            switch (pass.kind) {
            case Pass::Kind::Reached:
                news = watch.reached(pass.at_ms);
                break;
            case Pass::Kind::Looked:
                news = watch.not_reached(pass.at_ms, pass.usb, pass.restarting);
                break;
            case Pass::Kind::Identified:
                // identified takes no time and reports nothing, so news stays empty and the pass
                // must expect none.
                watch.identified();
                break;
            }
            QStringList told;
            for (const UsbCause &cause : news)
                told << named(cause);
            // Fails at the first pass whose causes differ, naming its time and both lists.
            QVERIFY2(told == pass.told, qPrintable(QStringLiteral("at %1 ms: told %2, expected %3")
                                                       .arg(pass.at_ms)
                                                       .arg(told.join(", "), pass.told.join(", "))));
        }
        const std::optional<UsbCause> last = watch.last_cause();
        // Compares by name, with an empty string standing for no cause.
        QCOMPARE(last ? named(*last) : QString(), ends_on);
    }
};

QTEST_GUILESS_MAIN(UsbWatchTest)
#include "test_usb_watch.moc"
