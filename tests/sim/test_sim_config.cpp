// VELANDRIX_SIMULATOR texts: what good ones configure, and that a malformed
// one is refused with a message that names the bad part.

#include "link/bl_frame.h"
#include "sim/sim_config.h"

#include <QtTest>

namespace {

// Gives "-" for no fault, otherwise the command byte in hex with no 0x prefix, followed by "@" and
// the hex address when one is set; for instance a PROGRAM fault at 0x4000 ends in "@4000".
QString fault_text(const std::optional<sim::FaultPoint> &fault)
{
    if (!fault)
        return "-";
    QString text = QString::number(fault->command, 16);
    if (fault->address)
        text += "@" + QString::number(*fault->address, 16);
    return text;
}

// Every field of a configuration, in one line.
QString describe(const sim::Config &c)
{
    // Two zero-padded lowercase hex digits per byte, in stored order, so 0x0A becomes "0a".
    QString serial;
    for (uint8_t byte : c.serial)
        serial += QString("%1").arg(byte, 2, 16, QChar('0'));
    // QString::arg replaces the lowest-numbered placeholder left, multi-digit ones included, so
    // the chained arguments must keep the order %1 to %17. Comparing the whole line makes a
    // failure show every field at once.
    return QString("scenario=%1 serial=%2 rev=%3 restart=%4 keys=%5 fs=%6 unplug=%7 mute=%8 corrupt=%9 "
                   "erase-fails=%10 repeat=%11 no-access=%12 gone=%13 access-after=%14 no-hid=%15 driver=%16 "
                   "problem=%17")
        .arg(int(c.scenario))
        .arg(serial)
        .arg(c.board_revision)
        .arg(c.restart_ms)
        .arg(c.keys_ms)
        .arg(c.full_speed_timing)
        .arg(fault_text(c.unplug))
        .arg(fault_text(c.mute))
        .arg(c.corrupt_address ? QString::number(*c.corrupt_address, 16) : QString("-"))
        .arg(c.erase_fails)
        .arg(c.repeat_faults)
        .arg(c.no_access)
        .arg(c.gone)
        .arg(c.access_after_ms)
        .arg(c.no_hid)
        .arg(QString::fromStdString(c.usb_driver))
        .arg(c.usb_problem);
}

// Starts from a default Config and applies `change`, so each expected row lists only the fields
// that differ from the defaults; the lambdas capture nothing, which lets them convert to this
// function pointer.
QString with(void (*change)(sim::Config &))
{
    sim::Config c;
    change(c);
    return describe(c);
}

} // namespace

class TestSimConfig : public QObject {
    Q_OBJECT

private slots:
    void good_data();
    void good();
    void malformed_data();
    void malformed();
    void message_names_option_and_rule();
    void several_devices_data();
    void several_devices();
    void several_devices_malformed_data();
    void several_devices_malformed();
};

// Each row pairs an accepted text with the description of the Config it must produce.
void TestSimConfig::good_data()
{
    using sim::Config;
    using sim::Scenario;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // An empty change means "app-1.3" alone must parse to exactly the default Config.
    QTest::newRow("app-1.3") << "app-1.3" << with([](Config &) {});
    QTest::newRow("app-1.2") << "app-1.2" << with([](Config &c) { c.scenario = Scenario::App12; });
    QTest::newRow("bootloader") << "bootloader" << with([](Config &c) { c.scenario = Scenario::Bootloader; });
    QTest::newRow("blank") << "blank" << with([](Config &c) { c.scenario = Scenario::Blank; });
    QTest::newRow("current") << "current" << with([](Config &c) { c.scenario = Scenario::Current; });
    QTest::newRow("newer") << "newer" << with([](Config &c) { c.scenario = Scenario::Newer; });
    QTest::newRow("bootloader-1.2") << "bootloader-1.2" << with([](Config &c) { c.scenario = Scenario::Bootloader12; });
    QTest::newRow("other") << "other" << with([](Config &c) { c.scenario = Scenario::Other; });
    // A real serial unless asked otherwise: all zeros is a unit that shows none.
    QTest::newRow("default serial") << "bootloader" << with([](Config &c) {
        c.scenario = Scenario::Bootloader;
        c.serial = {0x4B, 0x45, 0x53, 0x54, 0x00, 0x00, 0x00, 0x01};
    });
    QTest::newRow("no serial, asked for") << "bootloader,serial=0000000000000000" << with([](Config &c) {
        c.scenario = Scenario::Bootloader;
        c.serial = {};
    });
    // Hex digits are accepted in either case ("fF"), and the bytes keep their written order.
    QTest::newRow("serial keeps its byte order") << "app-1.3,serial=00112233445566fF" << with([](Config &c) {
        c.serial = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF};
    });
    // Both ends of the 0-255 range are accepted; 256 and -1 are refused among the malformed rows.
    QTest::newRow("rev") << "bootloader,rev=255" << with([](Config &c) {
        c.scenario = Scenario::Bootloader;
        c.board_revision = 255;
    });
    QTest::newRow("rev 0") << "app-1.3,rev=0" << with([](Config &c) { c.board_revision = 0; });
    QTest::newRow("restart and keys") << "app-1.2,restart=0,keys=250" << with([](Config &c) {
        c.scenario = Scenario::App12;
        c.restart_ms = 0;
        c.keys_ms = 250;
    });
    QTest::newRow("usb=fs") << "app-1.3,usb=fs" << with([](Config &c) { c.full_speed_timing = true; });
    QTest::newRow("unplug command") << "app-1.3,unplug=enter" << with([](Config &c) {
        c.unplug = sim::FaultPoint{BL_CMD_ENTER_BOOTLOADER, std::nullopt};
    });
    QTest::newRow("unplug at hex address") << "blank,unplug=program@0x4000" << with([](Config &c) {
        c.scenario = Scenario::Blank;
        c.unplug = sim::FaultPoint{BL_CMD_PROGRAM, 0x4000u};
    });
    // A decimal address is accepted too: 8224 is 0x2020.
    QTest::newRow("mute at decimal address") << "app-1.3,mute=get@8224" << with([](Config &c) {
        c.mute = sim::FaultPoint{BL_CMD_GET_DATA, 0x2020u};
    });
    // Every command name is accepted, and a later mute or unplug replaces an earlier one, so only
    // mute=reset and unplug=sign remain.
    QTest::newRow("every command name")
        << "app-1.3,mute=query,unplug=erase,mute=complete,unplug=sign,mute=reset" << with([](Config &c) {
               c.mute = sim::FaultPoint{BL_CMD_RESET, std::nullopt};
               c.unplug = sim::FaultPoint{BL_CMD_SIGN, std::nullopt};
           });
    QTest::newRow("corrupt") << "app-1.3,corrupt=0x7FE0" << with([](Config &c) { c.corrupt_address = 0x7FE0u; });
    QTest::newRow("erase-fails and repeat") << "bootloader,erase-fails,repeat" << with([](Config &c) {
        c.scenario = Scenario::Bootloader;
        c.erase_fails = true;
        c.repeat_faults = true;
    });
    QTest::newRow("no-access") << "app-1.3,no-access" << with([](Config &c) { c.no_access = true; });
    QTest::newRow("no-hid") << "app-1.3,no-hid" << with([](Config &c) { c.no_hid = true; });
    QTest::newRow("driver") << "bootloader,driver=WinUSB" << with([](Config &c) {
        c.scenario = Scenario::Bootloader;
        c.usb_driver = "WinUSB";
    });
    QTest::newRow("problem") << "app-1.3,problem=43" << with([](Config &c) { c.usb_problem = 43; });
    QTest::newRow("gone") << "bootloader,gone" << with([](Config &c) {
        c.scenario = Scenario::Bootloader;
        c.gone = true;
    });
    QTest::newRow("access-after") << "app-1.3,access-after=50" << with([](Config &c) { c.access_after_ms = 50; });
}

// The error string is preset to "untouched" so the failure message still says something if parsing
// fails without setting it.
void TestSimConfig::good()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    std::string error = "untouched";
    const auto config = sim::parse_config(text.toStdString(), &error);
    QVERIFY2(config, error.c_str());
    QCOMPARE(describe(*config), expected);
}

// Each row gives a refused text, the part the message must quote, and a phrase the message must
// contain.
void TestSimConfig::malformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("bad_part");
    QTest::addColumn<QString>("hint");

    // Even an empty text names the empty scenario "" and suggests a valid scenario name.
    QTest::newRow("empty") << "" << "\"\"" << "app-1.3";
    QTest::newRow("unknown scenario") << "app-1.4" << "\"app-1.4\"" << "bootloader-1.2";
    // Scenario names are matched case-sensitively.
    QTest::newRow("scenario in capitals") << "APP-1.3" << "\"APP-1.3\"" << "app-1.3";
    QTest::newRow("rev not a number") << "app-1.3,rev=x" << "\"rev=x\"" << "rev takes a number 0-255";
    QTest::newRow("rev too big") << "app-1.3,rev=256" << "\"rev=256\"" << "0-255";
    QTest::newRow("rev negative") << "app-1.3,rev=-1" << "\"rev=-1\"" << "0-255";
    QTest::newRow("rev without value") << "app-1.3,rev" << "\"rev\"" << "0-255";
    QTest::newRow("serial short") << "app-1.3,serial=0011" << "\"serial=0011\"" << "16 hexadecimal digits";
    QTest::newRow("serial long") << "app-1.3,serial=00112233445566778" << "\"serial=00112233445566778\""
                                 << "16 hexadecimal digits";
    QTest::newRow("serial not hex") << "app-1.3,serial=001122334455667G" << "\"serial=001122334455667G\""
                                    << "16 hexadecimal digits";
    QTest::newRow("restart not a number") << "app-1.3,restart=soon" << "\"restart=soon\"" << "milliseconds";
    // A 20-digit number is too large for the value and must be refused, not wrapped.
    QTest::newRow("restart huge") << "app-1.3,restart=99999999999999999999" << "\"restart=99999999999999999999\""
                                  << "milliseconds";
    QTest::newRow("keys empty") << "app-1.2,keys=" << "\"keys=\"" << "milliseconds";
    QTest::newRow("usb other speed") << "app-1.3,usb=hs" << "\"usb=hs\"" << "fs";
    QTest::newRow("unplug unknown command") << "app-1.3,unplug=flash" << "\"unplug=flash\"" << "program";
    QTest::newRow("unplug bad address") << "app-1.3,unplug=program@0xZZ" << "\"unplug=program@0xZZ\""
                                        << "block address";
    QTest::newRow("mute empty address") << "app-1.3,mute=get@" << "\"mute=get@\"" << "block address";
    QTest::newRow("address on a command without one") << "app-1.3,mute=erase@0x2000" << "\"mute=erase@0x2000\""
                                                      << "for program and get";
    // 0x100000000 is 2^32, one more than a 32-bit address can hold.
    QTest::newRow("address beyond 32 bits") << "app-1.3,corrupt=0x100000000" << "\"corrupt=0x100000000\""
                                            << "block address";
    QTest::newRow("corrupt bare 0x") << "app-1.3,corrupt=0x" << "\"corrupt=0x\"" << "block address";
    QTest::newRow("flag with value") << "app-1.3,repeat=yes" << "\"repeat=yes\"" << "no value";
    QTest::newRow("no-access with value") << "app-1.3,no-access=1" << "\"no-access=1\"" << "no value";
    QTest::newRow("no-hid with value") << "app-1.3,no-hid=1" << "\"no-hid=1\"" << "no value";
    QTest::newRow("driver without a name") << "app-1.3,driver=" << "\"driver=\"" << "driver's name";
    QTest::newRow("driver with a space") << "app-1.3,driver=Win USB" << "\"driver=Win USB\"" << "driver's name";
    QTest::newRow("problem 0") << "app-1.3,problem=0" << "\"problem=0\"" << "problem code 1-999";
    QTest::newRow("problem not a number") << "app-1.3,problem=x" << "\"problem=x\"" << "problem code 1-999";
    QTest::newRow("gone with value") << "app-1.3,gone=1" << "\"gone=1\"" << "no value";
    QTest::newRow("access-after without value") << "app-1.3,access-after" << "\"access-after\"" << "milliseconds";
    QTest::newRow("unknown option") << "app-1.3,fast" << "\"fast\"" << "unknown option";
    // An empty part between commas, and one after a trailing comma, are reported as the unknown
    // option "" rather than skipped.
    QTest::newRow("empty option") << "app-1.3,,usb=fs" << "\"\"" << "unknown option";
    QTest::newRow("trailing comma") << "app-1.3," << "\"\"" << "unknown option";
    // A setting from a script may carry anything; its message stays one line.
    QTest::newRow("line break in the scenario") << "app-1.3\n" << "\"app-1.3\\n\"" << "app-1.3";
    QTest::newRow("control characters in an option") << "app-1.3,usb=\tfs\x01\x7f"
                                                     << "\"usb=\\tfs\\x01\\x7f\"" << "fs";
    QTest::newRow("line break in an unknown option") << "app-1.3,fast\r\nslow" << "\"fast\\r\\nslow\""
                                                     << "unknown option";
}

// Checks only the fixed prefix, the quoted bad part, the hint phrase, and that the message has no
// line break.
void TestSimConfig::malformed()
{
    QFETCH(QString, text);
    QFETCH(QString, bad_part);
    QFETCH(QString, hint);
    std::string error;
    QVERIFY(!sim::parse_config(text.toStdString(), &error));
    const QString message = QString::fromStdString(error);
    QVERIFY2(message.startsWith("VELANDRIX_SIMULATOR: "), qPrintable(message));
    QVERIFY2(message.contains(bad_part), qPrintable(message));
    QVERIFY2(message.contains(hint), qPrintable(message));
    QVERIFY2(!message.contains('\n'), qPrintable(message));
}

void TestSimConfig::message_names_option_and_rule()
{
    std::string error;
    // usb=fs is valid, rev=x is the first bad part, and serial=zz after it is never reported.
    QVERIFY(!sim::parse_config("app-1.3,usb=fs,rev=x,serial=zz", &error));
    // The first bad part is the one named.
    QCOMPARE(QString::fromStdString(error),
             QString("VELANDRIX_SIMULATOR: bad option \"rev=x\": rev takes a number 0-255"));
}

// Devices are separated by ';', and each part is parsed as its own configuration with its own
// options.
void TestSimConfig::several_devices_data()
{
    using sim::Config;
    using sim::Scenario;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one") << "bootloader,usb=fs"
                         << QStringList{with([](Config &c) {
                                c.scenario = Scenario::Bootloader;
                                c.full_speed_timing = true;
                            })};
    // Options and faults belong to their own part only.
    QTest::newRow("three, each its own options")
        << "bootloader,serial=000000000000000A;app-1.3,unplug=erase;current,rev=7"
        << QStringList{with([](Config &c) {
                           c.scenario = Scenario::Bootloader;
                           // An explicit serial on one part overrides that part's default.
                           c.serial = {0, 0, 0, 0, 0, 0, 0, 0x0A};
                       }),
                       with([](Config &c) {
                           c.unplug = sim::FaultPoint{BL_CMD_ERASE, std::nullopt};
                           // Parts without a serial take default_serial of their 1-based position,
                           // so the second and third parts get 2 and 3.
                           c.serial = sim::default_serial(2);
                       }),
                       with([](Config &c) {
                           c.scenario = Scenario::Current;
                           c.board_revision = 7;
                           c.serial = sim::default_serial(3);
                       })};
    // Units of one bench are told apart by their serials, as real ones are.
    QTest::newRow("default serials, each its own")
        << "bootloader;bootloader"
        << QStringList{with([](Config &c) {
                           // Two identical parts still get different serials, ending in 01 and 02.
                           c.scenario = Scenario::Bootloader;
                           c.serial = {0x4B, 0x45, 0x53, 0x54, 0x00, 0x00, 0x00, 0x01};
                       }),
                       with([](Config &c) {
                           c.scenario = Scenario::Bootloader;
                           c.serial = {0x4B, 0x45, 0x53, 0x54, 0x00, 0x00, 0x00, 0x02};
                       })};
}

void TestSimConfig::several_devices()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    std::string error = "untouched";
    // parse_configs returns one Config per part, in the order written.
    const auto configs = sim::parse_configs(text.toStdString(), &error);
    QVERIFY2(configs, error.c_str());
    QStringList described;
    for (const sim::Config &config : *configs)
        described << describe(config);
    QCOMPARE(described, expected);
}

// A single part's error has no device prefix; errors in later parts are prefixed with "device N:"
// using the 1-based part number.
void TestSimConfig::several_devices_malformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("one part, as always") << "app-1.3,rev=x"
                                         << "VELANDRIX_SIMULATOR: bad option \"rev=x\": rev takes a number 0-255";
    QTest::newRow("second part") << "app-1.3;bootloader,rev=x"
                                 << "VELANDRIX_SIMULATOR: device 2: bad option \"rev=x\": rev takes a number 0-255";
    // A trailing ';' creates an empty second part, which is refused as the unknown scenario "".
    QTest::newRow("trailing semicolon")
        << "app-1.3;" << "VELANDRIX_SIMULATOR: device 2: unknown scenario \"\": one of app-1.3, app-1.2, bootloader, "
                         "blank, current, newer, bootloader-1.2, other";
    // Text after ';' starts a new device, so an option placed there is read as that device's
    // scenario name.
    QTest::newRow("option meant for the first part")
        << "app-1.3;serial=0000000000000001" << "VELANDRIX_SIMULATOR: device 2: unknown scenario "
                                                "\"serial=0000000000000001\": one of app-1.3, app-1.2, bootloader, "
                                                "blank, current, newer, bootloader-1.2, other";
}

void TestSimConfig::several_devices_malformed()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    std::string error;
    // The whole message must match exactly, prefix and list of scenario names included.
    QVERIFY(!sim::parse_configs(text.toStdString(), &error));
    QCOMPARE(QString::fromStdString(error), message);
}

QTEST_GUILESS_MAIN(TestSimConfig)
#include "test_sim_config.moc"
