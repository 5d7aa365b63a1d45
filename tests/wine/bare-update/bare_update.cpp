// bare-update.exe: the updater's traffic with nothing of the updater around
// it. It finds the Kest I as the updater does (SetupAPI, HID), asks it once
// who it is and runs the whole update, frame for frame, with the updater's
// overlapped writes and reads, events and time-outs; no Qt, no worker thread,
// no log. Under Wine, beside velandrix-cli.exe on the same faked device, it
// tells whether an answer lost on the way is lost below the updater or in it.
//
//   bare-update.exe [search seconds, default 60]
//
// Standard error gets the same lines as the updater's link for a failed
// transfer ("ReadFile Timeout"...), after a time-out whether the transfer
// ended later or never, then one line naming the step that failed.
// Exit 0: updated and restarted; 1: a step failed; 2: no Kest I found.

#include "firmware/firmware_image.h"

#include <windows.h>

#include <setupapi.h>
// MinGW's HID header declares C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr DWORD query_timeout_ms = 1000;
constexpr DWORD update_timeout_ms = 5000;
constexpr unsigned first_block = 0x2000;
constexpr unsigned area_end = 0x8000;
constexpr unsigned block_size = 32;

struct Frame {
    unsigned char bytes[64];
};

void set_address(Frame &frame, unsigned address)
{
    for (int i = 0; i < 4; ++i)
        frame.bytes[1 + i] = static_cast<unsigned char>(address >> (8 * i));
}

// The first interface whose path names the Kest I's ids and that opens with them.
HANDLE open_kest()
{
    GUID hid_guid;
    HidD_GetHidGuid(&hid_guid);
    HDEVINFO list = SetupDiGetClassDevsW(&hid_guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES);
    if (list == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE found = nullptr;
    SP_DEVICE_INTERFACE_DATA interface_data;
    for (DWORD index = 0; !found; ++index) {
        interface_data.cbSize = sizeof(interface_data);
        if (!SetupDiEnumDeviceInterfaces(list, nullptr, &hid_guid, index, &interface_data))
            break;
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailW(list, &interface_data, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        std::vector<unsigned char> storage(required + sizeof(WCHAR));
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(list, &interface_data, detail, required, nullptr, nullptr))
            continue;
        std::wstring upper(detail->DevicePath);
        for (wchar_t &c : upper)
            c = static_cast<wchar_t>(towupper(c));
        if (upper.find(L"VID_04D8&PID_003C") == std::wstring::npos)
            continue;
        HANDLE device = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (device == INVALID_HANDLE_VALUE)
            continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        if (HidD_GetAttributes(device, &attributes) && attributes.VendorID == 0x04D8 && attributes.ProductID == 0x003C)
            found = device;
        else
            CloseHandle(device);
    }
    SetupDiDestroyDeviceInfoList(list);
    return found;
}

bool transfer_started(BOOL result)
{
    return result || GetLastError() == ERROR_IO_PENDING;
}

// After a time-out, whether the transfer ends a while later (Wine was late)
// or not at all (it was lost); the update has failed either way.
void tell_whether_it_came_late(OVERLAPPED *overlapped, const char *what)
{
    constexpr DWORD after_ms = 10000;
    const ULONGLONG timed_out = GetTickCount64();
    if (WaitForSingleObject(overlapped->hEvent, after_ms) == WAIT_OBJECT_0)
        std::fprintf(stderr, "bare-update: %s ended %llu ms after its time-out\n", what,
                     static_cast<unsigned long long>(GetTickCount64() - timed_out));
    else
        std::fprintf(stderr, "bare-update: %s had not ended %lu ms after its time-out\n", what, after_ms);
}

// As the updater's link: a transfer refused at once waits out its time-out;
// a signalled one counts only when it ended without an error; a failed one
// is cancelled and awaited, since it still writes into the record.
bool await_transfer(HANDLE device, OVERLAPPED *overlapped, bool started, DWORD timeout_ms, const char *what)
{
    DWORD transferred = 0;
    const DWORD waited = started ? WaitForSingleObject(overlapped->hEvent, timeout_ms) : (Sleep(timeout_ms), WAIT_TIMEOUT);
    if (waited == WAIT_OBJECT_0 && GetOverlappedResult(device, overlapped, &transferred, FALSE))
        return true;
    if (waited == WAIT_TIMEOUT) {
        std::fprintf(stderr, "%s Timeout\n", what);
        tell_whether_it_came_late(overlapped, what);
    } else
        std::fprintf(stderr, "Unknow %s error\n", what);
    CancelIo(device);
    if (started)
        GetOverlappedResult(device, overlapped, &transferred, TRUE);
    return false;
}

bool send(HANDLE device, const Frame &frame, DWORD timeout_ms)
{
    unsigned char report[65];
    report[0] = 0x40;
    std::memcpy(report + 1, frame.bytes, sizeof(frame.bytes));
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    const bool started = transfer_started(WriteFile(device, report, sizeof(report), &written, &overlapped));
    const bool done = await_transfer(device, &overlapped, started, timeout_ms, "WriteFile");
    CloseHandle(overlapped.hEvent);
    return done;
}

bool send_and_receive(HANDLE device, const Frame &frame, Frame *answer, DWORD timeout_ms)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!send(device, frame, timeout_ms)) {
        CloseHandle(overlapped.hEvent);
        return false;
    }
    unsigned char report[65] = {};
    DWORD read = 0;
    const bool started = transfer_started(ReadFile(device, report, sizeof(report), &read, &overlapped));
    const bool done = await_transfer(device, &overlapped, started, timeout_ms, "ReadFile");
    if (done)
        std::memcpy(answer->bytes, report + 1, sizeof(answer->bytes));
    CloseHandle(overlapped.hEvent);
    return done;
}

int failed(const char *step, unsigned address)
{
    std::fprintf(stderr, "bare-update: %s failed at 0x%04X\n", step, address);
    return 1;
}

// The updater's sequence: one request frame, each step setting only its fields.
int update(HANDLE device)
{
    Frame request{};
    Frame answer{};
    request.bytes[0] = 0x0C;
    if (!send_and_receive(device, request, &answer, query_timeout_ms) || answer.bytes[0] != 0x0C)
        return failed("query", 0);

    request.bytes[0] = 0x04;
    if (!send(device, request, update_timeout_ms))
        return failed("erase", 0);
    request.bytes[0] = 0x07;
    set_address(request, first_block);
    request.bytes[5] = block_size;
    if (!send_and_receive(device, request, &answer, update_timeout_ms))
        return failed("blank check", first_block);
    std::memset(request.bytes + 6, 0xFF, sizeof(request.bytes) - 6);
    if (std::memcmp(answer.bytes + 32, request.bytes + 32, block_size) != 0)
        return failed("blank check", first_block);

    for (unsigned address = first_block; address < area_end; address += block_size) {
        request.bytes[0] = 0x05;
        set_address(request, address);
        request.bytes[5] = block_size;
        std::memcpy(request.bytes + 32, firmware_image + address, block_size);
        if (!send(device, request, update_timeout_ms))
            return failed("write", address);
    }
    request.bytes[0] = 0x06;
    if (!send(device, request, update_timeout_ms))
        return failed("program complete", area_end - block_size);

    for (unsigned address = first_block; address < area_end; address += block_size) {
        request.bytes[0] = 0x07;
        set_address(request, address);
        request.bytes[5] = block_size;
        if (!send_and_receive(device, request, &answer, update_timeout_ms))
            return failed("verify read", address);
        if (std::memcmp(answer.bytes + 32, firmware_image + address, block_size) != 0)
            return failed("verify compare", address);
    }
    request.bytes[0] = 0x09;
    if (!send(device, request, update_timeout_ms))
        return failed("sign", area_end - block_size);
    request.bytes[0] = 0x08;
    send(device, request, update_timeout_ms);
    std::fprintf(stderr, "bare-update: updated\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const int search_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    HANDLE device = nullptr;
    for (int second = 0; !device && second <= search_seconds; ++second) {
        if (second > 0)
            Sleep(1000);
        device = open_kest();
    }
    if (!device) {
        std::fprintf(stderr, "bare-update: no Kest I found\n");
        return 2;
    }
    const int result = update(device);
    CloseHandle(device);
    return result;
}
