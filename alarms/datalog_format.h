// The fixed-width text of the active data log: one field per logged value,
// each right-aligned in its column and ended by a comma, so every record
// keeps its length and its comma positions whatever the values are.
#pragma once
#include <cstdint>

// Packed column format: conversion letter in bits 0-7, precision in bits
// 8-11, width in bits 16-19.
constexpr uint32_t PackFormat(int width, int precision, char conversion) {
    return static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(precision) << 8 |
           static_cast<unsigned char>(conversion);
}
constexpr int FormatWidth(uint32_t f) { return static_cast<int>(f >> 16 & 0xF); }
constexpr int FormatPrecision(uint32_t f) { return static_cast<int>(f >> 8 & 0xF); }
constexpr char FormatConversion(uint32_t f) { return static_cast<char>(f & 0xFF); }

constexpr int kDatalogFormats = 12;
extern const uint32_t DF[kDatalogFormats];

// One group of adjacent columns of the same kind.
struct DatalogGroup {
    int count;
    int format;  // index into DF
};
constexpr int kDatalogGroups = 13;
constexpr DatalogGroup kDatalogLayout[kDatalogGroups] = {
    {4, 1},   // sensor values
    {4, 0},   // sensor temperatures
    {8, 6},   // 4-20 mA currents
    {8, 4},   // generic inputs
    {8, 5},   // level inputs
    {8, 3},   // analog flow rates
    {8, 2},   // analog flow totals
    {9, 3},   // digital input rates
    {9, 2},   // digital input totals
    {9, 7},   // pump-stroke totals
    {1, 10},  // LSI
    {1, 10},  // RSI
    {8, 11},  // relay cycles
};
constexpr int kDatalogColumns = 85;
constexpr int kDatalogDateLength = 19;
constexpr int kDatalogRecordLength = 733;

// Column widths as DF gives them (kept here so the layout can be checked at
// compile time).
constexpr int kFormatWidths[kDatalogFormats] = {4, 8, 11, 5, 8, 8, 6, 9, 1, 1, 5, 5};

constexpr int GroupFirstColumn(int group) {
    int c = 0;
    for (int g = 0; g < group; ++g) c += kDatalogLayout[g].count;
    return c;
}
constexpr int ColumnWidth(int column) {
    for (int g = 0, c = 0; g < kDatalogGroups; c += kDatalogLayout[g].count, ++g)
        if (column < c + kDatalogLayout[g].count) return kFormatWidths[kDatalogLayout[g].format];
    return 0;
}
// Position of the comma before a column's field.
constexpr int ColumnComma(int column) {
    int at = kDatalogDateLength;
    for (int c = 0; c < column; ++c) at += ColumnWidth(c) + 1;
    return at;
}
constexpr int GroupComma(int group) { return ColumnComma(GroupFirstColumn(group)); }

// The record as laid out for the pages that read Active.log by position.
static_assert(GroupFirstColumn(kDatalogGroups) == kDatalogColumns, "85 value columns");
static_assert(GroupComma(0) == 19 && GroupComma(1) == 55 && GroupComma(2) == 75 && GroupComma(3) == 131 &&
                  GroupComma(4) == 203 && GroupComma(5) == 275 && GroupComma(6) == 323 && GroupComma(7) == 419 &&
                  GroupComma(8) == 473 && GroupComma(9) == 581 && GroupComma(10) == 671 &&
                  GroupComma(11) == 677 && GroupComma(12) == 683,
              "comma before the first field of each group");
static_assert(ColumnComma(kDatalogColumns) + 1 == kDatalogRecordLength - 1, "CR LF at 731-732");

// Comma positions of the 85 fields; entry 0 stays 0 until the active log
// has started.
extern int datalog_offsets[kDatalogColumns];
void ComputeDatalogOffsets();

// Prints one field and its comma at out (at least width + 2 bytes); the
// number of characters written (width + 1).
int FormatDatalogValue(char* out, uint32_t format, float value);
