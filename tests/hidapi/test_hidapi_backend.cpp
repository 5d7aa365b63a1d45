// The hidapi backend over a stand-in for libhidapi whose device is the
// simulated Kest I, for what the real library on a faked node (tests/umockdev)
// cannot show: several collections of one device, texts the kernel would not
// give, paths that name no listed node, hidapi calls pending during an
// abort or a destruction, and a node removed during a read.

#include "simulated_hidapi.h"
#include "tests/sim/sim_test_support.h"

#include "hidapi/hidapi_backend.h"
#include "hidapi/hidapi_connection.h"
#include "sim/simulated_kest.h"

#include <QDir>
#include <QtTest>

#include <array>
#include <mutex>


using hidapi_test::SimulatedHidapi;
using sim_test::Recorder;

namespace {

using sim::Report;

// Long enough for a read that should stay pending to have gone wrong.
constexpr std::chrono::milliseconds quiet{100};

const std::u16string kest_path = u"\\\\?\\hid#vid_04d8&pid_003c#&dev&hidraw0#{4d1e55b2-f16f-11cf-88cb-001111000030}";

const Report query = sim_test::report(BL_CMD_QUERY_INFO);

// Not an error code: the write was refused at once.
constexpr DWORD kRefused = 0xFFFFFFFF;

// The error that one write of the query completed with, or kRefused.
DWORD write_query(platform::HidConnection &connection)
{
    Recorder written;
    if (!connection.start_write(query.data(), DWORD(query.size()), &written))
        return kRefused;
    if (!written.wait()) {
        if (connection.abort(&written))
            return ERROR_OPERATION_ABORTED;
        written.wait(std::chrono::hours(1));
    }
    return written.error();
}

// The threads the backend itself started, whatever else runs in the process.
int backend_threads()
{
    int count = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == hidapi::kHidapiIoThreadName)
            ++count;
    }
    return count;
}

QString shown(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

// A simulated Kest behind the stand-in, and the backend over both.
struct Rig {
    explicit Rig(const char *setting)
        : device(std::make_shared<sim::SimulatedKest>(sim_test::config(setting))), library(std::make_shared<SimulatedHidapi>(device)), backend(library)
    {
    }

    std::unique_ptr<platform::HidConnection> open()
    {
        backend.present_interfaces();   // as the transport's search does first
        return backend.open(kest_path);
    }

    std::shared_ptr<sim::SimulatedKest> device;
    std::shared_ptr<SimulatedHidapi> library;
    hidapi::HidapiBackend backend;
};

} // namespace

class HidapiBackendTest : public QObject {
    Q_OBJECT

private slots:
    void enumeration_presents_windows_style_paths()
    {
        Rig rig("bootloader");
        rig.library->list({"/dev/hidraw1", 0x046D, 0xC31C, 0x6400, L"Logitech", L"USB Keyboard"});
        // hidapi lists a device once per top-level collection: one interface all the same.
        rig.library->list({"/dev/hidraw1", 0x046D, 0xC31C, 0x6400, L"Logitech", L"USB Keyboard"});

        const std::vector<std::u16string> paths = rig.backend.present_interfaces();
        QCOMPARE(paths.size(), size_t(2));
        QCOMPARE(shown(paths[0]), shown(kest_path));
        QCOMPARE(shown(paths[1]),
                 QString("\\\\?\\hid#vid_046d&pid_c31c#&dev&hidraw1#{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    }

    void texts_come_from_hidapi_as_utf16()
    {
        Rig rig("bootloader");
        // No manufacturer text: its query fails, as Windows' does.
        rig.library->list({"/dev/hidraw5", 0x04D8, 0x003C, 0x0200, L"", L"Kest \U0001F50C"});
        const std::u16string path = u"\\\\?\\hid#vid_04d8&pid_003c#&dev&hidraw5#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        const std::unique_ptr<platform::HidConnection> connection = rig.backend.open(path);
        QVERIFY(connection);
        platform::HidIdentity identity;
        QVERIFY(connection->identity(&identity));
        QCOMPARE(identity.version_number, USHORT(0x0200));
        QVERIFY(identity.manufacturer.empty());
        QCOMPARE(shown(identity.product), QString::fromUtf8("Kest \xf0\x9f\x94\x8c"));
    }

    void unopenable_paths_give_no_connection_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("open_errno");
        QTest::addColumn<uint>("error");
        QTest::newRow("another backend's path")
            << "\\\\?\\hid#vid_04d8&pid_003c#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}" << 0
            << uint(ERROR_FILE_NOT_FOUND);
        QTest::newRow("node no longer listed")
            << "\\\\?\\hid#vid_04d8&pid_003c#&dev&hidraw9#{4d1e55b2-f16f-11cf-88cb-001111000030}" << 0
            << uint(ERROR_FILE_NOT_FOUND);
        // The window tells the user about these two (the udev rule).
        QTest::newRow("no access to the node") << shown(kest_path) << EACCES << uint(ERROR_ACCESS_DENIED);
        QTest::newRow("operation not permitted") << shown(kest_path) << EPERM << uint(ERROR_ACCESS_DENIED);
        QTest::newRow("another failure") << shown(kest_path) << EIO << uint(ERROR_GEN_FAILURE);
    }

    void unopenable_paths_give_no_connection()
    {
        QFETCH(QString, path);
        QFETCH(int, open_errno);
        QFETCH(uint, error);
        Rig rig("bootloader");
        rig.library->deny_open(open_errno);
        rig.backend.present_interfaces();
        SetLastError(ERROR_SUCCESS);
        QVERIFY(!rig.backend.open(path.toStdU16String()));
        QCOMPARE(GetLastError(), DWORD(error));
        QCOMPARE(rig.library->open_handles(), 0);
    }

    void a_pending_read_holds_up_no_write()
    {
        Rig rig("bootloader,mute=query,repeat");
        const std::unique_ptr<platform::HidConnection> connection = rig.open();
        QVERIFY(connection);
        Report answer{};
        Recorder read;
        QVERIFY(connection->start_read(answer.data(), DWORD(answer.size()), &read));

        QCOMPARE(write_query(*connection), DWORD(ERROR_SUCCESS));
        QVERIFY(!read.wait(quiet));
        QVERIFY(connection->abort(&read));
    }

    void aborted_operations_are_left_to_the_layer()
    {
        Rig rig("bootloader,mute=query,repeat");
        const std::unique_ptr<platform::HidConnection> connection = rig.open();
        QVERIFY(connection);
        QCOMPARE(write_query(*connection), DWORD(ERROR_SUCCESS));

        std::array<Report, 3> answers{};
        for (Report &answer : answers)
            answer.fill(0xEE);
        std::array<Recorder, 3> reads{};
        for (size_t i = 0; i < reads.size(); ++i)
            QVERIFY(connection->start_read(answers[i].data(), DWORD(answers[i].size()), &reads[i]));
        // The time-out is the caller's: nothing ends a read the device does not answer.
        QVERIFY(!reads[0].wait(quiet));

        // The front one is being read on the I/O thread; each is given up all the same.
        for (Recorder &read : reads)
            QVERIFY(connection->abort(&read));
        for (Recorder &read : reads)
            QVERIFY(!connection->abort(&read));
        // The connection never completes them (the layer does, late), and
        // stops reading for them.
        QTRY_COMPARE_WITH_TIMEOUT(rig.library->reads_running(), 0, 5000);
        const int calls = rig.library->read_calls();
        QTest::qWait(int(quiet.count()));
        QCOMPARE(rig.library->read_calls(), calls);
        for (size_t i = 0; i < reads.size(); ++i) {
            QVERIFY(!reads[i].done());
            for (uint8_t byte : answers[i])
                QCOMPARE(int(byte), 0xEE);
        }

        // The connection goes on working after an abort.
        QCOMPARE(write_query(*connection), DWORD(ERROR_SUCCESS));
    }

    void destruction_leaves_no_thread_handle_or_completion_behind()
    {
        Rig rig("bootloader,mute=query,repeat");
        // A thread that was joined may linger in /proc for a moment.
        QTRY_COMPARE_WITH_TIMEOUT(backend_threads(), 0, 5000);
        std::unique_ptr<platform::HidConnection> connection = rig.open();
        QVERIFY(connection);
        QCOMPARE(backend_threads(), 1);   // its I/O thread

        Report answer{};
        Recorder read;
        QVERIFY(connection->start_read(answer.data(), DWORD(answer.size()), &read));
        QVERIFY(!read.wait(quiet));
        connection.reset();

        QCOMPARE(read.call_count(), 1);
        QCOMPARE(read.error(), DWORD(ERROR_OPERATION_ABORTED));
        QCOMPARE(rig.library->open_handles(), 0);
        QCOMPARE(rig.library->reads_running(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(backend_threads(), 0, 5000);
        QTest::qWait(int(quiet.count()));
        QCOMPARE(read.call_count(), 1);
    }

    void a_vanished_device_fails_the_next_exchange_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("while_reading");
        // The simulated device takes the query, then drops off the bus: hid_write
        // fails at once, and the write is refused, as Windows refuses it.
        QTest::newRow("unplugged by the query") << "bootloader,unplug=query" << false;
        // A muted device leaves the read waiting when its hidraw node goes away.
        QTest::newRow("node removed during a read") << "bootloader,mute=query,repeat" << true;
    }

    void a_vanished_device_fails_the_next_exchange()
    {
        QFETCH(QString, setting);
        QFETCH(bool, while_reading);
        Rig rig(setting.toLatin1().constData());
        const std::unique_ptr<platform::HidConnection> connection = rig.open();
        QVERIFY(connection);

        SetLastError(ERROR_SUCCESS);
        const DWORD written = write_query(*connection);
        const DWORD error_at_once = GetLastError();
        Report answer{};
        if (while_reading) {
            QCOMPARE(written, DWORD(ERROR_SUCCESS));
            Recorder read;
            QVERIFY(connection->start_read(answer.data(), DWORD(answer.size()), &read));
            QVERIFY(!read.wait(quiet));
            rig.library->vanish();
            QVERIFY(read.wait());
            QCOMPARE(read.error(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
        } else {
            QCOMPARE(written, kRefused);
            QCOMPARE(error_at_once, DWORD(ERROR_DEVICE_NOT_CONNECTED));
        }

        // Refused at once from then on, as Windows refuses I/O on a removed device.
        SetLastError(ERROR_SUCCESS);
        Recorder next;
        QVERIFY(!connection->start_write(query.data(), DWORD(query.size()), &next));
        QCOMPARE(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
        QVERIFY(!connection->start_read(answer.data(), DWORD(answer.size()), &next));
        platform::HidIdentity identity;
        QVERIFY(!connection->identity(&identity));
        QCOMPARE(next.call_count(), 0);
    }
};

QTEST_GUILESS_MAIN(HidapiBackendTest)
#include "test_hidapi_backend.moc"
