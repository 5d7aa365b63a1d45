// The link operations over the Windows device-setup and HID services.

#include "link/hid_link.h"

#include "link/hid_trace.h"

#include <QDebug>
#include <QString>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The device path text of the Velandrix Kest I, whatever ids are asked for.
const char kDevicePathIds[] = "VID_04D8&PID_003C";

// The manufacturer and product strings share one buffer of 100 bytes.
constexpr ULONG kStringBufferBytes = 100;
constexpr int kStringBufferUnits = kStringBufferBytes / sizeof(WCHAR);

// The device path of one interface; false when its detail cannot be read.
bool read_interface_path(HDEVINFO list, SP_DEVICE_INTERFACE_DATA *interface_data, QString *path)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(list, interface_data, nullptr, 0, &required, nullptr);
    // A size that cannot even hold the record's header is no size at all.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return false;

    std::vector<unsigned char> storage(required);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(list, interface_data, detail, required, nullptr, nullptr))
        return false;

    // Up to the terminating NUL, and never past the record.
    const size_t capacity = (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(WCHAR);
    size_t length = 0;
    while (length < capacity && detail->DevicePath[length] != 0)
        ++length;
    *path = QString::fromUtf16(reinterpret_cast<const char16_t *>(detail->DevicePath), int(length));
    return true;
}

// The text in the string buffer, up to its NUL and never beyond the buffer.
QString buffer_text(const WCHAR *buffer)
{
    int length = 0;
    while (length < kStringBufferUnits && buffer[length] != 0)
        ++length;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
}

// WriteFile / ReadFile took the transfer: it finished at once or is pending,
// and completes some time. One that the system refused at once was never
// queued, and nothing will ever complete it.
bool transfer_started(BOOL result)
{
    return result || GetLastError() == ERROR_IO_PENDING;
}

thread_local HANDLE transfer_stop_event = nullptr;

// Waits for the transfer of `overlapped` and maps the outcome to a link result.
int await_transfer(HANDLE device, OVERLAPPED *overlapped, bool started, DWORD timeout_ms)
{
    // A refused transfer never signals its event: its wait is the time-out
    // alone, which the thread's stop may end early.
    if (!started && transfer_stop_event)
        return WaitForSingleObject(transfer_stop_event, timeout_ms) == WAIT_TIMEOUT ? BL_ERR_TIMEOUT : BL_ERR_WAIT;
    switch (WaitForSingleObject(overlapped->hEvent, timeout_ms)) {
    case WAIT_OBJECT_0: {
        // A signalled event only says the transfer ended; a transfer that
        // ended in an error is a failure, not a delivered report.
        DWORD transferred = 0;
        return GetOverlappedResult(device, overlapped, &transferred, FALSE) ? BL_OK : BL_ERR_WAIT;
    }
    case WAIT_TIMEOUT:
        return BL_ERR_TIMEOUT;
    case WAIT_ABANDONED:
        return BL_ERR_ABANDONED;
    default:
        return BL_ERR_WAIT;
    }
}

// CancelIo only asks: the cancelled transfer still writes into the record
// (and a read into its buffer) when it completes, so the caller's frame must
// outlive that. A transfer that never started has nothing left to wait for.
void cancel_transfer(HANDLE device, OVERLAPPED *overlapped, bool started)
{
    CancelIo(device);
    if (started) {
        DWORD transferred = 0;
        GetOverlappedResult(device, overlapped, &transferred, TRUE);
    }
}

enum class Transfer { Write, Read };

const char *failure_line(int result, Transfer transfer)
{
    const bool write = transfer == Transfer::Write;
    switch (result) {
    case BL_ERR_TIMEOUT:
        return write ? "WriteFile Timeout" : "ReadFile Timeout";
    case BL_ERR_ABANDONED:
        return write ? "WriteFile Aborded" : "ReadFile Aborded";
    default:
        return write ? "Unknow WriteFile error" : "Unknow ReadFile error";
    }
}

} // namespace

void SetTransferStopEvent(HANDLE event)
{
    transfer_stop_event = event;
}

namespace {

// The search's lines carry the link operation that the caller called.
QDebug debug_from(const char *function)
{
    return QMessageLogger(__FILE__, __LINE__, function).debug();
}

// The matching interfaces of the HID class, one after the other, in
// enumeration order, until `visit` returns false. Without DIGCF_PRESENT in
// `flags`, those of devices no longer connected are among them.
template <class Visit>
void visit_kest_interfaces(const char *function, DWORD flags, Visit visit)
{
    GUID hid_guid;
    HidD_GetHidGuid(&hid_guid);
    HDEVINFO list = SetupDiGetClassDevsW(&hid_guid, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES | flags);
    if (list == INVALID_HANDLE_VALUE) {
        debug_from(function) << "Fail to Setup DiGetClassDevs()";
        return;
    }
    SP_DEVICE_INTERFACE_DATA interface_data;
    for (DWORD index = 0;; ++index) {
        interface_data.cbSize = sizeof(interface_data);
        if (!SetupDiEnumDeviceInterfaces(list, nullptr, &hid_guid, index, &interface_data))
            break;

        QString path;
        if (!read_interface_path(list, &interface_data, &path)) {
            debug_from(function) << "    Fail to Setup SetupDiGetDeviceInterfaceDetail" << index;
            continue;
        }
        if (!path.toUpper().contains(QLatin1String(kDevicePathIds)))
            continue;
        if (!visit(path))
            break;
    }
    SetupDiDestroyDeviceInfoList(list);
}

// Opens one interface and keeps it when its attributes report vid/pid; null
// otherwise, with the error of a failed open in *open_error (ERROR_SUCCESS
// when it opened but is another device).
HANDLE open_interface(const char *function, const QString &path, word vid, word pid, DWORD *open_error)
{
    *open_error = ERROR_SUCCESS;
    debug_from(function) << "Found device " << path;
    HANDLE device = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        *open_error = GetLastError();
        debug_from(function) << "    Can't to open device " << path;
        return nullptr;
    }

    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(HIDD_ATTRIBUTES);
    // A device that does not tell its ids cannot be the one asked for.
    const bool identified = HidD_GetAttributes(device, &attributes) != FALSE;
    debug_from(function) << "    VID:" << attributes.VendorID << " PID: " << attributes.ProductID << " VER: "
             << attributes.VersionNumber;

    WCHAR text[kStringBufferUnits] = {};
    if (HidD_GetManufacturerString(device, text, kStringBufferBytes))
        debug_from(function) << "ManufacturerString" << buffer_text(text);
    std::memset(text, 0, sizeof(text));
    if (HidD_GetProductString(device, text, kStringBufferBytes))
        debug_from(function) << "GetProductString" << buffer_text(text);
    std::printf("\n");

    if (identified && attributes.VendorID == vid && attributes.ProductID == pid)
        return device;
    CloseHandle(device);
    return nullptr;
}

} // namespace

void *OpenHIDDevice(word vid, word pid)
{
    // Why the Kest interfaces that were found could not be opened: the first
    // error, unless an open was refused (access rights, another program), which
    // says more than an interface that is gone.
    DWORD open_error = ERROR_SUCCESS;
    HANDLE found = nullptr;
    const char *function = Q_FUNC_INFO;
    visit_kest_interfaces(function, 0, [&](const QString &path) {
        DWORD error = ERROR_SUCCESS;
        found = open_interface(function, path, vid, pid, &error);
        if (error != ERROR_SUCCESS && (open_error == ERROR_SUCCESS || OpenWasRefused(error)))
            open_error = error;
        return !found;
    });
    if (!found)
        SetLastError(open_error != ERROR_SUCCESS ? open_error : ERROR_FILE_NOT_FOUND);
    return found;
}

std::vector<QString> ListHIDDevices()
{
    std::vector<QString> paths;
    visit_kest_interfaces(Q_FUNC_INFO, DIGCF_PRESENT, [&](const QString &path) {
        paths.push_back(path);
        return true;
    });
    return paths;
}

void *OpenHIDDevicePath(const QString &path, word vid, word pid)
{
    DWORD error = ERROR_SUCCESS;
    HANDLE device = open_interface(Q_FUNC_INFO, path, vid, pid, &error);
    if (!device)
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
    return device;
}

int Send_velandrix(void *handle, T_BL_FRAME frame, DWORD timeout_ms)
{
    unsigned char report[BL_REPORT_SIZE];
    report[0] = BL_REPORT_SLOT;
    std::memcpy(report + 1, &frame, sizeof(frame));

    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    // Traced whatever becomes of it: a write that failed is still there.
    trace_report(TraceDirection::Written, report, BL_REPORT_SIZE);
    // Even a write refused at once waits out its time-out (or the thread's stop).
    const bool started = transfer_started(WriteFile(handle, report, BL_REPORT_SIZE, &written, &overlapped));
    const int result = await_transfer(handle, &overlapped, started, timeout_ms);
    if (result != BL_OK) {
        qDebug() << failure_line(result, Transfer::Write);
        cancel_transfer(handle, &overlapped, started);
    }
    CloseHandle(overlapped.hEvent);
    return result;
}

int SendRecv_velandrix(void *handle, T_BL_FRAME frame, T_BL_FRAME *answer, DWORD timeout_ms)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (Send_velandrix(handle, frame, timeout_ms) != BL_OK) {
        CloseHandle(overlapped.hEvent);
        return BL_ERR_SEND;
    }

    unsigned char report[BL_REPORT_SIZE];
    std::memset(report, 0, sizeof(report));
    DWORD read = 0;
    const bool started = transfer_started(ReadFile(handle, report, BL_REPORT_SIZE, &read, &overlapped));
    const int result = await_transfer(handle, &overlapped, started, timeout_ms);
    if (result == BL_OK) {
        trace_report(TraceDirection::Read, report, BL_REPORT_SIZE);
        std::memcpy(answer, report + 1, sizeof(T_BL_FRAME));
    } else {
        qDebug() << failure_line(result, Transfer::Read);
        cancel_transfer(handle, &overlapped, started);
    }
    CloseHandle(overlapped.hEvent);
    return result;
}
