// The scan's calls into the other components. Those not in the program yet
// do nothing (or the least their callers rely on) until the component lands
// and the body becomes the real call.
#pragma once

namespace scan_standin {

void GraphLogUpdate();                  // graph_log.Update()

}  // namespace scan_standin
