#include "expected_update.h"

#include "firmware/firmware_image.h"

#include <algorithm>

namespace e2e {

namespace {

// Written out here rather than taken from the link's header, so that a wrong
// code there shows up as a difference.
constexpr uint8_t kSlot = 0x40;
constexpr uint8_t kErase = 0x04;
constexpr uint8_t kProgram = 0x05;
constexpr uint8_t kComplete = 0x06;
constexpr uint8_t kGetData = 0x07;
constexpr uint8_t kReset = 0x08;
constexpr uint8_t kSign = 0x09;

constexpr int kProgressStart = 0x1000;
constexpr int kVerifyProgressOffset = 0x4000;
constexpr int kProgressSigned = 0x8000;

// One 64-byte buffer travels through the whole run; each step changes only
// its own fields. Bytes never set before their first use are zero.
class FrameBuffer {
public:
    void command(uint8_t code) { bytes[0] = code; }
    void block(uint32_t address)
    {
        for (int i = 0; i < 4; ++i)
            bytes[1 + i] = static_cast<uint8_t>(address >> (8 * i));
        bytes[5] = kBlockSize;
    }
    void data_field(uint8_t value) { std::fill(bytes.begin() + 6, bytes.end(), value); }
    void block_data(uint32_t address)
    {
        std::copy(firmware_image + address, firmware_image + address + kBlockSize, bytes.end() - kBlockSize);
    }
    Report report() const
    {
        Report report{};
        report[0] = kSlot;
        std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
        return report;
    }

private:
    std::array<uint8_t, 64> bytes{};
};

std::vector<Report> build_reports()
{
    std::vector<Report> reports;
    FrameBuffer frame;
    frame.command(kErase);
    reports.push_back(frame.report());
    frame.command(kGetData);
    frame.block(kAreaStart);
    reports.push_back(frame.report());
    frame.data_field(0xFF);   // the blank check's reference pattern stays in the buffer
    for (uint32_t address = kAreaStart; address < kAreaEnd; address += kBlockSize) {
        frame.command(kProgram);
        frame.block(address);
        frame.block_data(address);
        reports.push_back(frame.report());
    }
    frame.command(kComplete);
    reports.push_back(frame.report());
    for (uint32_t address = kAreaStart; address < kAreaEnd; address += kBlockSize) {
        frame.command(kGetData);
        frame.block(address);
        reports.push_back(frame.report());
    }
    frame.command(kSign);
    reports.push_back(frame.report());
    frame.command(kReset);
    reports.push_back(frame.report());
    return reports;
}

QString at_address(const char *format, uint32_t address)
{
    return QString::fromUtf8(format) + QString::asprintf("%04X", address);
}

bool is_write(int frame) { return frame >= kFirstWriteAt && frame < kCompleteAt; }
bool is_verify(int frame) { return frame >= kFirstVerifyAt && frame < kSignAt; }

QString failure_line(const RunEnd &end)
{
    if (end.frame <= kBlankCheckAt)
        return QString::fromUtf8("Echec de l'effacement.");
    if (is_write(end.frame))
        return at_address("Erreur d'écriture à l'adresse 0x", block_address_of(end.frame));
    if (end.frame == kCompleteAt)
        return QString::fromUtf8("Erreur d'écriture");
    if (is_verify(end.frame))
        return at_address(end.wrong_data ? "Erreur de lecture à l'adresse 0x" : "Erreur de relecture à l'adresse 0x",
                          block_address_of(end.frame));
    return QString::fromUtf8("Echec de la mise à jour");
}

} // namespace

int write_frame_at(uint32_t block_address)
{
    return kFirstWriteAt + static_cast<int>((block_address - kAreaStart) / kBlockSize);
}

int verify_frame_at(uint32_t block_address)
{
    return kFirstVerifyAt + static_cast<int>((block_address - kAreaStart) / kBlockSize);
}

uint32_t block_address_of(int frame_index)
{
    const int first = is_verify(frame_index) ? kFirstVerifyAt : kFirstWriteAt;
    return kAreaStart + static_cast<uint32_t>(frame_index - first) * kBlockSize;
}

const std::vector<Report> &expected_update_reports()
{
    static const std::vector<Report> reports = build_reports();
    return reports;
}

bool run_succeeds(const RunEnd &end)
{
    return end.frame >= kResetAt;
}

QStringList expected_log(const RunEnd &end)
{
    QStringList log{QString::fromUtf8("Effacement en cours...")};
    if (end.frame > kBlankCheckAt)
        log << QString::fromUtf8("Programmation en cours...");
    if (end.frame > kCompleteAt)
        log << QString::fromUtf8("Controle en cours...");
    if (run_succeeds(end))
        log << QString::fromUtf8("mise à jour complete.") << QString::fromUtf8("Redemarrage en cours...");
    else
        log << failure_line(end);
    return log;
}

QVector<int> expected_progress(const RunEnd &end)
{
    QVector<int> progress{kProgressStart};
    for (int frame = kFirstWriteAt; frame < std::min(end.frame, kCompleteAt); ++frame)
        progress << static_cast<int>(block_address_of(frame) / 2);
    for (int frame = kFirstVerifyAt; frame < std::min(end.frame, kSignAt); ++frame)
        progress << static_cast<int>(block_address_of(frame) / 2) + kVerifyProgressOffset;
    if (run_succeeds(end))
        progress << kProgressSigned << kProgressDone;
    else
        progress << kProgressFailed;
    return progress;
}

QString hex_report(const Report &report)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(report.data()), report.size()).toHex());
}

} // namespace e2e
