// Start-up entry points of the sub-network services and Modbus.
#pragma once

void DoSubnetMiscTask();
void InitializeSubnetwork(bool enabled);
void InitializeModbus(bool enabled);
