#pragma once

// What a HANDLE of this layer points at.

namespace platform {

enum class ObjectKind { Event, Device, DeviceInfoList };

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual ObjectKind kind() const = 0;
    // The handle was closed; the object may live on while operations still hold it.
    virtual void closed() {}
};

} // namespace platform
