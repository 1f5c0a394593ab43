// The device files of the simulated board: the I2C link to the co-processor
// and the GPIO registers of ports A and C (one byte each, offset ignored).
#include <cerrno>
#include <cstring>

#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_devices.h"

namespace plat::sim {

namespace {
constexpr unsigned long kI2cSlave = 0x0703;
constexpr unsigned long kI2cSlaveForce = 0x0706;

// Each instance keeps its own selected address and passes it along with every transfer, as an
// opened I2C bus file does.
class I2cDevice : public Device {
public:
    ssize_t read(void* buf, size_t n) override { return board().I2cRead(static_cast<uint8_t*>(buf), n, address_); }
    ssize_t write(const void* buf, size_t n) override {
        return board().I2cWrite(static_cast<const uint8_t*>(buf), n, address_);
    }
    int ioctl(unsigned long request, unsigned long arg) override {
        // Bus addresses have seven bits, so 0x7F is the highest accepted; a refused request leaves
        // the earlier selection in place.
        if ((request == kI2cSlave || request == kI2cSlaveForce) && arg <= 0x7F) {
            address_ = static_cast<unsigned>(arg);
            return 0;
        }
        errno = request == kI2cSlave ? EINVAL : ENOTTY;
        return -1;
    }

private:
    // Outside the seven-bit range, so it matches no chip and transfers fail with ENXIO until an
    // ioctl picks an address.
    unsigned address_ = 0xFFFF;  // none selected yet
};

// Moves one byte per call whatever the length, and returns 1 to say so; a zero length returns 0
// without touching the board.
class GpioRegister : public Device {
public:
    explicit GpioRegister(char reg) : reg_(reg) {}
    ssize_t read(void* buf, size_t n) override {
        if (n == 0) return 0;
        static_cast<uint8_t*>(buf)[0] = board().GpioRead(reg_);
        return 1;
    }
    ssize_t write(const void* buf, size_t n) override {
        if (n == 0) return 0;
        board().GpioWrite(reg_, static_cast<const uint8_t*>(buf)[0]);
        return 1;
    }

private:
    char reg_;
};
}  // namespace

// Returns a new object per call, so two openers of the I2C path do not share a slave address. A
// null or unlisted path gives nullptr, meaning it is no device of this board.
std::shared_ptr<Device> board_device(const char* path) {
    if (!path) return nullptr;
    if (strcmp(path, "/dev/avr_i2c") == 0) return std::make_shared<I2cDevice>();
    if (strcmp(path, "/dev/gpioA") == 0) return std::make_shared<GpioRegister>('A');
    if (strcmp(path, "/dev/gpioDA") == 0) return std::make_shared<GpioRegister>('a');
    if (strcmp(path, "/dev/gpioC") == 0) return std::make_shared<GpioRegister>('C');
    if (strcmp(path, "/dev/gpioDC") == 0) return std::make_shared<GpioRegister>('c');
    return nullptr;
}

}  // namespace plat::sim
