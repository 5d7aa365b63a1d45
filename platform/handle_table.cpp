/*
 * Keeps the process's open objects in one mutex-guarded map from handle value to shared object.
 * insert hands out the next value and never reuses one, while find and remove look values up.
 * CloseHandle takes an event or device handle out and then tells the object it was closed. Lookups
 * return shared pointers, so an object stays alive for a call in progress even if another thread
 * closes its handle.
 */
#include "platform/handle_table.h"

#include "platform/bus.h"

#include <mutex>
#include <unordered_map>

namespace platform::handles {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle values are multiples of 4 as on Windows; never 0 nor INVALID_HANDLE_VALUE.
    uintptr_t next_value = 0x100;
};

Table &table()
{
    static Table handle_table;
    return handle_table;
}

uintptr_t value_of(HANDLE handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

HANDLE insert(std::shared_ptr<KernelObject> object)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t value = t.next_value;
    // Values only grow, so a stale copy of a closed handle fails instead of naming a newer object.
    t.next_value += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> find(HANDLE handle)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(value_of(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> remove(HANDLE handle, ObjectKind kind)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(value_of(handle));
    // A handle of another kind is left in place, so CloseHandle can try each kind in turn.
    if (it == t.objects.end() || it->second->kind() != kind)
        return nullptr;
    std::shared_ptr<KernelObject> object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

int open_count(ObjectKind kind)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    int count = 0;
    for (const auto &entry : t.objects)
        count += entry.second->kind() == kind ? 1 : 0;
    return count;
}

} // namespace platform::handles

namespace platform {

int open_device_handles()
{
    return handles::open_count(ObjectKind::Device);
}

int open_events()
{
    return handles::open_count(ObjectKind::Event);
}

int open_device_info_lists()
{
    return handles::open_count(ObjectKind::DeviceInfoList);
}

} // namespace platform

BOOL CloseHandle(HANDLE object)
{
    using namespace platform;
    // Device-information lists are not kernel handles: only their own destroy call ends them.
    std::shared_ptr<KernelObject> closed = handles::remove(object, ObjectKind::Event);
    if (!closed)
        closed = handles::remove(object, ObjectKind::Device);
    if (!closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Runs after the handle is out of the table and the lock is released, so a device's close
    // work, such as cancelling its transfers, can no longer be reached through the handle.
    closed->closed();
    return TRUE;
}
