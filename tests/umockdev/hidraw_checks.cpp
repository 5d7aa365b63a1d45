/*
 * Reshapes expected reports into the form hidraw gives them, counts received reports by their
 * command byte, and checks an updated device with QtTest.
 */
#include "hidraw_checks.h"

#include "firmware/firmware_image.h"

#include <QtTest>

#include <algorithm>

namespace umockdev_test {

std::vector<sim::Report> over_hidraw(std::vector<sim::Report> reports, uint8_t report_id)
{
    for (sim::Report &report : reports)
        report[0] = report_id;
    return reports;
}

size_t frames_received(const sim::SimulatedKest &kest, uint8_t command)
{
    const std::vector<sim::Report> reports = kest.received_reports();
    // The command is byte 1, after the report-id byte.
    return size_t(std::count_if(reports.begin(), reports.end(),
                                [command](const sim::Report &report) { return report[1] == command; }));
}

void check_updated(const sim::SimulatedKest &kest)
{
    const sim::Flash flash = kest.flash();
    QVERIFY(std::equal(flash.begin() + 0x2000, flash.end(), firmware_image + 0x2000));
    QVERIFY(kest.validity_mark());
    QVERIFY(!kest.in_bootloader());
}

} // namespace umockdev_test
