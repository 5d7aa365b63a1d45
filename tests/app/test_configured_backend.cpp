// The devices a program entry plugs in, chosen from the environment.

#include "tests/support/debug_capture.h"
#include "interface_listing.h"

#include "app/configured_backend.h"
#include "platform/bus.h"
#include "platform/windows_services.h"

#include <QtTest>


namespace {

bool names_a_kest(const std::u16string &path)
{
    return QString::fromStdU16String(path).toUpper().contains(QLatin1String("VID_04D8&PID_003C"));
}

} // namespace

class ConfiguredBackendTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("VELANDRIX_SIMULATOR", "bootloader");
        qunsetenv("VELANDRIX_SIM_STATE");
    }

    void nothing_is_on_the_bus_until_a_backend_is_installed()
    {
        QVERIFY(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)).empty());
    }

    void the_simulator_setting_plugs_in_a_simulated_device()
    {
        install_configured_backend();
        const std::vector<std::u16string> paths = paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES));
        QCOMPARE(paths.size(), size_t(1));
        QVERIFY(names_a_kest(paths[0]));

        HANDLE device = CreateFileW(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        QVERIFY(device != INVALID_HANDLE_VALUE);
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        QVERIFY(HidD_GetAttributes(device, &attributes));
        QCOMPARE(attributes.VendorID, USHORT(0x04D8));
        QCOMPARE(attributes.ProductID, USHORT(0x003C));
        QVERIFY(CloseHandle(device));
    }

    void a_malformed_setting_leaves_the_bus_empty()
    {
        platform::forget_seen_interfaces();
        qputenv("VELANDRIX_SIMULATOR", "no-such-scenario");
        StreamCapture errors(stderr);

        install_configured_backend();

        QVERIFY(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)).empty());
        QCOMPARE(errors.text().count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(ConfiguredBackendTest)
#include "test_configured_backend.moc"
