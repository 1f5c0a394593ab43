// Titles, names and units of the 85 data-log columns, gathered from the
// configuration for the active-log header and the user-log header.
#pragma once
#include <string>

#include "alarms/datalog_format.h"

class IniSection;

struct DatalogColumn {
    std::string activeTitle;  // cell of the active header's first line
    std::string userTitle;    // cell of the user header's first line
    std::string name;
    std::string unit;
    bool present = true;      // false for a sensor whose type is 'N'
};

// Fills all 85 columns from the store (an empty store gives empty names).
void GatherDatalogColumns(IniSection* acf, DatalogColumn out[kDatalogColumns]);

// 'A'-'C' for digital inputs 0-2, '1'-'6' for inputs 3-8.
char GetDigitalInputLabel(int input);
// Index into sensor_units of a units letter.
int GetSensorUnits(char code);
// True when the relay (0-7) runs cycles-of-concentration control.
bool RelayAlgoIsCoC(int relay);

extern const char* const sensor_units[4];
extern const char* const str_volunits[3];
extern const char* const str_rateunits[3];

// Header cells: the text cut to 15 characters and a comma.
std::string HeaderCell(const std::string& text);
// A header line's last comma becomes CR LF.
void EndHeaderLine(std::string& line);
