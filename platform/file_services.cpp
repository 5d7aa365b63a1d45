/*
 * Turns CreateFileW, ReadFile, WriteFile, GetOverlappedResult and the cancel calls into HidDevice
 * operations. CreateFileW opens a connection through the bus's backend and wraps it in a device
 * handle. start_transfer checks the handle, the OVERLAPPED and its event before handing the
 * transfer to the device. The result and cancel calls look the device up again on each call, and
 * every transfer must come with an OVERLAPPED.
 */
#include "platform/bus_state.h"
#include "platform/handle_table.h"
#include "platform/hid_device.h"

#include <thread>

using platform::HidDevice;
using platform::handles::find_or_fail;

HANDLE CreateFileW(LPCWSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::shared_ptr<platform::HidBackend> backend = platform::bus_backend();
    if (!backend) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Cleared so that a backend that fails without setting an error can be told apart from one
    // that set it.
    SetLastError(ERROR_SUCCESS);
    std::unique_ptr<platform::HidConnection> connection = backend->open(path);
    if (!connection) {
        // As for the interface of a device no longer connected, listed but
        // with no device object behind its name: Windows fails its open
        // with ERROR_FILE_NOT_FOUND (STATUS_OBJECT_NAME_NOT_FOUND).
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Whether the backend presents real hardware is fixed into the device when it is opened.
    return platform::handles::insert(
        std::make_shared<HidDevice>(std::move(connection), backend->presents_real_hardware()));
}

namespace {

BOOL start_transfer(platform::TransferDirection direction, HANDLE file, uint8_t *buffer, DWORD length,
                    LPDWORD transferred, LPOVERLAPPED overlapped)
{
    const std::shared_ptr<HidDevice> device = find_or_fail<HidDevice>(file);
    if (!device)
        return FALSE;
    // Devices are opened for overlapped I/O only.
    if (!overlapped || (!buffer && length > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null hEvent is allowed, and the transfer then signals no event; a hEvent that names no
    // event fails with ERROR_INVALID_HANDLE.
    std::shared_ptr<platform::EventObject> event;
    if (overlapped->hEvent) {
        event = platform::handles::find_as<platform::EventObject>(overlapped->hEvent);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    return device->start(direction, buffer, length, transferred, overlapped, std::move(event));
}

} // namespace

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    // The report is only read.
    return start_transfer(platform::TransferDirection::Write, file,
                          const_cast<uint8_t *>(static_cast<const uint8_t *>(buffer)), length, written, overlapped);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped)
{
    return start_transfer(platform::TransferDirection::Read, file, static_cast<uint8_t *>(buffer), length, read,
                          overlapped);
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait)
{
    const std::shared_ptr<HidDevice> device = find_or_fail<HidDevice>(file);
    if (!device)
        return FALSE;
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null or non-event hEvent gives a null event, which is passed on as it is.
    const std::shared_ptr<platform::EventObject> event =
        platform::handles::find_as<platform::EventObject>(overlapped->hEvent);
    return device->overlapped_result(overlapped, transferred, wait != FALSE, event.get());
}

BOOL CancelIo(HANDLE file)
{
    const std::shared_ptr<HidDevice> device = find_or_fail<HidDevice>(file);
    if (!device)
        return FALSE;
    // CancelIo selects only the transfers this thread started, on any OVERLAPPED, and it succeeds
    // even when there were none.
    device->cancel({std::this_thread::get_id(), nullptr});
    return TRUE;
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped)
{
    const std::shared_ptr<HidDevice> device = find_or_fail<HidDevice>(file);
    if (!device)
        return FALSE;
    // CancelIoEx selects by OVERLAPPED from any thread; a null overlapped selects every transfer
    // on the handle, and ERROR_NOT_FOUND means none matched.
    if (!device->cancel({std::nullopt, overlapped})) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
