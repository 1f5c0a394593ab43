// Converter counts that the sensors' own temperature tables read as a given
// temperature: for tests of the conversion itself, which need a count that
// lands on the table and not a circuit's reading.
#pragma once

namespace testsupport {

// The count of the element's signal (0 100-ohm RTD, 1 1000-ohm RTD, 2 10k,
// 3 100k thermistor) whose table reading is nearest the temperature; false
// when the table does not reach it.
bool CurveTempCount(int element, double celsius, long& count);

}  // namespace testsupport
