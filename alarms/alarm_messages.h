// The alarm and report mails as the alarm side makes them: their bodies built
// here (by the plug-ins the file list names), the finished message handed to
// the message layer.
#pragma once
#include "core/String.h"
#include "net/omf.h"

// Each: 0 when the forwarding service took the message, else the message
// layer's result (-45 no file, -22 no memory, the service's own).
// The system summary mail; an alarm's (type 65) body lists its alarms.
int CrtSysSumEmlMsg(const char* subject, const char* body, const char* content_type, int type, int attempt,
                    Omf::OmfTmpMsgRec* record);
// The data-log report mail, with the alarm limits when their plug-in made them.
int CrtDatalogEmlMsg(const char* subject, const char* body, int attempt, Omf::OmfTmpMsgRec* record);

// The local time of a message subject, in the unit's date format.
String MessageDateText();
