/*
 * Sets the change flags before handing Acf the live configuration.
 */
#include "core/acf_archive.h"
#include "core/controller_init.h"
#include "core/globals.h"

void CControllerInit::TriggerACFReadAndWrite() {
    gFlags.SetAllChanged();
    Acf.waitnflush_acf(2, gData.acf);
}
