#include "panel/placeholder_screens.h"

#include <cstdio>


template <class Base>
PlaceholderScreen<Base>::PlaceholderScreen(SIGNED x, SIGNED y, const char* name, int window)
    : Base(PegRect(x, y, x + 127, y + 63)) {
    this->RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    int top = y + 2;
    if (this->Type() == TYPE_DECORATEDWIN) {
        this->Add(new PegTitle(name), false);
        top = this->mClient.wTop + 4;
    } else {
        this->Add(new PegPrompt(PegRect(x + 2, top, x + 125, top + 7), name, 0, TT_COPY | TJ_CENTER), false);
        top += 14;
    }
    char line[24];
    snprintf(line, sizeof line, "Window %d", window);
    this->Add(new PegPrompt(PegRect(x + 2, top, x + 125, top + 7), line, 0, TT_COPY | TJ_CENTER), false);
}

template class PlaceholderScreen<PegWindow>;
template class PlaceholderScreen<PegDecoratedWindow>;
