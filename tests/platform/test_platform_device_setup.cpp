// The device-setup and HID class services over a scripted bus: what the
// enumeration holds, the detail query's sizes, attributes and strings.

#include "interface_listing.h"
#include "scripted_backend.h"

#include "platform/bus.h"
#include "platform/windows_services.h"
#include "tests/support/device_setup_faults.h"

#include <QtTest>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// All four paths name interfaces of the same class; A and C differ only in their instance part.
const std::u16string kPathA = u"\\\\?\\hid#vid_04d8&pid_003c#7&aaaa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kPathB = u"\\\\?\\hid#vid_046d&pid_c077#7&bbbb&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kPathC = u"\\\\?\\hid#vid_04d8&pid_003c#7&cccc&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kPathD = u"\\\\?\\hid#vid_1234&pid_5678#7&dddd&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Taken from the HID service under test rather than written out; `the_hid_class_guid` checks its
// value.
GUID hid_guid()
{
    GUID guid;
    HidD_GetHidGuid(&guid);
    return guid;
}

// The record's header up to `DevicePath`, then the path and its NUL in 16-bit units. `kPathA` is
// 78 units, so it needs the offset plus 79 × 2 = 158 bytes.
DWORD needed_for(const std::u16string &path)
{
    return DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(WCHAR));
}

} // namespace

class PlatformDeviceSetupTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<scripted::ScriptedBackend> backend;
    // `cleanup` destroys any list still held here. A test that destroys its list itself must reset
    // this to `INVALID_HANDLE_VALUE`.
    HDEVINFO list = INVALID_HANDLE_VALUE;
    // Filled by `list_two_interfaces` with the record of index 0, interface A.
    SP_DEVICE_INTERFACE_DATA first{};

    // A list over A and B, and the record of its first interface.
    void list_two_interfaces()
    {
        backend->add(scripted::kest_interface(kPathA));
        backend->add(scripted::kest_interface(kPathB));
        const GUID guid = hid_guid();
        list = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES);
        QVERIFY(list != INVALID_HANDLE_VALUE);
        // The record's size must be set before enumerating; `enumeration_checks_its_arguments`
        // shows that an unset or short size is refused.
        first.cbSize = sizeof(first);
        QVERIFY(SetupDiEnumDeviceInterfaces(list, nullptr, &guid, 0, &first));
    }

private slots:
    void init()
    {
        backend = std::make_shared<scripted::ScriptedBackend>();
        // The process remembers interfaces it has seen, even on a bus installed earlier.
        // Forgetting them here keeps one test's interfaces out of the next.
        platform::forget_seen_interfaces();
        platform::install_backend(backend);
        list = INVALID_HANDLE_VALUE;
    }

    void cleanup()
    {
        if (list != INVALID_HANDLE_VALUE)
            QVERIFY(SetupDiDestroyDeviceInfoList(list));
        device_setup_faults::clear();
        platform::install_backend(nullptr);
        // Every list and handle a test opened must be closed by the end of `cleanup`.
        QCOMPARE(platform::open_device_info_lists(), 0);
        QCOMPARE(platform::open_device_handles(), 0);
    }

    void the_hid_class_guid()
    {
        const GUID guid = hid_guid();
        // Each of the GUID's four fields is compared against the fixed class value.
        QCOMPARE(guid.Data1, uint32_t(0x4D1E55B2));
        QCOMPARE(guid.Data2, uint16_t(0xF16F));
        QCOMPARE(guid.Data3, uint16_t(0x11CF));
        const uint8_t tail[8] = {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
        QVERIFY(std::memcmp(guid.Data4, tail, 8) == 0);
    }

    void interfaces_seen_once_stay_in_the_enumeration()
    {
        backend->add(scripted::kest_interface(kPathA));
        backend->add(scripted::kest_interface(kPathB));
        QCOMPARE(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)), (std::vector<std::u16string>{kPathA, kPathB}));

        // A goes absent and C arrives, yet A stays listed, inactive, in its first place.
        backend->set_present(kPathA, false);
        backend->add(scripted::kest_interface(kPathC));
        const std::vector<ListedInterface> all = list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES);
        QCOMPARE(paths_of(all), (std::vector<std::u16string>{kPathA, kPathB, kPathC}));
        QVERIFY(!all[0].active);
        QVERIFY(all[1].active && all[2].active);
        // With `DIGCF_PRESENT` only the active interfaces are listed.
        QCOMPARE(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES | DIGCF_PRESENT)),
                 (std::vector<std::u16string>{kPathB, kPathC}));
        SetLastError(ERROR_SUCCESS);
        // An interface that is listed but absent cannot be opened; the error is file-not-found.
        QCOMPARE(scripted::open_path(kPathA), INVALID_HANDLE_VALUE);
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);

        // Another bus: what the process saw before is still listed.
        auto other = std::make_shared<scripted::ScriptedBackend>();
        other->add(scripted::kest_interface(kPathD));
        platform::install_backend(other);
        QCOMPARE(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)),
                 (std::vector<std::u16string>{kPathA, kPathB, kPathC, kPathD}));

        // Once forgotten, only what the current bus has remains.
        platform::forget_seen_interfaces();
        QCOMPARE(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)), (std::vector<std::u16string>{kPathD}));
    }

    // Devices plugged in before the process started and gone since.
    void interfaces_the_system_keeps_of_devices_gone_are_listed_in_place()
    {
        // Both absent interfaces are added among the present ones, so their position in the
        // listing can be checked.
        scripted::Interface gone_before = scripted::kest_interface(kPathA);
        gone_before.present = false;
        scripted::Interface gone_after = scripted::kest_interface(kPathD);
        gone_after.present = false;
        for (const scripted::Interface &interface :
             {gone_before, scripted::kest_interface(kPathB), gone_after, scripted::kest_interface(kPathC)})
            backend->add(interface);

        const std::vector<ListedInterface> all = list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES);
        // The listing keeps insertion order, absent interfaces included, with `active` false for A
        // and D.
        QCOMPARE(paths_of(all), (std::vector<std::u16string>{kPathA, kPathB, kPathD, kPathC}));
        QCOMPARE((std::vector<bool>{all[0].active, all[1].active, all[2].active, all[3].active}),
                 (std::vector<bool>{false, true, false, true}));
        QCOMPARE(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES | DIGCF_PRESENT)),
                 (std::vector<std::u16string>{kPathB, kPathC}));
        for (const std::u16string &path : {kPathA, kPathD}) {
            SetLastError(ERROR_SUCCESS);
            QCOMPARE(scripted::open_path(path), INVALID_HANDLE_VALUE);
            QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        }

        // Back on its port: the same interface, present again, in its place.
        backend->set_present(kPathA, true);
        const std::vector<ListedInterface> again = list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES | DIGCF_PRESENT);
        QCOMPARE(paths_of(again), (std::vector<std::u16string>{kPathA, kPathB, kPathC}));
        HANDLE device = scripted::open_path(kPathA);
        QVERIFY(device != INVALID_HANDLE_VALUE);
        CloseHandle(device);
    }

    void a_list_is_a_snapshot()
    {
        // C is added after the list was made and must not appear in it.
        list_two_interfaces();
        backend->add(scripted::kest_interface(kPathC));
        const GUID guid = hid_guid();
        SP_DEVICE_INTERFACE_DATA data;
        data.cbSize = sizeof(data);
        QVERIFY(SetupDiEnumDeviceInterfaces(list, nullptr, &guid, 1, &data));
        SetLastError(ERROR_SUCCESS);
        // Index 1 is B; index 2 would be C, but the list holds only the two interfaces it had at
        // creation.
        QVERIFY(!SetupDiEnumDeviceInterfaces(list, nullptr, &guid, 2, &data));
        QCOMPARE(GetLastError(), ERROR_NO_MORE_ITEMS);
    }

    // Each row breaks one argument and names the error expected. Index 2 is one past the two
    // interfaces listed.
    void enumeration_checks_its_arguments_data()
    {
        QTest::addColumn<int>("cb_size");
        QTest::addColumn<bool>("hid_class");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("error");
        QTest::newRow("record too small") << int(sizeof(SP_DEVICE_INTERFACE_DATA)) - 4 << true << 0
                                          << uint(ERROR_INVALID_USER_BUFFER);
        QTest::newRow("record size unset") << 0 << true << 0 << uint(ERROR_INVALID_USER_BUFFER);
        QTest::newRow("other class") << int(sizeof(SP_DEVICE_INTERFACE_DATA)) << false << 0
                                     << uint(ERROR_NO_MORE_ITEMS);
        QTest::newRow("past the end") << int(sizeof(SP_DEVICE_INTERFACE_DATA)) << true << 2
                                      << uint(ERROR_NO_MORE_ITEMS);
    }

    void enumeration_checks_its_arguments()
    {
        QFETCH(int, cb_size);
        QFETCH(bool, hid_class);
        QFETCH(int, index);
        QFETCH(uint, error);
        list_two_interfaces();
        GUID guid = hid_guid();
        if (!hid_class)
            guid.Data1 ^= 1;
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = DWORD(cb_size);

        SetLastError(ERROR_SUCCESS);
        QVERIFY(!SetupDiEnumDeviceInterfaces(list, nullptr, &guid, DWORD(index), &data));
        QCOMPARE(uint(GetLastError()), error);
    }

    void the_size_query_reports_what_the_path_needs()
    {
        list_two_interfaces();
        DWORD required = 0;
        SetLastError(ERROR_SUCCESS);
        // Without a buffer the call fails, but it still reports the size the path needs in
        // `required`.
        QVERIFY(!SetupDiGetDeviceInterfaceDetailW(list, &first, nullptr, 0, &required, nullptr));
        QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        QCOMPARE(required, needed_for(kPathA));
    }

    // `cb_size` is what the record's `cbSize` claims; `size_given` moves the buffer size away from
    // `needed_for(kPathA)`.
    void the_detail_query_checks_the_record_data()
    {
        QTest::addColumn<int>("cb_size");
        QTest::addColumn<int>("size_given");   // relative to the size needed
        QTest::addColumn<uint>("error");       // ERROR_SUCCESS: the path is copied
        const int header = int(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
        QTest::newRow("as needed") << header << 0 << uint(ERROR_SUCCESS);
        QTest::newRow("more than needed") << header << 16 << uint(ERROR_SUCCESS);
        // Two bytes short is one WCHAR, so the NUL no longer fits.
        QTest::newRow("one unit short") << header << -2 << uint(ERROR_INSUFFICIENT_BUFFER);
        // `cbSize` must be the record header's size, not the allocated size.
        QTest::newRow("cbSize = allocated size") << int(needed_for(kPathA)) << 0 << uint(ERROR_INVALID_USER_BUFFER);
        QTest::newRow("cbSize unset") << 0 << 0 << uint(ERROR_INVALID_USER_BUFFER);
    }

    void the_detail_query_checks_the_record()
    {
        QFETCH(int, cb_size);
        QFETCH(int, size_given);
        QFETCH(uint, error);
        list_two_interfaces();
        const DWORD size = DWORD(int(needed_for(kPathA)) + size_given);
        // Guard units past the given size show any write beyond it.
        std::vector<DWORD> storage(size / 4 + 8, 0xA5A5A5A5);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        detail->cbSize = DWORD(cb_size);

        SetLastError(ERROR_SUCCESS);
        const BOOL ok = SetupDiGetDeviceInterfaceDetailW(list, &first, detail, size, nullptr, nullptr);

        // Success maps to `ERROR_SUCCESS`, so one comparison covers both outcomes.
        QCOMPARE(ok ? uint(ERROR_SUCCESS) : uint(GetLastError()), error);
        const auto *bytes = reinterpret_cast<const uint8_t *>(storage.data());
        // Every guard byte must be untouched, on failure as well as on success.
        for (size_t i = size; i < storage.size() * 4; ++i)
            QCOMPARE(int(bytes[i]), 0xA5);
        if (ok)
            QCOMPARE(std::u16string(detail->DevicePath), kPathA);
    }

    void faults_break_the_detail_query_of_one_index()
    {
        list_two_interfaces();
        // Index 0's size query now reports 3 bytes, and index 1's detail query fails.
        device_setup_faults::report_interface_detail_size(0, 3);
        device_setup_faults::fail_interface_detail(1);
        DWORD required = 0;
        // Only the size written to `required` is checked, not the return value.
        SetupDiGetDeviceInterfaceDetailW(list, &first, nullptr, 0, &required, nullptr);
        QCOMPARE(required, DWORD(3));
        // With both detail queries broken, neither interface is listed.
        QCOMPARE(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)), std::vector<std::u16string>{});

        device_setup_faults::clear();
        // Creating a device-info list now fails outright.
        device_setup_faults::fail_device_info_lists(true);
        const GUID guid = hid_guid();
        QCOMPARE(SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE), INVALID_HANDLE_VALUE);
        device_setup_faults::clear();
        // After clearing the faults, both interfaces list again.
        QCOMPARE(paths_of(list_interfaces(DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES)),
                 (std::vector<std::u16string>{kPathA, kPathB}));
    }

    void lists_are_destroyed_once_and_only_by_their_own_call()
    {
        list_two_interfaces();
        QCOMPARE(platform::open_device_info_lists(), 1);
        // `CloseHandle` refuses a device-info list and leaves it open, as the unchanged count
        // shows.
        QVERIFY(!CloseHandle(list));
        QCOMPARE(platform::open_device_info_lists(), 1);
        QVERIFY(SetupDiDestroyDeviceInfoList(list));
        SetLastError(ERROR_SUCCESS);
        // A second destroy fails with an invalid-handle error, and the destroyed list can no
        // longer be enumerated.
        QVERIFY(!SetupDiDestroyDeviceInfoList(list));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QVERIFY(!SetupDiEnumDeviceInterfaces(list, nullptr, &first.InterfaceClassGuid, 0, &first));
        // Already destroyed, so `cleanup` must not destroy it again.
        list = INVALID_HANDLE_VALUE;
    }

    // `Size` must be set by the caller; a device set to fail its attribute query fails even with a
    // correct size.
    void attributes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("device_answers");
        QTest::addColumn<bool>("ok");
        QTest::newRow("answers") << int(sizeof(HIDD_ATTRIBUTES)) << true << true;
        QTest::newRow("Size unset") << 0 << true << false;
        QTest::newRow("device does not answer") << int(sizeof(HIDD_ATTRIBUTES)) << false << false;
    }

    void attributes()
    {
        QFETCH(int, size);
        QFETCH(bool, device_answers);
        QFETCH(bool, ok);
        scripted::Interface kest = scripted::kest_interface(kPathA);
        // `attributes_fail` makes this device fail the attribute query.
        kest.attributes_fail = !device_answers;
        backend->add(kest);
        HANDLE device = scripted::open_path(kPathA);
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = ULONG(size);

        QCOMPARE(HidD_GetAttributes(device, &attributes) != FALSE, ok);
        // The structure is 12 bytes.
        QCOMPARE(sizeof(HIDD_ATTRIBUTES), size_t(12));
        // On failure the fields keep the zeros they were initialised with. On success they hold
        // the scripted device's values.
        QCOMPARE(attributes.VendorID, USHORT(ok ? 0x04D8 : 0));
        QCOMPARE(attributes.ProductID, USHORT(ok ? 0x003C : 0));
        QCOMPARE(attributes.VersionNumber, USHORT(ok ? 0x0103 : 0));
        CloseHandle(device);
        // After `CloseHandle` the handle is invalid, so the query fails with an invalid-handle
        // error.
        QVERIFY(!HidD_GetAttributes(device, &attributes));
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
    }

    // `buffer_bytes` is in bytes, `units_written` in 16-bit units. "Kest I" is 6 units plus NUL,
    // so 7; 49 units plus NUL fill all 100 bytes.
    void strings_fill_the_buffer_they_are_given_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("buffer_bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("units_written");   // NUL included when it fits
        const QString fifty = QStringLiteral("abcdefghij").repeated(5);
        QTest::newRow("short text") << QStringLiteral("Kest I") << 100 << true << 7;
        QTest::newRow("49 units and NUL") << fifty.left(49) << 100 << true << 50;
        // 50 units fill 100 bytes exactly, so no NUL is written, yet the call succeeds.
        QTest::newRow("50 units, no NUL") << fifty << 100 << true << 50;
        QTest::newRow("longer than the buffer") << fifty + QStringLiteral("klm") << 100 << true << 50;
        // Seven bytes hold three whole units; the odd byte is left alone and no NUL fits.
        QTest::newRow("odd byte count") << QStringLiteral("Kest I") << 7 << true << 3;
        // Without text the call fails and writes nothing.
        QTest::newRow("no text") << QString() << 100 << false << 0;
    }

    void strings_fill_the_buffer_they_are_given()
    {
        QFETCH(QString, text);
        QFETCH(int, buffer_bytes);
        QFETCH(bool, ok);
        QFETCH(int, units_written);
        scripted::Interface kest = scripted::kest_interface(kPathA);
        // Both strings get the same text, so the two queries are checked the same way.
        kest.identity.manufacturer = text.toStdU16String();
        kest.identity.product = text.toStdU16String();
        backend->add(kest);
        HANDLE device = scripted::open_path(kPathA);

        for (const auto query : {HidD_GetManufacturerString, HidD_GetProductString}) {
            // 64 units is 128 bytes, more than any size given, so every unit past `units_written`
            // must stay 0xFFFF.
            std::vector<WCHAR> buffer(64, 0xFFFF);
            QCOMPARE(query(device, buffer.data(), ULONG(buffer_bytes)) != FALSE, ok);
            // The text with its NUL, cut to the units written: with 49 units the NUL is included,
            // with 50 or more it is not.
            const std::u16string expected = (text.toStdU16String() + u'\0').substr(0, size_t(units_written));
            QCOMPARE(std::u16string(buffer.data(), size_t(units_written)), expected);
            for (size_t i = size_t(units_written); i < buffer.size(); ++i)
                QCOMPARE(int(buffer[i]), 0xFFFF);
        }
        CloseHandle(device);
    }
};

QTEST_GUILESS_MAIN(PlatformDeviceSetupTest)
#include "test_platform_device_setup.moc"
