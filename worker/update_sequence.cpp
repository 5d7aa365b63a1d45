#include "worker/qcommusb.h"

#include "firmware/firmware_image.h"
#include "link/hid_link.h"
#include "worker/progress_scale.h"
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
constexpr int PROGRESS_VERIFY_OFFSET = 0x4000;
constexpr int PROGRESS_SIGNED = PROGRESS_FULL_SCALE;
constexpr int PROGRESS_DONE = 0x10000;
constexpr int PROGRESS_FAILED = 0;

constexpr int REFERENCE_PATTERN_AT = 6;   // the data field, bytes 6..63
constexpr uint8_t ERASED_BYTE = 0xFF;

uint8_t *block_of(T_BL_FRAME &frame)
{
    return frame_bytes(frame) + sizeof(T_BL_FRAME) - BLOCK_SIZE;
}

void address_block(T_BL_FRAME &frame, uint8_t command, uint32_t address)
{
    frame.command = command;
    bl_set_address(frame, address);
    frame.size = BLOCK_SIZE;
}

} // namespace

void QCommUsb::update_trigger(void *handle, bool offered)
{
    if (update_request == 0)
        return;
    // Only a device this connection found ready (in update mode and older)
    // may be erased; a request on any other connection is dropped.
    if (offered) {
        const int result = velandrix_update(handle);
        if (stopping())
            return;
        emit signal_progress_change(result == 0 ? PROGRESS_DONE : PROGRESS_FAILED);
        emit signal_outcome(result == 0 ? UPDATE_OUTCOME_UPDATED : UPDATE_OUTCOME_FAILED);
    }
    update_request = 0;
}

int QCommUsb::fail_update(const char *message)
{
    emit_log(message);
    return -1;
}

int QCommUsb::fail_update_at(const char *format, uint32_t address)
{
    emit signal_log(QString::asprintf(format, address));
    return -1;
}

// One request frame serves every step; each step sets only its own fields and
// the rest travels on as the previous step left it.
int QCommUsb::velandrix_update(void *handle)
{
    if (standin_refused(handle))
        return -1;
    T_BL_FRAME request{};
    T_BL_FRAME blank_answer{};
    T_BL_FRAME verify_answer{};

    emit_log("Effacement en cours...");
    emit signal_progress_change(PROGRESS_START);

    request.command = BL_CMD_ERASE;
    int result = Send_velandrix(handle, request, UPDATE_TIMEOUT_MS);
    if (stopping())
        return -1;
    if (result != BL_OK)
        return fail_update("Echec de l'effacement.");

    address_block(request, BL_CMD_GET_DATA, AREA_START);
    result = SendRecv_velandrix(handle, request, &blank_answer, UPDATE_TIMEOUT_MS);
    if (stopping())
        return -1;
    if (result != BL_OK)
        return fail_update("Echec de l'effacement.");
    std::memset(frame_bytes(request) + REFERENCE_PATTERN_AT, ERASED_BYTE,
                sizeof(T_BL_FRAME) - REFERENCE_PATTERN_AT);
    if (std::memcmp(block_of(blank_answer), block_of(request), BLOCK_SIZE) != 0)
        return fail_update("Echec de l'effacement.");

    emit_log("Programmation en cours...");
    for (uint32_t address = AREA_START; address < AREA_END; address += BLOCK_SIZE) {
        address_block(request, BL_CMD_PROGRAM, address);
        std::memcpy(block_of(request), firmware_image + address, BLOCK_SIZE);
        result = Send_velandrix(handle, request, UPDATE_TIMEOUT_MS);
        if (stopping())
            return -1;
        if (result != BL_OK)
            return fail_update_at("Erreur d'écriture à l'adresse 0x%04X", address);
        emit signal_progress_change(static_cast<int>(address / 2));
    }

    qDebug() << "Sending final program complete command for this region.";
    request.command = BL_CMD_PROGRAM_COMPLETE;
    result = Send_velandrix(handle, request, UPDATE_TIMEOUT_MS);
    if (stopping())
        return -1;
    if (result != BL_OK)
        return fail_update("Erreur d'écriture");

    emit_log("Controle en cours...");
    for (uint32_t address = AREA_START; address < AREA_END; address += BLOCK_SIZE) {
        address_block(request, BL_CMD_GET_DATA, address);
        result = SendRecv_velandrix(handle, request, &verify_answer, UPDATE_TIMEOUT_MS);
        if (stopping())
            return -1;
        if (result != BL_OK)
            return fail_update_at("Erreur de relecture à l'adresse 0x%04X", address);
        if (std::memcmp(block_of(verify_answer), firmware_image + address, BLOCK_SIZE) != 0)
            return fail_update_at("Erreur de lecture à l'adresse 0x%04X", address);
        emit signal_progress_change(static_cast<int>(address / 2) + PROGRESS_VERIFY_OFFSET);
    }

    qDebug() << "Sending Sign ";
    request.command = BL_CMD_SIGN;
    result = Send_velandrix(handle, request, UPDATE_TIMEOUT_MS);
    if (stopping())
        return -1;
    if (result != BL_OK)
        return fail_update("Echec de la mise à jour");
    emit_log("mise à jour complete.");
    emit signal_progress_change(PROGRESS_SIGNED);

    // The device restarts at once; a lost answer to this frame is no failure.
    search.expect_restart();
    request.command = BL_CMD_RESET;
    Send_velandrix(handle, request, UPDATE_TIMEOUT_MS);
    if (stopping())
        return -1;
    emit_log("Redemarrage en cours...");
    return 0;
}
