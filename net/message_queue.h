// The System V message queue on which the dial-up side posts its address.
#pragma once

void SetupMessageQueue(char* programPath);
int MessageQueueId();

// The link's local address posted by the PPP side (type 1, dotted text):
// waits up to 60 s and copies it into address (64 bytes) only when it is a
// non-zero IPv4 address; otherwise address is left as it was.
void ReadIPAddr(char* address);
// Discards every address still queued.
void ClearOldIPAddr();
// The identifier in msg.qid; -1 when the file is missing or holds none.
int read_queue_id();

struct MessageBuff {
    long mtype;
    char mtext[64];
};

// Thin operations on a queue identifier.
class MessageQueue {
public:
    int CreateMessageQueueKey(char* path);
    int OpenQueue(int key);
    // -1 when the message cannot be sent (the program goes on).
    int SendMessage(int queue, MessageBuff* message, long type, char* text);
    int ReadMessage(int queue, MessageBuff* message, long type);
    int RemoveQueue(int queue);
    int ChangeQueueMode(int queue, char* octal_mode);
    int FlushMessages(long type);

    int key = -1;
    int id = -1;
    int result = -1;
};
