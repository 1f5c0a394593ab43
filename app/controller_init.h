// Builds and starts the measurement and control side at start-up.
#pragma once

class CControllerInit {
public:
    int PowerUpKeys();
    void Init();
};

extern CControllerInit ControllerInit;
