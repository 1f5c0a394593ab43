// The two scheduled reports. Their schedules are not in the program yet: the
// objects exist so start-up and the control scan can arm and poll them.
#pragma once
#include <cstdint>

class CAutoReport {
public:
    virtual void Init() { CheckAndUpdate(1); }
    virtual int CheckAndUpdate(int changed) = 0;
    virtual void ReadACF() {}
    void SetReportingStatus(int status) { reportingStatus_ = status; }
    int ReportingStatus() const { return reportingStatus_; }

protected:
    ~CAutoReport() = default;
    int32_t reportingStatus_ = 0;
};

class CStatusReport : public CAutoReport {
public:
    int CheckAndUpdate(int changed) override;
};

class CUserlogReport : public CAutoReport {
public:
    int CheckAndUpdate(int changed) override;
};

extern CStatusReport StatusReport;
extern CUserlogReport DatalogReport;
