// Placeholder until the simulated interface board lands: no board fitted.
#include "platform/sim/sim_devices.h"

namespace plat::sim {
std::shared_ptr<Device> board_device(const char*) { return nullptr; }
}  // namespace plat::sim
