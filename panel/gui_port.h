// The glue between the GUI kit and this board: the three GUI threads, the
// keypad translation, the message pool and queues, the 100 ms tick.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_presentation.h"
#include "panel/pro_mono_screen.h"

constexpr int kMessagePoolSize = 40;

extern ProMonoScreen* pScreen;
extern PegMessageQueue* pMsgQueue;
extern PegPresentationManager* pPresentation;
extern pthread_t PegTimerThreadPtr, KeyboardHandlerThreadPtr, KplGUIThreadPtr;
extern std::atomic<uint8_t> gbPegTimerEventPending;
extern int16_t EXIT_count;
extern int16_t P4_count;
extern std::atomic<uint8_t> KeypadEnabled;
extern uint8_t gbCurrentLanguage;
extern const char* const* wbStringTable[5];

void KplGUIStart();
void* KplGUIThread(void*);
PegPresentationManager* KplGUIPresentation();
char* LookupString(unsigned short id);
void* KeyboardHandler(void*);
void* PegTimerThread(void*);

PegQueue* CreateFreeMessagePool();
void ReturnToFreePool(PegMessage* mesg);
PegQueue* CreateMessageQueue();
void DeleteMessageQueue(PegQueue* queue);
// False when the pool had no free record (the message is dropped).
bool EnqueueMessage(void* message, PegQueue* queue);

// Lets the keyboard thread read keys from now on (KeypadEnabled = 1) and
// wakes it at once.
void OpenKeypad();
// The keyboard thread's wait before its first read: until the keypad is open.
void WaitForKeypad();
// For tests: the threads inside WaitForKeypad.
int KeypadWaiters();

// One pass of the keyboard thread: asks the board for keys when its last
// reply flagged some, and handles them in order.
void KeyboardPoll();
// What one board key code turns into (steps after reading it).
void HandleBoardKey(char code);
// The key message of a board code; false for codes without one.
bool TranslateBoardKey(char code, PegMessage& out);
// One pass of the timer thread (without its sleep).
void PegTimerPass();

// Builds the screen, queue and presentation manager without starting any
// thread (tests drive the panel on their own thread).
void KplGUIBuild();
// Number of records in the free pool.
int FreePoolCount();
