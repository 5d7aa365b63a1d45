// OpenHIDDevice over a scripted bus: which interface it opens, what it closes
// again, and the debug lines and newlines of the search.

#include "tests/support/debug_capture.h"
#include "tests/support/device_setup_faults.h"
#include "scripted_backend.h"

#include "link/hid_link.h"
#include "platform/bus.h"

#include <QtTest>

#include <optional>

using scripted::Interface;

namespace {

// The signature every debug line of OpenHIDDevice names as its function.
const char kFunction[] = "void* OpenHIDDevice(word, word)";

// Two interfaces of the searched device differing only in their instance part, and a third device
// with other ids; all paths spell the ids in lower case.
const char16_t kKestA[] = u"\\\\?\\hid#vid_04d8&pid_003c#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char16_t kKestB[] = u"\\\\?\\hid#vid_04d8&pid_003c#7&99aa00&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char16_t kMouse[] = u"\\\\?\\hid#vid_046d&pid_c077#7&0f0e0d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Another product of the Kest's vendor: its path names VID_04D8, but not PID_003C.
const char16_t kSameVendor[] = u"\\\\?\\hid#vid_04d8&pid_000a#7&5e6f70&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A QString holding the UTF-16 path unconverted, to compare with what the layer logs and lists.
QString text_of(const std::u16string &path)
{
    return QString::fromUtf16(path.data(), int(path.size()));
}

// The first line the search logs for each path it tries; debug_quoted renders the path as the
// debug stream quotes it.
QString found_line(const std::u16string &path)
{
    return QStringLiteral("Found device  ") + debug_quoted(text_of(path));
}

QString cannot_open_line(const std::u16string &path)
{
    // Logged right after found_line when the open fails; no attribute or string lines follow.
    return QStringLiteral("    Can't to open device  ") + debug_quoted(text_of(path));
}

// Printed in decimal: ids 0x04D8 and 0x003C show as 1240 and 60, version 0x0103 as 259.
QString attributes_line(int vid, int pid, int version)
{
    return QStringLiteral("    VID: %1  PID:  %2  VER:  %3").arg(vid).arg(pid).arg(version);
}

// The lines of a device that opens with the default Kest identity.
QStringList kest_lines(const std::u16string &path)
{
    // The found line, the attributes, then both strings of the default identity, in that order.
    return {found_line(path), attributes_line(1240, 60, 0x0103), QStringLiteral("ManufacturerString \"Velandrix\""),
            QStringLiteral("GetProductString \"Kest I\"")};
}

// A device other than the Kest I.
Interface other_device(const char16_t *path, USHORT vendor_id, USHORT product_id, const char16_t *manufacturer,
                       const char16_t *product)
{
    // Only ids and strings are set; the interface stays present and opens without error.
    Interface interface;
    interface.path = path;
    interface.identity.vendor_id = vendor_id;
    interface.identity.product_id = product_id;
    interface.identity.manufacturer = manufacturer;
    interface.identity.product = product;
    return interface;
}

Interface mouse()
{
    return other_device(kMouse, 0x046D, 0xC077, u"Logitech", u"USB Optical Mouse");
}

Interface same_vendor_product()
{
    return other_device(kSameVendor, 0x04D8, 0x000A, u"Microchip", u"USB HID demo");
}

// The default interface with only the product id changed, so its attributes no longer match the
// ids the search asks for.
Interface kest_with_product(const std::u16string &path, USHORT product_id)
{
    Interface interface = scripted::kest_interface(path);
    interface.identity.product_id = product_id;
    return interface;
}

} // namespace

class LinkOpenDeviceTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<scripted::ScriptedBackend> backend;
    // The search's newlines, kept out of the test log.
    std::unique_ptr<StreamCapture> out;

    // Added in list order, which is the order the search enumerates them.
    void plug(const QList<Interface> &interfaces)
    {
        for (const Interface &interface : interfaces)
            backend->add(interface);
    }

    void check_lines(const DebugCapture &capture, const QStringList &expected, const char *function = kFunction)
    {
        const QList<DebugLine> lines = capture.lines();
        // The texts must equal expected in number and order; each line must also come from
        // function, in the default category, as a debug message.
        QCOMPARE(capture.texts(), expected);
        for (const DebugLine &line : lines) {
            QCOMPARE(line.function, QString::fromLatin1(function));
            QCOMPARE(line.category, QStringLiteral("default"));
            QCOMPARE(line.type, QtDebugMsg);
        }
    }

    // A handle comes back, it is the one device handle open, it was opened last at path, and
    // HidD_GetAttributes through it answers product id 0x003C, so it reaches the scripted device.
    void check_returned(HANDLE handle, const std::u16string &path)
    {
        QVERIFY(handle);
        QCOMPARE(platform::open_device_handles(), 1);
        QCOMPARE(backend->opened().back(), path);
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        QVERIFY(HidD_GetAttributes(handle, &attributes));
        QCOMPARE(attributes.ProductID, USHORT(0x003C));
    }

private slots:
    void init()
    {
        backend = std::make_shared<scripted::ScriptedBackend>();
        // Forgotten first, so interfaces seen by an earlier test do not carry over into this
        // test's search.
        platform::forget_seen_interfaces();
        platform::install_backend(backend);
        // Started after the backend is installed, so out->text() holds only what the test's own
        // calls print.
        out = std::make_unique<StreamCapture>(stdout);
    }

    void cleanup()
    {
        out.reset();
        device_setup_faults::clear();
        // Whatever a test opened, it closed; and the search never keeps its list.
        QCOMPARE(platform::open_device_handles(), 0);
        QCOMPARE(platform::open_device_info_lists(), 0);
        platform::install_backend(nullptr);
    }

    void opens_the_device_whose_path_spells_the_ids_in_lower_case()
    {
        // The mouse comes first, so the search must pass over it to reach A.
        plug({mouse(), scripted::kest_interface(kKestA)});
        DebugCapture capture;

        HANDLE handle = OpenHIDDevice(0x04D8, 0x003C);

        check_returned(handle, kKestA);
        check_lines(capture, kest_lines(kKestA));
        // One newline on stdout for the one device opened.
        QCOMPARE(out->text(), QByteArray("\n"));
        QCOMPARE(backend->opened().size(), size_t(1));
        CloseHandle(handle);
    }

    void other_devices_give_no_line_and_are_not_opened_data()
    {
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        // Even with the mouse's or the other product's own ids passed, neither is logged or
        // opened.
        QTest::newRow("the Kest ids") << 0x04D8 << 0x003C;
        QTest::newRow("the mouse's own ids") << 0x046D << 0xC077;
        QTest::newRow("the other product's own ids") << 0x04D8 << 0x000A;
    }

    void other_devices_give_no_line_and_are_not_opened()
    {
        QFETCH(int, vid);
        QFETCH(int, pid);
        plug({mouse(), same_vendor_product()});
        DebugCapture capture;

        QVERIFY(!OpenHIDDevice(word(vid), word(pid)));

        QVERIFY(capture.lines().isEmpty());
        QVERIFY(out->text().isEmpty());
        QVERIFY(backend->opened().empty());
    }

    void a_device_with_other_attributes_is_closed_and_the_search_goes_on()
    {
        // A opens but reports product id 0x0040, so the search closes it and goes on to B, which
        // matches.
        plug({kest_with_product(kKestA, 0x0040), scripted::kest_interface(kKestB)});
        DebugCapture capture;

        HANDLE handle = OpenHIDDevice(0x04D8, 0x003C);

        check_returned(handle, kKestB);
        QStringList expected = kest_lines(kKestA);
        // A's attribute line shows 0x0040 as 64; its other lines are as for a match.
        expected[1] = attributes_line(1240, 64, 0x0103);
        check_lines(capture, expected + kest_lines(kKestB));
        // Two newlines, one per device opened, A as well as B.
        QCOMPARE(out->text(), QByteArray("\n\n"));
        CloseHandle(handle);
    }

    void the_first_matching_device_wins()
    {
        // Only A, the first match in enumeration, is opened and logged; B is never tried.
        plug({scripted::kest_interface(kKestA), scripted::kest_interface(kKestB)});
        DebugCapture capture;

        HANDLE handle = OpenHIDDevice(0x04D8, 0x003C);

        check_returned(handle, kKestA);
        QCOMPARE(backend->opened().size(), size_t(1));
        check_lines(capture, kest_lines(kKestA));
        CloseHandle(handle);
    }

    void an_unreadable_interface_detail_is_skipped_data()
    {
        QTest::addColumn<int>("reported_size");
        QTest::addColumn<bool>("detail_fails");
        // Faults hit interface 1 counted from 0, which is A, since the mouse is 0: either the
        // detail query fails or it reports sizes up to a path of 40 bytes, 20 UTF-16 units.
        QTest::newRow("detail query fails") << -1 << true;
        QTest::newRow("no size") << 0 << false;
        QTest::newRow("smaller than the header") << 3 << false;
        QTest::newRow("header only") << int(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) << false;
        QTest::newRow("path cut short") << int(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) + 40 << false;
    }

    void an_unreadable_interface_detail_is_skipped()
    {
        QFETCH(int, reported_size);
        QFETCH(bool, detail_fails);
        plug({mouse(), scripted::kest_interface(kKestA), scripted::kest_interface(kKestB)});
        if (detail_fails)
            device_setup_faults::fail_interface_detail(1);
        else
            device_setup_faults::report_interface_detail_size(1, DWORD(reported_size));
        DebugCapture capture;

        HANDLE handle = OpenHIDDevice(0x04D8, 0x003C);

        check_returned(handle, kKestB);
        // The line names the interface's number, 1; the search then skips A and opens B.
        check_lines(capture, QStringList{QStringLiteral("    Fail to Setup SetupDiGetDeviceInterfaceDetail 1")}
                                 + kest_lines(kKestB));
        CloseHandle(handle);
    }

    void a_device_that_is_gone_cannot_be_opened()
    {
        plug({scripted::kest_interface(kKestA)});
        // Opened and closed once, so the device has been seen before it goes away.
        CloseHandle(OpenHIDDevice(0x04D8, 0x003C));
        backend->set_present(kKestA, false);
        const QByteArray printed_before = out->text();
        DebugCapture capture;

        QVERIFY(!OpenHIDDevice(0x04D8, 0x003C));

        check_lines(capture, {found_line(kKestA), cannot_open_line(kKestA)});
        // Nothing is printed for a device that failed to open.
        QCOMPARE(out->text(), printed_before);
    }

    // Windows lists the interfaces of every Kest I it has seen (another
    // port last week, an earlier instance of update mode): each is tried and
    // fails as the search goes by, and the list of units leaves them out.
    void interfaces_of_devices_gone_are_tried_and_left_out_data()
    {
        // g: a Kest I interface whose device is gone; A, B: Kest I present.
        QTest::addColumn<QString>("bus");
        QTest::newRow("gone before") << "g A";
        QTest::newRow("gone after") << "A g";
        QTest::newRow("gone before, between and after two") << "g g A g B g";
        QTest::newRow("only gone") << "g g";
    }

    void interfaces_of_devices_gone_are_tried_and_left_out()
    {
        QFETCH(QString, bus);
        std::vector<QString> present;
        QStringList lines;
        std::optional<std::u16string> opened;
        int gone = 0;
        for (const QString &item : bus.split(' ')) {
            Interface interface;
            if (item == QLatin1String("g")) {
                // Each gone interface gets its own path, numbered 1, 2 and on in its instance
                // part, so their lines can be told apart.
                const std::u16string number = QString::number(++gone).toStdU16String();
                interface = scripted::kest_interface(u"\\\\?\\hid#vid_04d8&pid_003c#7&9" + number +
                                                     u"&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
                interface.present = false;
                // Lines are expected only up to the first present interface, where the search
                // ends; for "g g A g B g" that is found and cannot-open for gone 1 and 2, then A's
                // four lines.
                if (!opened)
                    lines << found_line(interface.path) << cannot_open_line(interface.path);
            } else {
                interface = scripted::kest_interface(item == QLatin1String("A") ? kKestA : kKestB);
                present.push_back(text_of(interface.path));
                if (!opened) {
                    opened = interface.path;
                    lines << kest_lines(interface.path);
                }
            }
            plug({interface});
        }
        DebugCapture capture;
        // Cleared first, so the error read after a failed search is one the search set.
        SetLastError(ERROR_SUCCESS);

        HANDLE handle = OpenHIDDevice(0x04D8, 0x003C);

        check_lines(capture, lines);
        if (opened) {
            check_returned(handle, *opened);
            CloseHandle(handle);
        } else {
            QVERIFY(!handle);
            // With only gone interfaces, the failure reads as a missing file.
            QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        }
        QCOMPARE(backend->opened().size(), size_t(opened ? 1 : 0));

        DebugCapture listing;
        // The listing holds the present paths in bus order, leaves the gone ones out, and logs
        // nothing.
        QCOMPARE(ListHIDDevices(), present);
        QVERIFY(listing.texts().isEmpty());
    }

    // The window tells the user why when the open was refused.
    void a_failed_search_leaves_the_reason_as_last_error_data()
    {
        // Why interface A, then B, fails to open; ERROR_SUCCESS: no such interface.
        QTest::addColumn<DWORD>("first_error");
        QTest::addColumn<DWORD>("second_error");
        QTest::addColumn<DWORD>("last_error");
        // A refusal stays the last error even when a gone interface is tried before or after it: A
        // access denied then B not found still leaves ERROR_ACCESS_DENIED; with no interface at
        // all the search leaves ERROR_FILE_NOT_FOUND.
        QTest::newRow("no device") << DWORD(ERROR_SUCCESS) << DWORD(ERROR_SUCCESS) << DWORD(ERROR_FILE_NOT_FOUND);
        QTest::newRow("access denied") << DWORD(ERROR_ACCESS_DENIED) << DWORD(ERROR_SUCCESS)
                                       << DWORD(ERROR_ACCESS_DENIED);
        QTest::newRow("in use elsewhere") << DWORD(ERROR_SHARING_VIOLATION) << DWORD(ERROR_SUCCESS)
                                          << DWORD(ERROR_SHARING_VIOLATION);
        QTest::newRow("refused after one that is gone")
            << DWORD(ERROR_FILE_NOT_FOUND) << DWORD(ERROR_ACCESS_DENIED) << DWORD(ERROR_ACCESS_DENIED);
        QTest::newRow("refused before one that is gone")
            << DWORD(ERROR_ACCESS_DENIED) << DWORD(ERROR_FILE_NOT_FOUND) << DWORD(ERROR_ACCESS_DENIED);
        QTest::newRow("another failure") << DWORD(ERROR_GEN_FAILURE) << DWORD(ERROR_SUCCESS)
                                         << DWORD(ERROR_GEN_FAILURE);
    }

    void a_failed_search_leaves_the_reason_as_last_error()
    {
        QFETCH(DWORD, first_error);
        QFETCH(DWORD, second_error);
        QFETCH(DWORD, last_error);
        QStringList lines;
        // A row's ERROR_SUCCESS leaves that interface unplugged; any other error is what its open
        // fails with, and each plugged one logs found and cannot-open.
        for (const auto &[path, error] : {std::make_pair(kKestA, first_error), std::make_pair(kKestB, second_error)}) {
            if (error == ERROR_SUCCESS)
                continue;
            Interface interface = scripted::kest_interface(path);
            interface.open_error = error;
            plug({interface});
            lines << found_line(path) << cannot_open_line(path);
        }
        DebugCapture capture;
        SetLastError(ERROR_SUCCESS);

        QVERIFY(!OpenHIDDevice(0x04D8, 0x003C));

        QCOMPARE(GetLastError(), last_error);
        QVERIFY(backend->opened().empty());
        check_lines(capture, lines);
    }

    void a_device_that_does_not_tell_its_attributes_is_a_mismatch_data()
    {
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        QTest::newRow("the Kest ids") << 0x04D8 << 0x003C;
        // A zeroed record must not pass for the ids 0/0.
        QTest::newRow("zero ids") << 0 << 0;
    }

    void a_device_that_does_not_tell_its_attributes_is_a_mismatch()
    {
        QFETCH(int, vid);
        QFETCH(int, pid);
        Interface silent = scripted::kest_interface(kKestA);
        // The open succeeds but the identity query fails.
        silent.attributes_fail = true;
        plug({silent});
        DebugCapture capture;

        QVERIFY(!OpenHIDDevice(word(vid), word(pid)));

        // The attribute line then reads 0, 0, 0, no string lines follow, and the device is
        // rejected even for ids 0 and 0; one newline for the open.
        check_lines(capture, {found_line(kKestA), attributes_line(0, 0, 0)});
        QCOMPARE(out->text(), QByteArray("\n"));
    }

    void identity_texts_are_cut_at_the_buffer_data()
    {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QStringList>("lines");
        // Fifty UTF-16 units, the length the rows treat as the buffer's size.
        const QString fifty = QStringLiteral("0123456789").repeated(5);
        // 49 and 50 units come through whole; 53 are cut to the first 50.
        QTest::newRow("49 units") << fifty.left(49) << QStringLiteral("Kest I")
                                  << QStringList{"ManufacturerString \"" + fifty.left(49) + "\"",
                                                 "GetProductString \"Kest I\""};
        QTest::newRow("50 units, no room for a NUL")
            << fifty << fifty << QStringList{"ManufacturerString \"" + fifty + "\"", "GetProductString \"" + fifty + "\""};
        // An empty product gives no product line at all.
        QTest::newRow("longer than the buffer") << fifty + QStringLiteral("XYZ") << QString()
                                                << QStringList{"ManufacturerString \"" + fifty + "\""};
        // A short product after a full-length manufacturer shows just its own four units, nothing
        // left over from the manufacturer.
        QTest::newRow("product after a longer manufacturer")
            << fifty << QStringLiteral("Kest")
            << QStringList{"ManufacturerString \"" + fifty + "\"", "GetProductString \"Kest\""};
        // With both strings empty, only the found and attribute lines are logged.
        QTest::newRow("no texts") << QString() << QString() << QStringList{};
    }

    void identity_texts_are_cut_at_the_buffer()
    {
        QFETCH(QString, manufacturer);
        QFETCH(QString, product);
        QFETCH(QStringList, lines);
        Interface kest = scripted::kest_interface(kKestA);
        kest.identity.manufacturer = manufacturer.toStdU16String();
        kest.identity.product = product.toStdU16String();
        plug({kest});
        DebugCapture capture;

        HANDLE handle = OpenHIDDevice(0x04D8, 0x003C);

        check_returned(handle, kKestA);
        check_lines(capture, QStringList{found_line(kKestA), attributes_line(1240, 60, 0x0103)} + lines);
        CloseHandle(handle);
    }

    void a_failed_device_list_ends_the_search()
    {
        plug({scripted::kest_interface(kKestA)});
        // Every request for a device info list fails, so the search logs one line and stops
        // without trying any interface.
        device_setup_faults::fail_device_info_lists(true);
        DebugCapture capture;

        QVERIFY(!OpenHIDDevice(0x04D8, 0x003C));

        check_lines(capture, {QStringLiteral("Fail to Setup DiGetClassDevs()")});
        QVERIFY(backend->opened().empty());
    }

    // The search of every unit: each matching path, in enumeration order, and
    // nothing opened, so no unit is disturbed.
    void every_kest_path_is_listed_and_none_is_opened()
    {
        // Two other devices interleaved with A and B, so the listing must skip them and keep A and
        // B in bus order.
        plug({mouse(), scripted::kest_interface(kKestA), same_vendor_product(), scripted::kest_interface(kKestB)});
        DebugCapture capture;

        const std::vector<QString> paths = ListHIDDevices();

        QCOMPARE(paths, (std::vector<QString>{text_of(kKestA), text_of(kKestB)}));
        QVERIFY(backend->opened().empty());
        QVERIFY(capture.texts().isEmpty());
        // Listing prints nothing to stdout either, unlike a search that opens a device.
        QCOMPARE(out->text(), QByteArray());
    }

    void one_path_is_opened_and_no_other_data()
    {
        QTest::addColumn<int>("product_id");
        QTest::addColumn<bool>("opens");
        // Product id 0x003D, logged as 61, makes B a mismatch.
        QTest::newRow("the Kest I") << 0x003C << true;
        QTest::newRow("other attributes") << 0x003D << false;
    }

    void one_path_is_opened_and_no_other()
    {
        QFETCH(int, product_id);
        QFETCH(bool, opens);
        // A comes first on the bus and matches, yet only B, the path asked for, is opened.
        plug({scripted::kest_interface(kKestA), kest_with_product(kKestB, USHORT(product_id))});
        DebugCapture capture;

        SetLastError(0);
        HANDLE handle = OpenHIDDevicePath(text_of(kKestB), 0x04D8, 0x003C);

        QCOMPARE(backend->opened(), std::vector<std::u16string>{kKestB});
        QStringList lines = kest_lines(kKestB);
        // B's attribute line shows the row's product id in decimal: 60 or 61.
        lines[1] = attributes_line(1240, product_id, 0x0103);
        check_lines(capture, lines, "void* OpenHIDDevicePath(const QString&, word, word)");
        QCOMPARE(out->text(), QByteArray("\n"));
        if (opens) {
            check_returned(handle, kKestB);
            CloseHandle(handle);
        } else {
            QVERIFY(!handle);
            QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
        }
    }

    void a_path_that_has_gone_is_not_found()
    {
        // B is never plugged; only A is on the bus.
        plug({scripted::kest_interface(kKestA)});
        DebugCapture capture;

        SetLastError(0);
        QVERIFY(!OpenHIDDevicePath(text_of(kKestB), 0x04D8, 0x003C));

        // Some error is left, and OpenWasRefused does not count it as a refusal.
        QVERIFY(GetLastError() != ERROR_SUCCESS && !OpenWasRefused(GetLastError()));
        QVERIFY(backend->opened().empty());
        // The found and cannot-open lines are still logged for the asked path, though no such
        // interface is listed.
        check_lines(capture, {found_line(kKestB), cannot_open_line(kKestB)},
                    "void* OpenHIDDevicePath(const QString&, word, word)");
    }
};

QTEST_GUILESS_MAIN(LinkOpenDeviceTest)
#include "test_link_open_device.moc"
