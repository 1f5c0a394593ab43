/*
 * Rewrites the type of each absent sensor in the store, then saves the store once to both files.
 */
#include "alarms/validate_sensor_inputs.h"

#include "control/input_assign.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"

void ValidateSensorInputs(IniSection& acf) {
    for (int channel = 2; channel <= 4; ++channel) {
        if (SensorPresent(channel)) continue;
        acf.editField(a_Sensors, AcfKey(a_fSensorXType, 1, channel), String("N"));
    }
    // Runs after the loop so that it sees the types just set to N, and before the write so that
    // its repairs are saved too.
    ValidateInputAssignment(acf);
    acf.writeToFile(gData.acfFile.c_str(), gData.bacfFile.c_str());
}
