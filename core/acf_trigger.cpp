/*
 * Flags every setting as changed, then requests a delayed save.
 */
#include "core/acf_trigger.h"

#include "core/acf_archive.h"
#include "core/globals.h"

void TriggerACFReadAndWrite() {
    gFlags.SetAllChanged();
    Acf.waitnflush_acf(2, gData.acf);
}
