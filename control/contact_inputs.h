// Digital inputs that only watch a contact: level switches (low tank level
// on a closed or an open contact) and generic inputs (active when closed,
// when open, or never, with the time since the last change).
#pragma once
#include <cstdint>

#include "core/String.h"

class CLevelSwitch {
public:
    static constexpr int kSwitches = 9;
    struct Switch {
        String name;
        uint8_t used = 0;
        uint8_t lowWhenClosed = 1;
        uint8_t* alarm = nullptr;
        int32_t input = 0;
    };

    CLevelSwitch();
    void Init();
    void ReadACF();
    void Update();

    int32_t configured = 0;
    Switch sw[kSwitches];
};

class CGenericInputs {
public:
    static constexpr int kInputs = 9;
    struct Input {
        uint8_t neverActive = 0;
        uint8_t used = 0;
        uint8_t activeWhenClosed = 0;
        uint8_t* alarm = nullptr;
        int32_t input = 0;
        uint32_t lastChange = 0;
    };

    CGenericInputs();
    void Init();
    void ReadACF();
    void Update();

    int32_t configured = 0;
    Input in[kInputs];
};

extern CLevelSwitch LevelSwitch;
extern CGenericInputs GenericInput;
