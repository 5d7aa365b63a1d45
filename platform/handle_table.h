#pragma once

// The process's handles: each HANDLE value names one object until it is
// closed, and is never handed out again.

#include "platform/kernel_object.h"
#include "platform/win32_api.h"

#include <memory>

namespace platform::handles {

HANDLE insert(std::shared_ptr<KernelObject> object);

// Null when the handle is not open.
std::shared_ptr<KernelObject> find(HANDLE handle);

// Null when the handle is not open or names an object of another kind.
template <class Object>
std::shared_ptr<Object> find_as(HANDLE handle)
{
    return std::dynamic_pointer_cast<Object>(find(handle));
}

// find_as, with ERROR_INVALID_HANDLE as the last error when it gives null.
template <class Object>
std::shared_ptr<Object> find_or_fail(HANDLE handle)
{
    std::shared_ptr<Object> object = find_as<Object>(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Takes the handle out of the table when it names an object of `kind`;
// null (and nothing removed) otherwise.
std::shared_ptr<KernelObject> remove(HANDLE handle, ObjectKind kind);

int open_count(ObjectKind kind);

} // namespace platform::handles
