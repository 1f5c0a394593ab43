// What every writer of the live configuration calls after a change.
#pragma once

// Marks every setting changed and has both copies written a moment later.
void TriggerACFReadAndWrite();
