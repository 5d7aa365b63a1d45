/*
 * Carries out the firmware update one step at a time. Every step fills in the shared request frame
 * and sends it through exchange. On failure, fail logs a line and returns false, so the steps
 * chain with && and ||. each_block walks the area from 0x2000 to 0x8000 in 32-byte blocks for both
 * writing and verifying. The steps run in the order erase, check_blank, write, close_write,
 * verify, sign, restart.
 */
#include "worker/update_steps.h"

#include "firmware/firmware_image.h"
#include "link/hid_link.h"
#include "worker/progress_scale.h"
#include "worker/qcommusb.h"
#include "worker/query_answer.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr uint32_t AREA_START = 0x2000;
constexpr uint32_t AREA_END = 0x8000;
constexpr uint8_t BLOCK_SIZE = 32;
constexpr DWORD UPDATE_TIMEOUT_MS = 5000;

// Writing fills the first half of the scale, verifying the second.
constexpr int PROGRESS_START = 0x1000;
constexpr int PROGRESS_WRITE_OFFSET = 0;
// Progress is address/2 plus the offset. Writing runs from 0x1000 at block 0x2000 to 0x3FF0 at
// 0x7FE0, and verifying runs from 0x5000 to 0x7FF0.
constexpr int PROGRESS_VERIFY_OFFSET = 0x4000;
constexpr int PROGRESS_SIGNED = PROGRESS_FULL_SCALE;

constexpr int REFERENCE_PATTERN_AT = 6;   // the data field, bytes 6..63
constexpr uint8_t ERASED_BYTE = 0xFF;

constexpr const char *ERASE_FAILED = "Echec de l'effacement.";

uint8_t *block_of(T_BL_FRAME &frame)
{
    // The data field ends the frame, so a block is the frame's last BLOCK_SIZE bytes.
    return frame_bytes(frame) + sizeof(T_BL_FRAME) - BLOCK_SIZE;
}

} // namespace

bool UpdateSteps::erase()
{
    worker.emit_log("Effacement en cours...");
    emit worker.signal_progress_change(PROGRESS_START);
    request.command = BL_CMD_ERASE;
    return exchange(nullptr, ERASE_FAILED);
}

bool UpdateSteps::check_blank()
{
    set_block(BL_CMD_GET_DATA, AREA_START);
    if (!exchange(&blank_answer, ERASE_FAILED))
        return false;
    // The reference pattern, which stays in bytes 6..31 of every later frame.
    std::memset(frame_bytes(request) + REFERENCE_PATTERN_AT, ERASED_BYTE, sizeof(T_BL_FRAME) - REFERENCE_PATTERN_AT);
    // The answer's block must match the request's tail, which is now all 0xFF.
    return std::memcmp(block_of(blank_answer), block_of(request), BLOCK_SIZE) == 0 || fail(ERASE_FAILED);
}

bool UpdateSteps::write()
{
    worker.emit_log("Programmation en cours...");
    return each_block(PROGRESS_WRITE_OFFSET, [this](uint32_t address) {
        set_block(BL_CMD_PROGRAM, address);
        // firmware_image is indexed by device address, so each block copies the image bytes for
        // that same address.
        std::memcpy(block_of(request), firmware_image + address, BLOCK_SIZE);
        return exchange(nullptr, "Erreur d'écriture à l'adresse 0x%04X", address);
    });
}

bool UpdateSteps::close_write()
{
    qDebug() << "Sending final program complete command for this region.";
    request.command = BL_CMD_PROGRAM_COMPLETE;
    // The address and size that the last write left travel with this command.
    return exchange(nullptr, "Erreur d'écriture");
}

bool UpdateSteps::verify()
{
    worker.emit_log("Controle en cours...");
    return each_block(PROGRESS_VERIFY_OFFSET, [this](uint32_t address) {
        set_block(BL_CMD_GET_DATA, address);
        // A failed read and a mismatch log different lines.
        return exchange(&verify_answer, "Erreur de relecture à l'adresse 0x%04X", address)
               && (std::memcmp(block_of(verify_answer), firmware_image + address, BLOCK_SIZE) == 0
                   || fail("Erreur de lecture à l'adresse 0x%04X", address));
    });
}

bool UpdateSteps::sign()
{
    qDebug() << "Sending Sign ";
    request.command = BL_CMD_SIGN;
    if (!exchange(nullptr, "Echec de la mise à jour"))
        return false;
    worker.emit_log("mise à jour complete.");
    emit worker.signal_progress_change(PROGRESS_SIGNED);
    return true;
}

bool UpdateSteps::restart()
{
    // The restart is announced before sending, so the search keeps the unit held while it is off
    // the bus.
    worker.search.expect_restart();
    request.command = BL_CMD_RESET;
    Send_velandrix(handle, request, UPDATE_TIMEOUT_MS);
    if (worker.stopping())
        return false;
    worker.emit_log("Redemarrage en cours...");
    return true;
}

void UpdateSteps::set_block(uint8_t command, uint32_t address)
{
    request.command = command;
    bl_set_address(request, address);
    request.size = BLOCK_SIZE;
}

template <typename Step>
bool UpdateSteps::each_block(int progress_offset, Step step)
{
    for (uint32_t address = AREA_START; address < AREA_END; address += BLOCK_SIZE) {
        if (!step(address))
            return false;
        // For example, the block at 0x4000 reports 0x2000 plus the offset.
        emit worker.signal_progress_change(static_cast<int>(address / 2) + progress_offset);
    }
    return true;
}

bool UpdateSteps::exchange(T_BL_FRAME *answer, const char *failure, uint32_t address)
{
    const int result = answer ? SendRecv_velandrix(handle, request, answer, UPDATE_TIMEOUT_MS)
                              : Send_velandrix(handle, request, UPDATE_TIMEOUT_MS);
    if (worker.stopping())
        return false;
    // fail always returns false, so the step is true only on BL_OK.
    return result == BL_OK || fail(failure, address);
}

bool UpdateSteps::fail(const char *failure, uint32_t address)
{
    // asprintf gets the address even for formats without %X; the unused argument is ignored.
    emit worker.signal_log(QString::asprintf(failure, address));
    return false;
}
