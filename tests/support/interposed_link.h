#pragma once

// A backend that sits between the bus and a device: it lists and opens what
// the device does, and puts a connection of its own between the host and
// each connection it opens (to time the transfers, to inject a fault).

#include "platform/hid_backend.h"

#include <memory>

// Passes everything on to the device's connection; subclasses take over
// what they change.
class InterposedConnection : public platform::HidConnection {
public:
    explicit InterposedConnection(std::unique_ptr<platform::HidConnection> device) : device(std::move(device)) {}

    bool start_write(const uint8_t *report, DWORD length, platform::IoCompletion *done) override
    {
        return device->start_write(report, length, done);
    }
    bool start_read(uint8_t *buffer, DWORD length, platform::IoCompletion *done) override
    {
        return device->start_read(buffer, length, done);
    }
    bool abort(platform::IoCompletion *operation) override { return device->abort(operation); }
    bool identity(platform::HidIdentity *out) override { return device->identity(out); }

protected:
    std::unique_ptr<platform::HidConnection> device;
};

class InterposedLink : public platform::HidBackend {
public:
    explicit InterposedLink(std::shared_ptr<platform::HidBackend> device) : device(std::move(device)) {}

    std::vector<std::u16string> present_interfaces() override { return device->present_interfaces(); }
    std::unique_ptr<platform::HidConnection> open(const std::u16string &path) override
    {
        std::unique_ptr<platform::HidConnection> connection = device->open(path);
        return connection ? interpose(std::move(connection)) : nullptr;
    }
    bool presents_real_hardware() const override { return device->presents_real_hardware(); }

protected:
    virtual std::unique_ptr<platform::HidConnection> interpose(std::unique_ptr<platform::HidConnection> connection) = 0;

private:
    const std::shared_ptr<platform::HidBackend> device;
};
