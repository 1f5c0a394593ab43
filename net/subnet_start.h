// Start-up entry points of the sub-network services and Modbus, and the
// sub-network's periodic task.
#pragma once

// Starts the periodic task the first time; later calls ask it for one pass
// now instead of starting another loop. 0 when the task runs, 1 when it
// could not be started.
int DoSubnetMiscTask();
int InitializeSubnetwork(bool enabled = true);
int InitializeModbus(bool enabled = true);

void SubnetMiscTask(void*);
void UpgradeCheck(void*);

// Length of the task's pause between passes, in seconds (tests shorten it).
extern int subnet_task_period;
