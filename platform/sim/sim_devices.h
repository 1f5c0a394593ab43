// Device files on the host: /dev paths open stand-in devices instead of the
// real ones. The board stand-in supplies them; tests may supply their own.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>

namespace plat::sim {

class Device {
public:
    virtual ~Device() = default;
    virtual ssize_t read(void* buf, size_t n) = 0;
    virtual ssize_t write(const void* buf, size_t n) = 0;
    virtual int ioctl(unsigned long request, unsigned long arg);
};

// Returns the device for a path, or null when it is not fitted (open then
// fails with ENODEV).
using DeviceOpener = std::function<std::shared_ptr<Device>(const char* path)>;

void set_device_opener(DeviceOpener opener);  // null restores the default
// The default: the simulated interface board (platform/sim/board).
std::shared_ptr<Device> board_device(const char* path);

}  // namespace plat::sim
