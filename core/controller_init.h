// Builds and starts the measurement and control side at start-up.
#pragma once

class CControllerInit {
public:
    int PowerUpKeys();
    void Init();
    static void TriggerACFReadAndWrite();
};

extern CControllerInit ControllerInit;
