#include "control/scan_standins.h"

namespace scan_standin {

void GraphLogUpdate() {}

}  // namespace scan_standin
