// Whether this unit has ever gone into service. The mark lives in FRAM, so a
// test file that appears in the working folder of a unit in the field cannot
// send it back into the factory's production test at the next start.
#pragma once

extern const char kProductionTestFile[];  // "UNTESTED.TXT", in the working folder

enum class Commissioning { kNever, kCommissioned, kUnknown };

Commissioning ReadCommissioning();

// Start-up: true when the production test is to run. A test file on a unit
// that is (or may be) commissioned is traced, left in place and ignored.
bool ProductionTestDue();

// Marks the unit commissioned unless it already is; 0 on success.
int MarkCommissioned();
