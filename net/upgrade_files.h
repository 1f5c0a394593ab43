// The files an upgrade writes aside before it puts them in place. Each target
// has one fixed aside name, so an attempt overwrites what a killed one left,
// and the upgrade clears its folders of such leftovers when it starts.
#pragma once
#include <string>

// ".<name>.upgrade" beside the target (an FTP transfer's ".part" of it too).
constexpr const char* kUpgradeAside = ".upgrade";

// Removes what killed upgrades left in the folder; the count removed.
int RemoveUpgradeLeftovers(const std::string& folder);
