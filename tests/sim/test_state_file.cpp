// VELANDRIX_SIM_STATE: the file format, atomic replacement, damaged files,
// and a simulated device that keeps its flash and mode across runs.

#include "platform/clock.h"
#include "sim/simulated_kest.h"
#include "sim/state_file.h"
#include "sim_test_support.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace sim_test;
using sim::PersistedState;
using sim::SimulatedKest;

namespace {

// Fills the flash with bytes that vary along the whole image. The i*31 term repeats every 256
// bytes, and i >> 8 shifts each page by one. With seed 3, byte 0 is 3, byte 1 is 34 and byte 256
// is 4. Different seeds give different bytes at every address.
PersistedState sample_state(uint8_t seed, bool mark, bool bootloader)
{
    PersistedState state;
    for (size_t i = 0; i < state.flash.size(); ++i)
        state.flash[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    state.validity_mark = mark;
    state.bootloader = bootloader;
    return state;
}

bool same(const PersistedState &a, const PersistedState &b)
{
    // All three persisted fields must match. A load that mixes two saved states fails this check
    // against both of them.
    return a.flash == b.flash && a.validity_mark == b.validity_mark && a.bootloader == b.bootloader;
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate matters for the damage cases that shorten the file; without it, the old tail would
    // stay behind the shorter bytes.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// Writes one report on a fresh handle; true when the write succeeded.
bool send(SimulatedKest &kest, const Report &r)
{
    // Each report goes out on a new handle to the first present interface.
    auto connection = kest.open(kest.present_interfaces().at(0));
    Recorder done;
    // The completion is checked as soon as start_write returns, with no wait, so a write that is
    // still pending counts as a failure.
    return connection->start_write(r.data(), DWORD(r.size()), &done) && done.done() &&
           done.error() == ERROR_SUCCESS;
}

} // namespace

// QtTest runs initTestCase once, then init before each test function and each data row. The dir
// field is shared by every test, while path is set again for each one.
class TestStateFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void round_trip_data();
    void round_trip();
    void layout_starts_with_flash();
    void missing_file();
    void damaged_file_data();
    void damaged_file();
    void replaced_atomically();
    void device_keeps_flash_between_runs();
    void device_persisted_while_restarting();
    void device_leaves_a_foreign_file_alone_data();
    void device_leaves_a_foreign_file_alone();
    void device_reports_unwritable_file_once();

private:
    QTemporaryDir dir;
    QString path;
};

void TestStateFile::initTestCase()
{
    QVERIFY(dir.isValid());
    // Speeds up the platform clock, so the device's delayed state writes and restarts take less
    // real time.
    platform::set_clock_speed(50);
}

void TestStateFile::init()
{
    // Each test function gets its own file, for example state-round_trip.bin. The file is removed
    // before every row, so each row starts with no state on disk.
    path = dir.filePath(QString("state-%1.bin").arg(QTest::currentTestFunction()));
    QFile::remove(path);
}

void TestStateFile::round_trip_data()
{
    QTest::addColumn<bool>("mark");
    QTest::addColumn<bool>("bootloader");
    // Covers all four combinations of validity mark and mode.
    QTest::newRow("signed application") << true << false;
    QTest::newRow("signed, in the bootloader") << true << true;
    QTest::newRow("unsigned bootloader") << false << true;
    QTest::newRow("unsigned application") << false << false;
}

void TestStateFile::round_trip()
{
    QFETCH(bool, mark);
    QFETCH(bool, bootloader);
    const PersistedState state = sample_state(3, mark, bootloader);
    std::string problem;
    QVERIFY2(sim::save_state(path.toStdString(), state, &problem), problem.c_str());
    const auto loaded = sim::load_state(path.toStdString(), &problem);
    QVERIFY2(loaded, problem.c_str());
    QVERIFY(same(*loaded, state));
}

void TestStateFile::layout_starts_with_flash()
{
    const PersistedState state = sample_state(9, true, false);
    std::string problem;
    QVERIFY(sim::save_state(path.toStdString(), state, &problem));
    const QByteArray bytes = read_all(path);
    // The file is the flash image followed by a trailer of fewer than 64 bytes.
    QVERIFY(bytes.size() > 0x8000);
    QVERIFY(bytes.size() < 0x8000 + 64);   // a small trailer
    QCOMPARE(bytes.left(0x8000), QByteArray(reinterpret_cast<const char *>(state.flash.data()), 0x8000));
}

void TestStateFile::missing_file()
{
    // The text is set beforehand to show that a missing file also clears the problem text. A
    // missing file is a normal first run, not an error.
    std::string problem = "left over";
    QVERIFY(!sim::load_state(path.toStdString(), &problem));
    QVERIFY(problem.empty());
}

void TestStateFile::damaged_file_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("empty") << 0;
    QTest::newRow("flash only, no trailer") << 1;
    QTest::newRow("one byte short") << 2;
    QTest::newRow("one byte too many") << 3;
    QTest::newRow("a flash byte changed") << 4;
    QTest::newRow("mode byte out of range") << 5;
    QTest::newRow("unknown format version") << 6;
    QTest::newRow("magic overwritten") << 7;
}

void TestStateFile::damaged_file()
{
    QFETCH(int, damage);
    std::string problem;
    // The state is saved intact first; each row then damages one part of the trailer or the flash.
    QVERIFY(sim::save_state(path.toStdString(), sample_state(5, true, true), &problem));
    QByteArray bytes = read_all(path);
    switch (damage) {
    case 0: bytes.clear(); break;
    // Keeps exactly the 0x8000 flash bytes and drops the whole trailer.
    case 1: bytes.truncate(0x8000); break;
    case 2: bytes.chop(1); break;
    case 3: bytes.append('\0'); break;
    // Flips one bit inside the flash. The load must still reject the file, so the trailer has to
    // catch changes to the flash contents.
    case 4: bytes[0x4321] = char(bytes[0x4321] ^ 0x10); break;
    // 0x8005 is the mode byte, and 7 is outside its range.
    case 5: bytes[0x8005] = 7; break;
    case 6: bytes[0x8004] = char(bytes[0x8004] + 1); break;
    // The trailer starts at 0x8000 with the magic.
    case 7: bytes[0x8000] = 'X'; break;
    }
    write_all(path, bytes);
    QVERIFY(!sim::load_state(path.toStdString(), &problem));
    QVERIFY(!problem.empty());
    // The error text must name the damaged file.
    QVERIFY2(QString::fromStdString(problem).contains(path), problem.c_str());
}

// A reader that keeps loading while a writer keeps replacing the file never
// sees half a state, and no temporary file is left behind.
void TestStateFile::replaced_atomically()
{
    // A separate folder lets the final check see only this test's files. This local path hides the
    // member of the same name.
    QVERIFY(QDir(dir.path()).mkpath("atomic"));
    const QString path = dir.filePath("atomic/state.bin");
    const PersistedState a = sample_state(1, true, false);
    // a and b differ in seed, mark and mode, so a torn read cannot match either one.
    const PersistedState b = sample_state(2, false, true);
    std::string problem;
    QVERIFY(sim::save_state(path.toStdString(), a, &problem));

    std::atomic<bool> writing{true};
    std::atomic<int> loads{0};
    std::atomic<int> bad_loads{0};
    // Only the reader thread writes this, and only before join, so the main thread reads it after
    // join.
    std::string first_problem;
    std::thread reader([&] {
        while (writing) {
            std::string why;
            const auto loaded = sim::load_state(path.toStdString(), &why);
            if (!loaded || !(same(*loaded, a) || same(*loaded, b))) {
                // The post-increment returns the old count, so only the first bad load is
                // recorded.
                if (bad_loads++ == 0)
                    first_problem = loaded ? "another state" : why.empty() ? "no file" : why;
            }
            ++loads;
        }
    });
    // On a busy host the reader may start late: the writer goes on until it has read a few times.
    for (int i = 0; i < 300 || (loads < 20 && i < 300000); ++i)
        QVERIFY(sim::save_state(path.toStdString(), i % 2 ? a : b, &problem));
    // The reader is stopped and joined before loads, bad_loads and first_problem are checked.
    writing = false;
    reader.join();
    QVERIFY(loads > 0);
    QVERIFY2(bad_loads == 0, first_problem.c_str());
    // Only state.bin remains, so every save cleaned up its temporary file.
    QCOMPARE(QDir(dir.filePath("atomic")).entryList(QDir::Files), QStringList{"state.bin"});
}

void TestStateFile::device_keeps_flash_between_runs()
{
    const std::vector<uint8_t> block = pattern(32, 0x40);
    {
        SimulatedKest kest(config("bootloader"), path.toStdString());
        // The file is written only after something changes.
        QVERIFY(!QFile::exists(path));   // nothing changed yet
        QVERIFY(send(kest, report(BL_CMD_ERASE)));
        // Written beside the traffic, moments later.
        QTRY_VERIFY(QFile::exists(path));
        // The next run finds this block, so this change is on disk by the time this kest is
        // destroyed.
        QVERIFY(send(kest, report(BL_CMD_PROGRAM, 0x2100, block)));
    }
    {
        // The file wins over the scenario: flash, mark and mode.
        SimulatedKest kest(config("app-1.3"), path.toStdString());
        // The mode and flash come from the file, not from the app-1.3 scenario. The erase left the
        // mark cleared.
        QVERIFY(kest.in_bootloader());
        QVERIFY(!kest.validity_mark());
        const sim::Flash flash = kest.flash();
        QCOMPARE(std::vector<uint8_t>(flash.begin() + 0x2100, flash.begin() + 0x2120), block);
        // The byte just past the 32-byte block still holds 0xFF, the erased value.
        QCOMPARE(int(flash[0x2120]), 0xFF);
        // Signing sets the mark, which the third run must see.
        QVERIFY(send(kest, report(BL_CMD_SIGN)));
    }
    SimulatedKest kest(config("blank"), path.toStdString());
    QVERIFY(kest.validity_mark());
    // Signing leaves the device in the bootloader.
    QVERIFY(kest.in_bootloader());
}

void TestStateFile::device_persisted_while_restarting()
{
    {
        SimulatedKest kest(config("bootloader,restart=600000"), path.toStdString());
        QVERIFY(send(kest, report(BL_CMD_RESET)));
        // The reset took the device off the bus, and this run ends before it comes back.
        QVERIFY(!kest.present());
    }
    // Signed flash: the next run finds the application running, at once.
    SimulatedKest kest(config("bootloader"), path.toStdString());
    QVERIFY(kest.present());
    QVERIFY(!kest.in_bootloader());
    // The reset changed nothing in flash: it matches a fresh bootloader scenario that has no file.
    QCOMPARE(kest.flash(), SimulatedKest(config("bootloader")).flash());
}

void TestStateFile::device_leaves_a_foreign_file_alone_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("why");
    // 32777 is the 0x8000 flash bytes plus the 9-byte trailer.
    QTest::newRow("a small text file") << QByteArray(100, 'x') << "(100 bytes instead of 32777)";
    // Longer than a state file: the size is the file's, not what was read of it.
    QTest::newRow("a bigger file") << QByteArray(32800, '\x5a') << "(32800 bytes instead of 32777)";
    // A file of the right size but all zeros is still rejected for its trailer.
    QTest::newRow("the size of a state file") << QByteArray(32777, '\0') << "(no trailer)";
}

// A typo in VELANDRIX_SIM_STATE must not cost anyone a file: the device starts
// from the scenario, works, and never writes to it.
void TestStateFile::device_leaves_a_foreign_file_alone()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, why);
    write_all(path, contents);
    StderrCapture captured;
    SimulatedKest kest(config("bootloader"), path.toStdString());
    const QString text = captured.text();
    // Exactly one line is printed, naming the file and the reason.
    QCOMPARE(text.count('\n'), 1);
    QVERIFY2(text.startsWith("VELANDRIX_SIM_STATE: \"" + path + "\" is not a simulator state file " + why),
             qPrintable(text));
    QVERIFY2(text.contains("without keeping the flash"), qPrintable(text));
    QCOMPARE(kest.flash(), SimulatedKest(config("bootloader")).flash());

    // These changes would normally be saved; here they must leave the file untouched.
    QVERIFY(send(kest, report(BL_CMD_ERASE)));
    QVERIFY(send(kest, report(BL_CMD_PROGRAM, 0x2000, pattern(32, 1))));
    QVERIFY(send(kest, report(BL_CMD_RESET)));
    QCOMPARE(int(kest.flash()[0x2000]), 1);
    QCOMPARE(read_all(path), contents);
    // No temporary file is left next to it either.
    QCOMPARE(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files), QStringList());
}

void TestStateFile::device_reports_unwritable_file_once()
{
    // The folder does not exist, so every save fails.
    const QString unwritable = dir.filePath("no-such-folder/state.bin");
    StderrCapture captured;
    {
        SimulatedKest kest(config("blank"), unwritable.toStdString());
        // Eight programs of 32 bytes each, from 0x2000 through 0x20E0, so eight saves are tried.
        for (uint32_t a = 0x2000; a < 0x2100; a += 32)
            QVERIFY(send(kest, report(BL_CMD_PROGRAM, a, std::vector<uint8_t>(32, 0))));
        // The device works on regardless.
        QCOMPARE(int(kest.flash()[0x20E0]), 0);
    }
    // Every change tried by the time the device is gone.
    const QString text = captured.text();
    // All the failed saves together produce a single line on stderr.
    QCOMPARE(text.count('\n'), 1);
    QVERIFY2(text.contains(unwritable), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestStateFile)
#include "test_state_file.moc"
