/*
 * Keeps a valid period and traces it, opening no log and starting no thread.
 */
#include "alarms/datalog.h"

#include "core/trace.h"

CDatalog Datalog;

int CDatalog::Init(int period) {
    period_ = period > 0 ? period : kDefaultPeriod;
    Trace(3, "Active data log: period %d minutes, records not available in this build", period_);
    return 0;
}
