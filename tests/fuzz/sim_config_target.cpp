// VELANDRIX_SIMULATOR's setting: refused with one line that names the bad
// part (and, among several devices, which one), or read into one device per
// part, each of which the model builds and which answers its query with the
// serial the setting gave it.

#include "fuzz_targets.h"

#include "sim/kest_device.h"
#include "sim/sim_config.h"

#include <algorithm>
#include <string>

namespace fuzz {

namespace {

const char kPrefix[] = "VELANDRIX_SIMULATOR: ";
constexpr int kLongestDelayMs = 3600 * 1000;

size_t part_count(const std::string &text)
{
    size_t parts = 1;
    for (char c : text)
        parts += c == ';';
    return parts;
}

} // namespace

Findings sim_config(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    // The rest of a replay setting is a file's path: the trace reader's target reads traces.
    if (text.rfind("replay:", 0) == 0)
        return {};
    Findings findings;
    std::string error;
    const auto configs = sim::parse_configs(text, &error);
    if (!configs) {
        const bool several = part_count(text) > 1;
        if (error.rfind(kPrefix, 0) != 0 || error.size() == sizeof kPrefix - 1 ||
            error.find('\n') != std::string::npos)
            findings << QStringLiteral("refused without one line of its own: %1").arg(QString::fromStdString(error));
        else if (several && error.compare(sizeof kPrefix - 1, 7, "device ") != 0)
            findings << QStringLiteral("refused among several devices without naming which: %1")
                            .arg(QString::fromStdString(error));
        return findings;
    }
    if (configs->size() != part_count(text))
        findings << QStringLiteral("%1 devices from %2 parts").arg(configs->size()).arg(part_count(text));
    for (const sim::Config &config : *configs) {
        for (int delay : {config.restart_ms, config.keys_ms, config.plugged_ms}) {
            if (delay < 0 || delay > kLongestDelayMs)
                findings << QStringLiteral("a delay of %1 ms").arg(delay);
        }
        sim::KestDevice device(config);
        sim::Report query{};
        query[0] = 0x40;
        query[1] = 0x0C;
        const sim::Reception reception = device.receive(query, 0);
        if (!reception.answer) {
            findings << QStringLiteral("a device that does not answer its query");
            continue;
        }
        const std::array<uint8_t, 8> &serial =
            device.in_bootloader() && config.bootloader_serial ? *config.bootloader_serial : config.serial;
        if (!std::equal(serial.begin(), serial.end(), reception.answer->begin() + 9))
            findings << QStringLiteral("a device that answers with a serial other than its own");
    }
    return findings;
}

} // namespace fuzz
