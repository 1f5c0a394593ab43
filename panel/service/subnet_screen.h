// SUBNET: asks the discovery service to refresh the list of controllers on
// the sub-network. On a master the panel waits for the answers (15 s); on
// any other controller the request does nothing.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"

class P31_Subnet : public PegDecoratedWindow {
public:
    P31_Subnet(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
};
