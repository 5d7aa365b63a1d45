#pragma once

// A testbed with HID devices behind hidraw nodes, simulated Kest I among
// them, served while the test waits in its event loop.

#include "hidraw_device.h"
#include "hidraw_testbed.h"
#include "program_run.h"

#include "sim/simulated_kest.h"

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace umockdev_test {

class HidrawRig {
public:
    explicit HidrawRig(Leaving leaving = Leaving::HangUp);

    // Plugged in now, after the devices added before it.
    HidrawDevice &add(std::shared_ptr<platform::HidBackend> device,
                      const hidapi_test::ReportNumbering &reports = hidapi_test::unnumbered_reports());
    // A simulated Kest I as VELANDRIX_SIMULATOR would describe it; each one
    // added has its own flash and its own node.
    HidrawDevice &add_kest(const std::string &setting,
                           const hidapi_test::ReportNumbering &reports = hidapi_test::unnumbered_reports());
    // A Kest I on USB without a HID interface, its interface held by
    // `driver` or by none; returns its port (1-2).
    std::string add_kest_without_hid(const std::string &driver);

    // `settings` adds to or overrides what the program's environment holds.
    std::unique_ptr<ProgramRun> start(const QString &program, const QProcessEnvironment &settings = {},
                                      const QStringList &arguments = {});
    QProcessEnvironment environment() const { return testbed.environment(); }
    // The devices' reports that no program read (see HidrawDevice).
    int reports_unread() const;
    // Whether a program read a report of a device that starts with these bytes.
    bool read_a_report_starting(const std::vector<uint8_t> &start) const;

    std::vector<std::shared_ptr<sim::SimulatedKest>> kests;   // in the order added
    std::shared_ptr<sim::SimulatedKest> kest;                 // the last one added

private:
    HidrawTestbed testbed;
    std::vector<std::unique_ptr<HidrawDevice>> devices;
    QTimer watching;
};

// The Kest I on /dev/<node> as the program names it (list, --path).
QString interface_path(const QString &node);
// The search's line for it, as the program writes it.
QString found_line(const QString &node);
// Its line when the node could not be opened.
QString refused_line(const QString &node);
// What the user is told then, once, in the window and on the command line.
QString inaccessible_line();

} // namespace umockdev_test
