/*
 * Builds the variable part of the summary and data-log mails through the plug-ins and passes the
 * result to the message layer.
 */
#include "alarms/alarm_messages.h"

#include <cstdio>

#include "alarms/alarm_plugins.h"
#include "core/globals.h"
#include "net/message_services.h"

int CrtSysSumEmlMsg(const char* subject, const char* body, const char* content_type, int type, int attempt,
                    Omf::OmfTmpMsgRec* record) {
    String html;
    printf("Loading dll to generate email message..\n");
    bool alarm = type == 65 && record;
    // Only a record of type 65 supplies alarm images; otherwise both pointers are null.
    loadEMailDll(gData.almEmailDll.c_str(), alarm ? &record->newAlarms : nullptr,
                 alarm ? &record->oldAlarms : nullptr, html);
    return SendSysSumMail(subject, body, html, content_type, type, attempt, record);
}

int CrtDatalogEmlMsg(const char* subject, const char* body, int attempt, Omf::OmfTmpMsgRec* record) {
    String limits;
    // With a result of 0 or below the report still goes out, without limits.
    bool with_limits = loadAlarmLimitsDll(gData.almLimitDll.c_str(), limits) > 0;
    return SendDatalogMail(subject, body, with_limits ? &limits : nullptr, attempt, record);
}
