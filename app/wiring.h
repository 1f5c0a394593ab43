// Hands the services of the higher rooms down to the lower rooms that call
// them. Runs first thing at start-up, before any thread starts.
#pragma once

void WireServices();
