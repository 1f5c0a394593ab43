// The System V message queue on which the dial-up side posts its address.
#pragma once

void SetupMessageQueue(char* programPath);
int MessageQueueId();
