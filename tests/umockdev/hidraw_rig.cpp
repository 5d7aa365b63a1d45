/*
 * Serves simulated HID devices to a program under test and builds the lines the tests expect it to
 * print. A timer polls each HidrawDevice so its node follows the device, then lets the testbed
 * carry out pending departures. Devices are polled in the order added, all on the thread that runs
 * the event loop. The free functions turn a hidraw node name into the program's interface path and
 * its search and error lines.
 */
#include "hidraw_rig.h"

#include <QtGlobal>

namespace umockdev_test {
namespace {

// How often the nodes follow their devices. A restart shorter than this is
// caught all the same: the old node has gone stale.
constexpr int watch_interval_ms = 2;

} // namespace

HidrawRig::HidrawRig(Leaving leaving) : testbed(leaving)
{
    watching.setInterval(watch_interval_ms);
    // Runs only while the test spins its event loop, so nodes appear and vanish only then.
    QObject::connect(&watching, &QTimer::timeout, [this] {
        for (const std::unique_ptr<HidrawDevice> &device : devices)
            device->watch();
        testbed.follow();
    });
    watching.start();
}

HidrawDevice &HidrawRig::add(std::shared_ptr<platform::HidBackend> device, const hidapi_test::ReportNumbering &reports)
{
    devices.push_back(std::make_unique<HidrawDevice>(testbed, std::move(device), reports));
    // Watched at once, so its node exists before add() returns.
    devices.back()->watch();
    return *devices.back();
}

HidrawDevice &HidrawRig::add_kest(const std::string &setting, const hidapi_test::ReportNumbering &reports)
{
    std::string problem;
    // Its default serial follows from its place, as on the simulator's bench.
    const std::optional<sim::Config> config = sim::parse_config(setting, &problem, static_cast<int>(kests.size()) + 1);
    if (!config)
        qFatal("bad simulator setting %s: %s", setting.c_str(), problem.c_str());
    kest = std::make_shared<sim::SimulatedKest>(*config);
    kests.push_back(kest);
    return add(kest, reports);
}

int HidrawRig::reports_unread() const
{
    int unread = 0;
    for (const std::unique_ptr<HidrawDevice> &device : devices)
        unread += device->reports_unread();
    return unread;
}

bool HidrawRig::read_a_report_starting(const std::vector<uint8_t> &start) const
{
    for (const std::unique_ptr<HidrawDevice> &device : devices) {
        if (device->read_a_report_starting(start))
            return true;
    }
    return false;
}

std::string HidrawRig::add_kest_without_hid(const std::string &driver)
{
    // The returned name is "1-" followed by the next port of the testbed, a count shared with the
    // hidraw devices.
    return testbed.plug_without_hid({0x04D8, 0x003C, 0x0100, "Velandrix", "Kest I", "KEST0001", {}}, driver);
}

std::unique_ptr<ProgramRun> HidrawRig::start(const QString &program, const QProcessEnvironment &settings,
                                             const QStringList &arguments)
{
    QProcessEnvironment environment = testbed.environment();
    environment.insert(settings);
    return std::make_unique<ProgramRun>(program, environment, arguments);
}

QString interface_path(const QString &node)
{
    return QStringLiteral(R"(\\?\hid#vid_04d8&pid_003c#&dev&%1#{4d1e55b2-f16f-11cf-88cb-001111000030})").arg(node);
}

QString found_line(const QString &node)
{
    // Qt's debug stream quotes the path and doubles its backslashes.
    QString quoted = interface_path(node);
    // For example, a path starting \\?\hid then reads \\\\?\\hid.
    quoted.replace(QLatin1Char('\\'), QStringLiteral(R"(\\)"));
    return QStringLiteral("Found device  \"") + quoted + QLatin1Char('"');
}

QString refused_line(const QString &node)
{
    // mid() keeps the second space of "Found device  ", so two spaces lead up to the quoted path.
    return QStringLiteral("    Can't to open device ") + found_line(node).mid(QStringLiteral("Found device ").size());
}

QString inaccessible_line()
{
    return QString::fromUtf8("Velandrix détecté mais inaccessible : vérifiez les droits d'accès (règle udev, voir guide-utilisateur.html)");
}

} // namespace umockdev_test
