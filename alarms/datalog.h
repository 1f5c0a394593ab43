// The active data log. Its records and writer are not in the program yet:
// start-up hands it the logging period as the real log takes it.
#pragma once

class CDatalog {
public:
    static constexpr int kDefaultPeriod = 1200;  // minutes
    // Period in minutes; 0 or less means the default. 0 when started.
    int Init(int period);
    int Period() const { return period_; }

private:
    int period_ = 0;
};

extern CDatalog Datalog;
