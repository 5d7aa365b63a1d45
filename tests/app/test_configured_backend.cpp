// The devices a program entry plugs in, chosen from the environment.

#include "tests/support/debug_capture.h"
#include "interface_listing.h"

#include "app/configured_backend.h"
#include "app/program_lock_file.h"
#include "worker/program_lock.h"
#include "platform/bus.h"
#include "platform/bus_state.h"
#include "platform/windows_services.h"

#include <QTemporaryDir>
#include <QtTest>


namespace {

// Upper-cases the path first, so the vendor and product pair is found whatever case the path uses.
bool names_a_kest(const std::u16string &path)
{
    return QString::fromStdU16String(path).toUpper().contains(QLatin1String("VID_04D8&PID_003C"));
}

} // namespace

// QtTest runs these cases in declaration order, and they share the process environment and the
// installed bus backend, so each case sets the variables it needs and the later ones uninstall
// what they installed.
class ConfiguredBackendTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every case starts from one simulated unit in bootloader mode, with no state location
        // taken from the environment.
        qputenv("VELANDRIX_SIMULATOR", "bootloader");
        qunsetenv("VELANDRIX_SIM_STATE");
    }

    void nothing_is_on_the_bus_until_a_backend_is_installed()
    {
        // This runs before any call to install_configured_backend, so an empty listing of every
        // interface class shows that nothing is plugged in by default.
        QVERIFY(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)).empty());
    }

    void the_simulator_setting_plugs_in_a_simulated_device()
    {
        // With the "bootloader" setting from initTestCase, exactly one device is expected.
        install_configured_backend();
        const std::vector<std::u16string> paths = paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES));
        QCOMPARE(paths.size(), size_t(1));
        QVERIFY(names_a_kest(paths[0]));

        // Opening the listed path for shared, overlapped read and write proves the path leads to a
        // device that can be opened.
        HANDLE device = CreateFileW(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        QVERIFY(device != INVALID_HANDLE_VALUE);
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        QVERIFY(HidD_GetAttributes(device, &attributes));
        // The attributes must carry the same vendor and product that names_a_kest looks for in the
        // path.
        QCOMPARE(attributes.VendorID, USHORT(0x04D8));
        QCOMPARE(attributes.ProductID, USHORT(0x003C));
        QVERIFY(CloseHandle(device));
    }

    void the_simulator_setting_plugs_in_every_device()
    {
        // Forgets the interfaces seen in the previous case, whose backend is still installed, so
        // the listing below shows only this setting's devices.
        platform::forget_seen_interfaces();
        // Scenarios are separated by semicolons, one device each, so three are expected.
        qputenv("VELANDRIX_SIMULATOR", "bootloader;app-1.3;current");

        install_configured_backend();

        const std::vector<std::u16string> paths = paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES));
        QCOMPARE(paths.size(), size_t(3));
        for (const std::u16string &path : paths) {
            QVERIFY(names_a_kest(path));
            HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            QVERIFY(device != INVALID_HANDLE_VALUE);
            QVERIFY(CloseHandle(device));
        }
        // Uninstalls and forgets again so the next case starts with an empty bus.
        platform::install_backend(nullptr);
        platform::forget_seen_interfaces();
    }

    void a_malformed_setting_leaves_the_bus_empty()
    {
        platform::forget_seen_interfaces();
        qputenv("VELANDRIX_SIMULATOR", "no-such-scenario");
        // Captures stderr so the message about the bad scenario can be counted.
        StreamCapture errors(stderr);

        install_configured_backend();

        QVERIFY(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)).empty());
        // The unknown scenario yields exactly one line of complaint and no device.
        QCOMPARE(errors.text().count('\n'), 1);
    }

    // Only the stand-in's guard reads this: whether what the backend presents is real.
    void the_configured_backend_tells_whether_its_devices_are_real_data()
    {
        // An empty value in either column means the variable is unset, not set to an empty string.
        QTest::addColumn<QByteArray>("simulator");
        QTest::addColumn<QByteArray>("standin_on_hidapi");
        QTest::addColumn<bool>("real");
        // Only the value "1" marks hidapi devices as not real; "yes" and "0" leave them real, and
        // a simulator scenario is never real.
        QTest::newRow("hidapi") << QByteArray() << QByteArray() << true;
        QTest::newRow("hidapi, faked devices") << QByteArray() << QByteArray("1") << false;
        QTest::newRow("hidapi, any other value") << QByteArray() << QByteArray("yes") << true;
        QTest::newRow("hidapi, 0") << QByteArray() << QByteArray("0") << true;
        QTest::newRow("simulator") << QByteArray("app-1.3") << QByteArray() << false;
    }

    void the_configured_backend_tells_whether_its_devices_are_real()
    {
        QFETCH(QByteArray, simulator);
        QFETCH(QByteArray, standin_on_hidapi);
        QFETCH(bool, real);
        // Unsets on empty so that each row fully overrides whatever the previous row left.
        const auto set_or_unset = [](const char *name, const QByteArray &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set_or_unset("VELANDRIX_SIMULATOR", simulator);
        set_or_unset("VELANDRIX_STANDIN_ON_HIDAPI", standin_on_hidapi);

        install_configured_backend();

        const std::shared_ptr<platform::HidBackend> backend = platform::bus_backend();
        QVERIFY(backend);
        QCOMPARE(backend->presents_real_hardware(), real);
        // Uninstalls so the next row and the later cases do not inherit this backend.
        platform::install_backend(nullptr);
    }

    // Where the lock between programs lives, for the devices plugged in.
    void the_lock_between_programs_goes_with_the_devices_data()
    {
        QTest::addColumn<QString>("lock_setting");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("state");   // "file", "folder" or none
        QTest::addColumn<QString>("lock");    // relative to the folder; "host"; or none
        // Real devices with no setting use the host-wide file; an explicit VELANDRIX_LOCK_FILE
        // wins in every case.
        QTest::newRow("real devices") << QString() << false << QString() << "host";
        QTest::newRow("real devices, told where") << "told.lock" << false << QString() << "told.lock";
        // A simulated unit with no saved state gets no lock file at all, shown as an empty path.
        QTest::newRow("simulated, no state: its own devices") << QString() << true << QString() << QString();
        // Beside a state file the lock takes the state's name plus ".lock"; inside a state folder
        // it takes a fixed name.
        QTest::newRow("simulated, a state file") << QString() << true << "file" << "kest1.state.lock";
        QTest::newRow("simulated, a state folder") << QString() << true << "folder" << "velandrix-kest.lock";
        QTest::newRow("simulated, told where") << "told.lock" << true << "file" << "told.lock";
    }

    void the_lock_between_programs_goes_with_the_devices()
    {
        QFETCH(QString, lock_setting);
        QFETCH(bool, simulated);
        QFETCH(QString, state);
        QFETCH(QString, lock);
        QTemporaryDir dir;
        // Every path is placed in the temporary folder, so the comparison is of full paths and
        // nothing touches real locations.
        const auto in_dir = [&dir](const QString &name) { return QDir(dir.path()).filePath(name); };
        if (lock_setting.isEmpty())
            qunsetenv("VELANDRIX_LOCK_FILE");
        else
            qputenv("VELANDRIX_LOCK_FILE", in_dir(lock_setting).toUtf8());
        if (state.isEmpty())
            qunsetenv("VELANDRIX_SIM_STATE");
        else
            qputenv("VELANDRIX_SIM_STATE", (state == "file" ? in_dir("kest1.state") : dir.path()).toUtf8());

        // Turns the row's lock column into the full path program_lock_file should return: the host
        // file, nothing, or a file in the folder.
        const QString expected = lock == "host" ? ProgramLock::host_file()
                                                : lock.isEmpty() ? QString() : in_dir(lock);
        QCOMPARE(program_lock_file(simulated), expected);
        // Unsets both variables so later rows start clean, since this row's folder is deleted when
        // the case ends.
        qunsetenv("VELANDRIX_LOCK_FILE");
        qunsetenv("VELANDRIX_SIM_STATE");
    }
};

// Needs no widgets, so a GUI-less application is enough for the bus and the environment.
QTEST_GUILESS_MAIN(ConfiguredBackendTest)
#include "test_configured_backend.moc"
