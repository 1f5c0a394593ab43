// The panel's own 1-bit pictures: the arrow markers beside scrolling lists
// the scroll bar of the alarms list and the product logo of the splash.
#pragma once
#include "panel/kit/peg_types.h"

extern PegBitmap gbUpDownArrow7x7Bitmap;
extern PegBitmap gbUpDownArrows_11x15Bitmap;
extern PegBitmap gbVScrollBarBitmap;
extern PegBitmap gbLumiskBitmap;  // 114 x 13
