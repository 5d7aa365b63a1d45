/*
 * Lists the HID interfaces through the device-setup services. Each index is enumerated until the
 * call fails, the detail is read in two calls (first for the size, then for the data), and only
 * interfaces whose detail could be read are kept.
 */
#include "interface_listing.h"

std::vector<ListedInterface> list_interfaces(DWORD flags)
{
    GUID guid;
    HidD_GetHidGuid(&guid);
    HDEVINFO list = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags);
    std::vector<ListedInterface> listed;
    SP_DEVICE_INTERFACE_DATA data;
    for (DWORD index = 0;; ++index) {
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(list, nullptr, &guid, index, &data))
            break;
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &required, nullptr);
        // Sized in DWORDs, rounded up and with one spare, so the buffer holds `required` bytes and
        // is aligned for the detail structure.
        std::vector<DWORD> storage((required + 3) / 4 + 1);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        // cbSize is the size of the fixed structure, not of the buffer, as the API requires.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(list, &data, detail, required, nullptr, nullptr))
            listed.push_back({detail->DevicePath, (data.Flags & 1) != 0});
    }
    SetupDiDestroyDeviceInfoList(list);
    return listed;
}

std::vector<std::u16string> paths_of(const std::vector<ListedInterface> &listed)
{
    std::vector<std::u16string> paths;
    for (const ListedInterface &entry : listed)
        paths.push_back(entry.path);
    return paths;
}
