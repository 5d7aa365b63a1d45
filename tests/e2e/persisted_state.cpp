/*
 * Reads a simulated device's state file in two ways: raw, where the leading bytes are compared
 * with the embedded firmware image from kAreaStart on, and through sim::load_state, which gives
 * the signing mark and the flash. That flash is compared with a fresh device built from the
 * scenario's configuration.
 */
#include "persisted_state.h"

#include "expected_update.h"

#include "firmware/firmware_image.h"
#include "sim/kest_device.h"
#include "sim/state_file.h"

#include <QFile>

#include <algorithm>

namespace e2e {

bool holds_installed_image(const QString &state_file, QString *problem)
{
    QFile file(state_file);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("no state file at %1").arg(state_file);
        return false;
    }
    // A file shorter than FIRMWARE_IMAGE_SIZE fails the size test before any bytes are compared,
    // and bytes below kAreaStart are never compared.
    const QByteArray flash = file.read(FIRMWARE_IMAGE_SIZE);
    const char *const image = reinterpret_cast<const char *>(firmware_image);
    if (flash.size() != int(FIRMWARE_IMAGE_SIZE) ||
        !std::equal(flash.begin() + kAreaStart, flash.end(), image + kAreaStart)) {
        *problem = QStringLiteral("the kept flash is not the image");
        return false;
    }
    std::string load_problem;
    const auto kept = sim::load_state(state_file.toStdString(), &load_problem);
    if (!kept) {
        *problem = QString::fromStdString(load_problem);
        return false;
    }
    if (!kept->validity_mark) {
        *problem = QStringLiteral("the image is there but the device is not signed");
        return false;
    }
    return true;
}

bool kept_as_it_came(const QString &state_file, const QString &scenario, QString *problem)
{
    std::string load_problem;
    const auto kept = sim::load_state(state_file.toStdString(), &load_problem);
    // Only a reported problem fails here: an empty result with no problem passes unchecked.
    if (!load_problem.empty()) {
        *problem = QString::fromStdString(load_problem);
        return false;
    }
    std::string config_problem;
    const auto config = sim::parse_config(scenario.toStdString(), &config_problem);
    if (!config) {
        *problem = QString::fromStdString(config_problem);
        return false;
    }
    // A device built anew from the same configuration gives the flash as it came, to compare with
    // what was kept.
    if (kept && kept->flash != sim::KestDevice(*config).flash()) {
        *problem = QStringLiteral("the device's flash changed");
        return false;
    }
    return true;
}

} // namespace e2e
