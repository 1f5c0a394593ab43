// The one lock over the relay controls: the scan holds it while it runs the
// interlocks and the output manager, and every entry from another thread
// (web, panel, calibration, start-up) takes it, so a control is never changed
// on two threads at once. A thread that already holds it passes through, as
// the controls call the manager's entries from inside the scan.
#pragma once

class ControlsLock {
public:
    ControlsLock();
    ~ControlsLock();
    ControlsLock(const ControlsLock&) = delete;
    ControlsLock& operator=(const ControlsLock&) = delete;

private:
    bool taken_;
};
