// Free utilities used all over the program: reboot, clock setting, date
// texts, child processes, files, configuration write and small answers.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "core/critsec.h"
#include "core/delete_file.h"

// Reboot and upgrade markers.
void Exit(int16_t code);
void UpgradeRebootWarn();
void DeclareUpgrade();

// Clock.
void InitSystemTimeFromRTC();
void SetDateAndTime(int month, int day, int year, int hour, int minute, int second);
time_t DateToTime(int month, int day, int year, int hour, int minute, int second);

// Date and time texts in the configured date format.
void SetDateFormat(int format);
char* cur_date_time(char* buffer);           // 24 bytes
char* FormatLogDate(time_t when, char* buffer);  // 32 bytes
char* curdate(char* text, int format);
char* strdate(char* buffer);                 // 9 bytes
char* strtime(char* buffer);                 // 9 bytes
int current_week_of_4();
int current_week_of_2();
// The leading decimal number of a text as "%d" reads it (blanks skipped), 0
// when there is none; a number past the int range gives the nearest int.
int DecimalInt(const char* text);
// A decimal number taken in a wide type and held within lo..hi: a value past
// either end (however many digits) gives that end, and no number at all
// reads as 0 held within the range.
long ClampedDecimal(const char* text, long lo, long hi);
void parse_time_string(const char* text, int& hour, int& minute, char& ampm);
void parse_add_string(const char* text, char& kind, int& first, int& second, char& ampm, long& seconds);
void update_timer_ontime(const char* section, const char* key, long seconds);

// Processes and files.
bool WaitForChild(pid_t pid, int& status, int seconds);
// Runs a system program (argv[0] its absolute path, argv null-terminated) and
// waits up to `seconds`; true when it ran and exited with status 0.
bool RunProgram(const char* const argv[], int seconds);
void create_dir(const char* path);
void clear_mbox();

// Configuration.
void WriteACF();
void UpdateACFAsThread(void* argument);

// Calibration flag, sensors, model and firmware.
extern CritSec csCalibrate;
void EnterCal(bool& flag);
void LeaveCal(bool& flag);
bool SensorPresent(int n);
bool FoundHTCSensor();
const char* ModelCode();
char* FirmwareVersion(char* buffer);
bool firmware_upgrade(const char* program, const char* file);
void StartAndStopFTP(const char* text, int n);
void AddManualSlaves(int a, int b);
