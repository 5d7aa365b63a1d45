/*
 * Builds simulated Kest devices from text descriptions, failing the running QtTest with the parse
 * error, and compares flash against the embedded firmware image.
 */
#include "tests/support/simulated_update.h"

#include "firmware/firmware_image.h"
#include "platform/bus.h"

#include <QtTest>

#include <algorithm>

std::shared_ptr<sim::SimulatedKest> simulated_kest(const std::string &description, const std::string &state_file)
{
    std::string error;
    const std::optional<sim::Config> config = sim::parse_config(description, &error);
    if (!config) {
        // qFail only records the failure and returns; the null result tells the caller to stop.
        QTest::qFail(("\"" + description + "\": " + error).c_str(), __FILE__, __LINE__);
        return nullptr;
    }
    return std::make_shared<sim::SimulatedKest>(*config, state_file);
}

std::shared_ptr<sim::SimulatedKest> plug_in_simulated_kest(const std::string &description, const std::string &state_file)
{
    std::shared_ptr<sim::SimulatedKest> device = simulated_kest(description, state_file);
    platform::forget_seen_interfaces();
    platform::install_backend(device);
    return device;
}

bool holds_the_image(const sim::Flash &flash)
{
    // Compares from kAreaStart to the flash's end, reading as many image bytes as the flash holds
    // past that offset.
    return std::equal(flash.begin() + kAreaStart, flash.end(), firmware_image + kAreaStart);
}
