// The simulated board's control socket: a Unix stream socket in the stand-in
// folder, one command line per connection, answered by SimBoard::Control.
#pragma once

namespace plat::sim {
class SimBoard;

void control_server_start(SimBoard& board);
// After the stand-in folder changed: listen at the new folder's socket.
void control_server_rebind();
}  // namespace plat::sim
