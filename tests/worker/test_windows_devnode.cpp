// What the look at USB makes of Windows' records of a device node with the
// Kest I's hardware id: its driver service, its status and problem code, as
// the Device Manager shows them for the usual cases. Built and run on both
// builds: natively, and as a Windows program under Wine.

#include "worker/usb_cause.h"
#include "worker/windows_devnode.h"

#include <QtTest>

Q_DECLARE_METATYPE(DevnodeRecord)

namespace {

// Status words as CM_Get_DevNode_Status reports them: a started device
// (DN_DRIVER_LOADED, DN_STARTED, DN_DISABLEABLE, DN_REMOVABLE, DN_NT_ENUMERATOR,
// DN_NT_DRIVER), and one with a problem (DN_HAS_PROBLEM instead of DN_STARTED).
constexpr unsigned long STARTED = 0x0180600A;
constexpr unsigned long WITH_PROBLEM = 0x01806402;

const QString PORT = QStringLiteral("Port_#0002.Hub_#0001");

} // namespace

class WindowsDevnodeTest : public QObject
{
    Q_OBJECT

private slots:
    void records_data()
    {
        QTest::addColumn<DevnodeRecord>("record");
        QTest::addColumn<bool>("a_unit");     // false: a composite parent, not a unit of its own
        QTest::addColumn<QString>("cause");   // empty: HID reaches it
        QTest::addColumn<QString>("driver");
        QTest::addColumn<int>("problem");

        QTest::newRow("HidUsb, started") << DevnodeRecord{PORT, "HidUsb", STARTED, 0} << true << "" << "" << 0;
        QTest::newRow("HIDUSB, as a registry may spell it")
            << DevnodeRecord{PORT, "HIDUSB", STARTED, 0} << true << "" << "" << 0;
        QTest::newRow("WinUSB installed over it")
            << DevnodeRecord{PORT, "WinUSB", STARTED, 0} << true << "no-hid-interface" << "WinUSB" << 0;
        QTest::newRow("libusbK") << DevnodeRecord{PORT, "libusbK", STARTED, 0} << true << "no-hid-interface"
                                 << "libusbK" << 0;
        QTest::newRow("libusb0 that failed to start")
            << DevnodeRecord{PORT, "libusb0", WITH_PROBLEM, 10} << true << "no-hid-interface" << "libusb0" << 0;
        QTest::newRow("no driver installed (code 28)")
            << DevnodeRecord{PORT, "", WITH_PROBLEM, 28} << true << "stopped" << "" << 28;
        QTest::newRow("HidUsb, cannot start (code 10)")
            << DevnodeRecord{PORT, "HidUsb", WITH_PROBLEM, 10} << true << "stopped" << "" << 10;
        QTest::newRow("descriptor request failed (code 43)")
            << DevnodeRecord{PORT, "", WITH_PROBLEM, 43} << true << "stopped" << "" << 43;
        QTest::newRow("disabled (code 22)")
            << DevnodeRecord{PORT, "HidUsb", 0x01802400, 22} << true << "disabled" << "" << 22;
        QTest::newRow("a problem code without DN_HAS_PROBLEM is no problem")
            << DevnodeRecord{PORT, "HidUsb", STARTED, 43} << true << "" << "" << 0;
        QTest::newRow("no service and no problem")
            << DevnodeRecord{PORT, "", STARTED, 0} << true << "no-hid-interface" << "" << 0;
        QTest::newRow("the parent of a composite device")
            << DevnodeRecord{PORT, "usbccgp", STARTED, 0} << false << "" << "" << 0;
    }

    void records()
    {
        QFETCH(DevnodeRecord, record);
        QFETCH(bool, a_unit);
        QFETCH(QString, cause);
        QFETCH(QString, driver);
        QFETCH(int, problem);
        const std::optional<UsbUnit> unit = usb_unit_of(record);
        QCOMPARE(unit.has_value(), a_unit);
        if (!unit)
            return;
        QCOMPARE(unit->location, PORT);
        const std::optional<UsbCause> found = cause_of(*unit);
        QCOMPARE(found ? usb_cause_name(found->kind) : QString(), cause);
        QCOMPARE(unit->hid_interface, cause.isEmpty());
        if (!found)
            return;
        QCOMPARE(found->location, PORT);
        QCOMPARE(found->driver, driver);
        QCOMPARE(int(found->problem), problem);
    }
};

QTEST_GUILESS_MAIN(WindowsDevnodeTest)
#include "test_windows_devnode.moc"
