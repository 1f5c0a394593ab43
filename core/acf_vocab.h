// Names of the configuration that the components and the plug-ins share:
// section names (a_s), keys and per-channel key templates (a_f), value codes
// (a_v). A template holds a placeholder letter (X or x) where the member's
// digit goes; its position is fixed per template and published as an a_fi
// constant for the families that walk their members. All texts are matched
// exactly, misspellings included, as stored configurations carry them.
#pragma once
#include <cstdint>

#include "core/String.h"

// Section names.
extern const String a_sDigitalInputs;
// The extern matters: a const object at namespace scope otherwise has internal linkage, and each
// source file including the header would need its own initialized copy. With it, each name is one
// object with one definition in the whole program, so a changed text reaches all its users
// together. A new name takes both a declaration here and a definition; forgetting the definition
// shows up only at link time, once the name is used.
extern const String a_sPaddlewheel;
extern const String a_sContact;
extern const String a_sLevelSwitch;
extern const String a_sGenericInput;
extern const String a_sCounter;
extern const String a_sInterlock;
extern const String a_sZozoDozo;
// The prefix is a_ here, not a_s as on the other section names, so a case-sensitive search for a_s
// passes this one by.
extern const String a_Sensors;
extern const String a_sCConds;
extern const String a_sEConds;
extern const String a_sPhs;
extern const String a_sOrps;
extern const String a_sHConds;
extern const String a_sRelays;
extern const String a_sOnOffSetpoints;
extern const String a_sOnOff2ndSetpoints;
extern const String a_sTimeProportionals;
extern const String a_sCoCs;
extern const String a_sIntermittentBlowdowns;
extern const String a_sFlowBasedFeeds;
extern const String a_sFeedWithAnRelays;
extern const String a_sFeedAfterRelays;
extern const String a_sFeedPctTimes;
extern const String a_sSpikeWeeklySetpoints;
extern const String a_sBioTimers;
extern const String a_sDispersants;
extern const String a_sAlarms;
extern const String a_sFeedBasedOnMassBalances;
extern const String a_sBleedVolOnMakupVols;
extern const String a_s420mAinputs;
extern const String a_sLevels;
extern const String a_sFlowMeters;
extern const String a_sGenerics;
extern const String a_s420mAOutputs;
extern const String a_sGlobalUnits;
extern const String a_sHardware;
extern const String a_sCriticalAlarm;
extern const String a_sDataLogging;
extern const String a_sRsiLsi;
extern const String a_sPpiBdi;

// Value codes.
extern const String a_vPaddlewheel;
// The order in which String objects of different source files are constructed is not fixed by the
// language. A namespace-scope object elsewhere that copies one of these texts in its own
// initializer may therefore read it before it is constructed; take the value inside a function
// that runs after start-up instead.
extern const String a_vContact;
extern const String a_vLevelSwitch;
extern const String a_vGenericInput;
extern const String a_vCounter;
extern const String a_vInterlock;
extern const String a_vZozoDozo;
extern const String a_vECond;
extern const String a_vCCond;
extern const String a_vPh;
extern const String a_vOrp;
extern const String a_vHTCond;
extern const String a_vOnOffSetpoint;
extern const String a_vOnOff2ndSetpoint;
extern const String a_vTimeProportional;
extern const String a_vCoC;
// Codes and sections do not pair one to one. There are four blowdown codes here but a single
// section, a_sIntermittentBlowdowns, and one group of keys; the three spike codes and the four bio
// timer codes also face one section each. The section name alone thus cannot tell which code
// applies, and a change to one of those key groups has to be weighed against every code of its
// kind.
extern const String a_vFixedBlowdown;
extern const String a_vFixedBlowdownSamTrigVol;
extern const String a_vProporBlowdown;
extern const String a_vProporBlowdownSamTrigVol;
extern const String a_vFlowBasedFeed;
extern const String a_vFeedWithAnRelay;
extern const String a_vFeedAfterARelayPerc;
extern const String a_vFeedAfterARelayFixTime;
extern const String a_vFeedPctTime;
extern const String a_vSpike1Wk;
extern const String a_vSpike2Wk;
extern const String a_vSpike4Wk;
extern const String a_vBioDailyTimer;
extern const String a_vBio1WeekTimer;
extern const String a_vBio2WeekTimer;
extern const String a_vBio4WeekTimer;
extern const String a_vDispersant;
extern const String a_vAlarm;
extern const String a_vMassBalanceBasedFeed;
extern const String a_vBleedVolOnMakupVol;
extern const String a_vGeneric;
extern const String a_vNotUsed;
extern const String a_vLevel;
extern const String a_vFlowMeter;
// These four are texts, not booleans, and the exact match makes case and stray blanks count. A
// value that differs from a_vYes is not thereby a_vNo: an empty or unknown text equals neither, so
// code with two outcomes must decide which one such a value falls into.
extern const String a_vClosed;
extern const String a_vOpen;
extern const String a_vYes;
extern const String a_vNo;

// [Digital Inputs]
extern const String a_fDigitalINXtype;
extern const String a_fDigitalINXState;

// [Paddlewheels]
extern const String a_fPaddlewheelXSource;
// The names of this group take two forms, X followed directly by Source and X_ before the other
// fields. The form in the name is only a hint; the position of the placeholder has to come from
// the text of the template being filled in.
extern const String a_fPaddlewheelX_Name;
extern const String a_fPaddlewheelX_KFactor;
extern const String a_fPaddlewheelX_Total;
extern const String a_fPaddlewheelX_Rate;
extern const String a_fPaddlewheelX_TotalAlarmLimit;
extern const String a_fPaddlewheelX_RateHighAlarm;
extern const String a_fPaddlewheelX_RateLowAlarm;
extern const String a_fPaddlewheelX_ResetDate;
extern const String a_fPaddlewheelX_AutoReset;
extern const String a_fPaddlewheelX_AutoResetTime;

// [Contacts]
extern const String a_fContactXSource;
extern const String a_fContactX_Name;
extern const String a_fContactX_Total;
extern const String a_fContactX_VolPerContact;
extern const String a_fContactX_TotalAlarmLimit;
extern const String a_fContactX_ResetDate;
extern const String a_fContactX_AutoReset;
extern const String a_fContactX_AutoResetTime;

// [LevelSwitchs]
extern const String a_fLevelSwitchXSource;
extern const String a_fLevelSwitchX_Name;
extern const String a_fLevelSwitchX_LowWhen;

// [GenericInputs]
extern const String a_fGenericInputXSource;
extern const String a_fGenericInputX_Name;
extern const String a_fGenericInputX_OpenMsg;
extern const String a_fGenericInputX_CloseMsg;
extern const String a_fGenericInputX_ActiveWhen;

// [Counters]
extern const String a_fCounterXSource;
extern const String a_fCounterX_Name;
extern const String a_fCounterX_Total;
extern const String a_fCounterX_Rate;
extern const String a_fCounterX_Units;
extern const String a_fCounterX_Count;
extern const String a_fCounterX_TotalAlarmLimit;
extern const String a_fCounterX_RateHighAlarm;
extern const String a_fCounterX_RateLowAlarm;
extern const String a_fCounterX_RateUnits;
extern const String a_fCounterX_ResetDate;
extern const String a_fCounterX_AutoReset;
extern const String a_fCounterX_AutoResetTime;

// [Interlocks]
extern const String a_fInterlockXSource;
extern const String a_fInterlockXOutputs;
extern const String a_fInterlockXActiveState;
extern const String a_fInterlockXName;

// [ZozoDozos]
extern const String a_fZozoDozoXSource;
extern const String a_fZozoDozoXVolPerStroke;
extern const String a_fZozoDozoXAlarm;
extern const String a_fZozoDozoXName;
extern const String a_fZozoDozoXResetDate;

// [Sensors]
extern const String a_fSensorXType;
extern const String a_fSensorXName;
extern const String a_fSensorXSampleMode;
// The closing 1 or 2 is part of the key and not a member number. AcfKey writes a single digit, so
// a second number has to be spelled out in the template, which is why there are separate
// constants. A template laid out like "AXLen1" gives "A3Len1" for member 3. The unnumbered
// a_fSensorXSampleInterval below is a further key, not a short form of these two.
extern const String a_fSensorXSampleInterval1;
extern const String a_fSensorXSampleInterval2;
extern const String a_fSensorXSampleDuration1;
extern const String a_fSensorXSampleDuration2;
extern const String a_fSensorXStageTime1;
extern const String a_fSensorXStageTime2;
extern const String a_fSensorXCalDate;
extern const String a_fSensorXCalReminder;
extern const String a_fSensorXSampleInterval;
extern const String a_fSensorXSampleDuration;
extern const String a_fSensorXManualTemp;
extern const String a_fSensorXUserTempCal;
// Easily confused with the [Critical Alarm] group, which declares a_fSensorXHiAlarm and
// a_fSensorXLoAlarm as separate constants. The Tempr pair below has near namesakes there too,
// spelled Temp. All of them are of type String, so the compiler accepts either, and a mix-up shows
// only as a lookup under the wrong key.
extern const String a_fSXHiAlarm;
extern const String a_fSXLoAlarm;
extern const String a_fSensorXTemprHiAlarm;
extern const String a_fSensorXTemprLoAlarm;
extern const String a_fSensorXTempInput;

// [CConds]
extern const String a_fCCondXSource;
extern const String a_fCXUnits;
extern const String a_fCXPPMConversion;
extern const String a_fCXPercentConcentration;
extern const String a_fCXUserCorrection;
extern const String a_fCXCellConstant;
extern const String a_fCXTempComp;

// [EConds]
extern const String a_fECondXSource;
// The three conductivity groups are not interchangeable. [CConds] and [HConds] declare the same
// set of fields, while this one has a range, a gain and two offsets of its own and no cell
// constant. Code written once for all three must allow for the fields that a group lacks.
extern const String a_fEXRange;
extern const String a_fEXUnits;
extern const String a_fEXPPMConversion;
extern const String a_fEXPercentConcentration;
extern const String a_fEXSensorGain;
extern const String a_fEXSensorOffset;
extern const String a_fEXNullOffset;
extern const String a_fEXTempComp;
extern const String a_fEXUserCorrection;

// [Phs]
extern const String a_fPhXSource;
extern const String a_fPXSlope;
extern const String a_fPXOffset;

// [Orps]
extern const String a_fOrpXSource;
extern const String a_fOXSlope;
extern const String a_fOXOffset;

// [HConds]
extern const String a_fHCondXSource;
extern const String a_fHXUnits;
extern const String a_fHXPPMConversion;
extern const String a_fHXPercentConcentration;
extern const String a_fHXUserCorrection;
extern const String a_fHXCellConstant;
extern const String a_fHXTempComp;

// [Relays]
extern const String a_fRelayXType;
extern const String a_fRelayXInput;
extern const String a_fRelayXAssignedInput;
extern const String a_fRelayXAssignedInput2;
extern const String a_fRelayXName;
extern const String a_fRelayXInterlockedOutputs;
extern const String a_fRelayXOutputTimeLimit;
extern const String a_fRelayXHandTimeLimit;

// [OnOffSetpoints]
extern const String a_fOnOffSetpointXSource;
extern const String a_fOnOffSetpointXSetpoint;
extern const String a_fOnOffSetpointXControlDirection;
extern const String a_fOnOffSetpointXDeadBand;
extern const String a_fOnOffSetpointXOnDelay;

// [OnOff2ndSetpoints]
extern const String a_fOnOff2ndSetpointXSource;
extern const String a_fOnOff2ndSetpointXSetpoint;
extern const String a_fOnOff2ndSetpointXControlDirection;
extern const String a_fOnOff2ndSetpointXDeadBand;
extern const String a_fOnOff2ndSetpointXLowLevelSetpoint;
extern const String a_fOnOff2ndSetpointXLowLevelInput;
extern const String a_fOnOff2ndSetpointXOnDelay;

// [TimeProportionals]
extern const String a_fTimeProportionalXSource;
// Capitals differ between the setpoint families: SetPoint here, in [CoCs] and in
// [IntermittentBlowdowns], but Setpoint in the on/off and spike groups. C++ names are
// case-sensitive, so a line copied from one family to another needs more than its family name
// changed.
extern const String a_fTimeProportionalXSetPoint;
extern const String a_fTimeProportionalXControlDirection;
extern const String a_fTimeProportionalXSamplePeriod;
extern const String a_fTimeProportionalXProportionalBand;

// [CoCs]
extern const String a_fCoCXSource;
extern const String a_fCoCXSetPoint;
extern const String a_fCoCXDeadband;
extern const String a_fCoCXLowAlarm;
extern const String a_fCoCXHighAlarm;
extern const String a_fCoCXDirection;
extern const String a_fCoCXToSensor;
extern const String a_fCoCXAgainstSensor;

// [IntermittentBlowdowns]
extern const String a_fIntermittentBlowdownsXSource;
extern const String a_fIntermittentBlowdownsXSetPoint;
extern const String a_fIntermittentBlowdownsXInterval;
extern const String a_fIntermittentBlowdownsXSampleDuration;
extern const String a_fIntermittentBlowdownsXHoldTime;
extern const String a_fIntermittentBlowdownsXDirection;
extern const String a_fIntermittentBlowdownsXMaxTime;
extern const String a_fIntermittentBlowdownsXWaterMeterInput;
extern const String a_fIntermittentBlowdownsXUnitVol2TriggerSample;
extern const String a_fIntermittentBlowdownsXMaxTimeBeforeSample;
extern const String a_fIntermittentBlowdownsXSensorBand;

// [FlowBasedFeeds]
extern const String a_fFlowBasedFeedXSource;
// The identifier and the text it holds are independent. Renaming the constant touches only source
// code, whereas altering the text stops it from matching configurations that are already stored.
extern const String a_fFlowBasedFeedXUnitVolume2Tigger;
extern const String a_fFlowBasedFeedXOutputOnTime;

// [FeedWithAnRelays]
extern const String a_fFeedWithAnRelayXSource;
extern const String a_fFeedWithAnRelayXMappedRelay;

// [FeedAfterRelays]
extern const String a_fFeedAfterARelayXSource;
extern const String a_fFeedAfterARelayXPctTime;
extern const String a_fFeedAfterARelayXTimeToFeed;

// [FeedPctTimes]
extern const String a_fFeedPctTimeXSource;
extern const String a_fFeedPctTimeXPct;
extern const String a_fFeedPctTimeXCycleLen;

// [SpikeWeeklySetpoints]
extern const String a_fSpikeSetpointXSource;
extern const String a_fSpikeSetpointXSetpoint;
extern const String a_fSpikeSetpointXSpikepoint;
extern const String a_fSpikeSetpointXControlDirection;
extern const String a_fSpikeSetpointXDeadBand;

// [BioTimers]
extern const String a_fBioTimerXSource;
extern const String a_fBioTimerXBleedRelay;
extern const String a_fBioTimerXBleedLockoutTime;
extern const String a_fBioTimerXPreBleed;
extern const String a_fBioTimerXPreBleedTime;
extern const String a_fBioTimerXPreBleedCondInput;
extern const String a_fBioTimerXPreBleedCondVal;
extern const String a_fBioTimerXPreBleedTimeLimit;
extern const String a_fBioTimerXDispersantAddition;
extern const String a_fBioTimerXDispersantRelay;

// [Dispersants]
extern const String a_fDispXOnTime;

// [Alarms]
extern const String a_fAlarmXSource;

// [MassBalances]
extern const String a_fFeedBasedOnMassBalanceXSource;

// [BleedVolOnMakupVol]
extern const String a_fBleedVolOnMakupVolXSource;

// [4-20mA inputs]
extern const String a_f420InputXType;
extern const String a_f420InputXRaw;
// Where a digit follows the placeholder directly, the member number runs into it: a template laid
// out like "AX4mA" gives "A24mA" for member 2. To get the member back from such a key, read the
// one character at the placeholder position; parsing a whole number there would yield 24 instead
// of 2.
extern const String a_f420InputX4mACal;
extern const String a_f420InputX20mACal;

// [Levels]
extern const String a_f420LevelXSource;
extern const String a_f420LevelXMeas;
extern const String a_f420LevelXName;
extern const String a_f420LevelXFullTankVol;
extern const String a_f420LevelXmATankEmpty;
extern const String a_f420LevelXmATankFull;
extern const String a_f420LevelXLoAlarmLimit;

// [FlowMeters]
extern const String a_fFlowMeterXSource;
extern const String a_fFlowMeterXMeas;
extern const String a_fFlowMeterXTotal;
extern const String a_fFlowMeterXRate;
extern const String a_fFlowMeterXName;
extern const String a_fFlowMeterXUnits;
extern const String a_fFlowMeterX4ma;
extern const String a_fFlowMeterX20ma;
extern const String a_fFlowMeterXLoAlarmLimit;
extern const String a_fFlowMeterXHiAlarmLimit;
extern const String a_fFlowMeterXTotalLimit;
extern const String a_fFlowMeterXResetDate;
extern const String a_fFlowMeterXAutoReset;
extern const String a_fFlowMeterXAutoResetTime;

// [Generics]
extern const String a_fGenericXSource;
extern const String a_fGenericXMeas;
extern const String a_fGenericXName;
extern const String a_fGenericX4ma;
extern const String a_fGenericX20ma;
extern const String a_fGenericXUnits;
extern const String a_fGenericXLoAlarmLimit;
extern const String a_fGenericXHiAlarmLimit;

// [Output 4-20mA]
extern const String a_f420mAOutputXType;

// [Global Units]
extern const String a_fLiquidUnits;
extern const String a_fTempUnits;

// [Hardware]
extern const String a_fSensorXPresent;
extern const String a_fSensorXTCPresent;
extern const String a_f420mAInputBoardPresent;
extern const String a_fDigitalInputBoardPresent;
// The four output boards have a key each rather than one template, so a loop over them has to
// choose among four constants. The failure keys of the [Critical Alarm] group go the other way,
// with the single template a_f420mAOutputXBrdFailure.
extern const String a_f420mAOutput1BoardPresent;
extern const String a_f420mAOutput2BoardPresent;
extern const String a_f420mAOutput3BoardPresent;
extern const String a_f420mAOutput4BoardPresent;
extern const String a_fModemPresent;
extern const String a_fEthernetPresent;
extern const String a_fUserName;
extern const String a_fLevelOneAccessCode;

// [Critical Alarm]
extern const String a_fCoreInterfaceBoardNotPresent;
extern const String a_fModemFailure;
extern const String a_fEthernetFailure;
extern const String a_fFour20InputBrdFailure;
extern const String a_fDigInBrdFailure;
extern const String a_f420mAOutputXBrdFailure;
extern const String a_fSensorXBoardFailure;
extern const String a_fSensorXSensorError;
extern const String a_fSensorXLoAlarm;
extern const String a_fSensorXHiAlarm;
extern const String a_fSensorXCalTime;
extern const String a_fSensorXTempError;
extern const String a_fSensorXTempLoAlarm;
extern const String a_fSensorXTempHiAlarm;
extern const String a_fOutputXTimeout;
// The placeholder may be in either case, and AcfKeyPos looks for both. Code that searches for a
// capital X alone would miss a lowercase one and leave the key unfilled.
extern const String a_fCyclesxHiAlarm;
extern const String a_fCyclesxLoAlarm;
extern const String a_fLevelXLoAlarm;
extern const String a_fLevelXSensorErr;
extern const String a_fGenericXLoAlarm;
extern const String a_fGenericXHiAlarm;
extern const String a_fGenericXSensorErr;
extern const String a_fAnalogFlowmeterXSensorErr;
extern const String a_fAnalogFlowmeterXHiAlarm;
extern const String a_fAnalogFlowmeterXLoAlarm;
extern const String a_fAnalogFlowmeterXTotalAlarm;
extern const String a_fZozoDozoXFailure;
extern const String a_fLevelSwitchXLoAlarm;
extern const String a_fDigitalFlowmeterXHiAlarm;
extern const String a_fDigitalFlowmeterXLoAlarm;
extern const String a_fDigitalFlowmeterXTotalAlarm;
extern const String a_fGenericCounterXHiAlarm;
extern const String a_fGenericCounterXLoAlarm;
extern const String a_fGenericCounterXTotalAlarm;
// A placeholder may also be the last character. For a text such as "InX" AcfKeyPos gives 2, and
// member 4 becomes "In4". One character replaces another, so the key always keeps the length of
// its template.
extern const String a_fGenericInputX;
extern const String a_fInterlockInputX;
extern const String a_fDeadDevice;
extern const String a_fBiocideXSkipped;
extern const String a_fOrpSpikeXSkipped;

// [Data Logging]
extern const String a_fSensorXMeas;
extern const String a_fTempXMeas;
extern const String a_f420InputXMeas;
// Logging has rate and total keys of its own, apart from a_fFlowMeterXRate and a_fFlowMeterXTotal
// of the [FlowMeters] group. Pick the constant by the section being read or written, since the
// names differ by little more than a prefix.
extern const String a_f420FlowMeterXRate;
extern const String a_f420FlowMeterXTotal;
extern const String a_fDigitalFlowMeterXRate;
extern const String a_fDigitalFlowMeterXTotal;
extern const String a_fZozoDozoXTotal;
extern const String a_fLSI;
extern const String a_fRSI;
extern const String a_fPPI;
extern const String a_fBDIU;
extern const String a_fBDIT;
extern const String a_fRXCyles;

// [RSI LSI]
extern const String a_fSysCondInput;
// Keys that name one setting instead of a family are to be used as they stand. Passing such a key
// through AcfKey is not harmless, as the search takes any x after the first character for a
// placeholder: "MaxVal" with member 1 would turn into "Ma1Val".
extern const String a_fPHInput;
extern const String a_fPHManualValue;
extern const String a_fCalciumHardness;
extern const String a_fTotalAlkalinity;

// [PPI BDI]
extern const String a_fProgramType;
extern const String a_fPhosphateProduct;
extern const String a_fAdditionalProduct;
extern const String a_fFeedWaterIron;
extern const String a_fFeedWaterCalcium;
extern const String a_fFeedWaterCyclesOfConcentration;

// Placeholder positions of the templates that families walk.
extern const int32_t a_fiDigitalINXtype;
// Positions count from zero. In "XXSrc" the family letter is at 0 and the placeholder at 1, so
// AcfKey with position 1 and member 3 gives "X3Src". A position holds for the text it was measured
// on; if a template's text changes, its constant has to be checked along with it, or the digit
// overwrites the wrong character.
extern const int32_t a_fiPaddlewheelXIndex;
extern const int32_t a_fiContactXSource;
extern const int32_t a_fiLevelSwitchXSource;
extern const int32_t a_fiGenericInputXSource;
extern const int32_t a_fiCounterXSource;
extern const int32_t a_fiInterlockXSource;
extern const int32_t a_fiZozoDozoXSource;
extern const int32_t a_fiSensorXIndex;
extern const int32_t a_fiCCondXIndex;
extern const int32_t a_fiECondXIndex;
extern const int32_t a_fiPhXIndex;
extern const int32_t a_fiOrpXIndex;
extern const int32_t a_fiHCondXIndex;
// A family can have at most nine members under this scheme, because the digit is made as '0' + n:
// 7 gives '7', but 10 would give ':' in ASCII. More members would need a wider placeholder and
// thereby a change to the stored keys.
extern const int32_t a_fiRelayXIndex;
extern const int32_t a_fiOnOffSetpointXIndex;
extern const int32_t a_fiOnOff2ndSetpointXIndex;
extern const int32_t a_fiTimeProportionalXIndex;
extern const int32_t a_fiCoCXIndex;
extern const int32_t a_fiIntermittentBlowdownsXIndex;
extern const int32_t a_fiFlowBasedFeedXIndex;
extern const int32_t a_fiFeedWithAnRelayXIndex;
extern const int32_t a_fiFeedAfterARelayXIndex;
extern const int32_t a_fiFeedPctTimeXIndex;
extern const int32_t a_fiSpikeSetpointXIndex;
extern const int32_t a_fiBioTimerXIndex;
extern const int32_t a_fiDispXIndex;
extern const int32_t a_fiAlarmXIndex;
extern const int32_t a_fiFeedBasedOnMassBalanceXIndex;
extern const int32_t a_fiBleedVolOnMakupVolXIndex;
// The five families from here to a_fiCounterX_Index each have a second constant above, named
// without the underscore. Since a position belongs to a template and not to a family, use the one
// that fits the key in hand and do not assume that the two are equal.
extern const int32_t a_fiPaddlewheelX_Index;
extern const int32_t a_fiContactX_Index;
extern const int32_t a_fiLevelSwitchX_Index;
extern const int32_t a_fiGenericInputX_Index;
extern const int32_t a_fiCounterX_Index;
extern const int32_t a_fi420InputXType;
extern const int32_t a_fi420LevelXSource;
extern const int32_t a_fiFlowMeterXSource;
extern const int32_t a_fiGenericXSource;
extern const int32_t a_fi420mAOutputXIndex;
// These five names do not point to a template declared here, so the name does not show which text
// a position was measured on. Check that text before reusing one of them.
extern const int32_t a_fiStr1Index;
extern const int32_t a_fiStr2Index;
extern const int32_t a_fiStr3Index;
extern const int32_t a_fiStr4Index;
extern const int32_t a_fiStr5Index;
extern const int32_t a_fiRXCyles;

// Display labels; the X is a placeholder like a key's.
extern const String spLevelXp;
// A label with an x ahead of its placeholder needs the AcfKey form that takes a position. In "Max
// X" the search stops at 2 and member 3 gives "Ma3 X", while the explicit position 4 gives "Max
// 3".
extern const String spCorrXp;
extern const String spOtherXp;

// Count-rate units.
extern const char a_vPulsesPerSecond;
// Single characters, unlike the String codes above. No initializer is visible here, so they are
// not constant expressions for the including file and cannot serve as case labels; compare them
// with if. Adding one to a string literal with + moves a pointer and does not append the
// character.
extern const char a_vPulsesPerMinute;
extern const char a_vPulsesPerHour;
extern const char a_vPulsesPerDay;
extern const char a_vPulsesPerWeek;
extern const char a_vPulsesPerMonth;
extern const char a_vPulsesPerYear;

// Control direction, as a character and as the text stored under the
// direction keys ("AXCtlDir" ...).
extern const char a_fvDir_ForceLower;
// The direction exists in two types that cannot stand in for each other: this character pair for
// comparing one char, and the text pair below for the stored value.
extern const char a_fvDir_ForceHigher;
extern const char* const ForceLower;
extern const char* const ForceHigher;

// Input codes: one per sensor channel (S), digital input (D) and 4-20 mA
// input (A); NA and NU for none.
extern const char* const NA;
// These are pointers, so == between two of them, or with another char pointer, compares addresses
// and not letters. Equal texts at different addresses would count as different; compare the
// contents instead. The second const keeps the pointer itself from being redirected by other code.
extern const char* const NU;
extern const char* const S1;
extern const char* const S2;
extern const char* const S3;
extern const char* const S4;
extern const char* const D1;
extern const char* const D2;
extern const char* const D3;
extern const char* const D4;
extern const char* const D5;
extern const char* const D6;
extern const char* const D7;
extern const char* const D8;
extern const char* const D9;
extern const char* const A1;
extern const char* const A2;
extern const char* const A3;
extern const char* const A4;
extern const char* const A5;
extern const char* const A6;
extern const char* const A7;
extern const char* const A8;

// [MassBalances]: family letter X, the relay digit goes at position 1.
extern const char* const a_fFeedBasedOnMassBalanceXProductLevel;
// Skipping the first character is what makes this family work with AcfKeyPos. A search from
// position 0 would hit the family letter, and member 2 of "XXSrc" would become "2XSrc" instead of
// "X2Src".
extern const char* const a_fFeedBasedOnMassBalanceXProductDensity;
extern const char* const a_fFeedBasedOnMassBalanceXPumpRating;
extern const char* const a_fFeedBasedOnMassBalanceXPumpSetting;
extern const char* const a_fFeedBasedOnMassBalanceXAccumSetpoint;
extern const char* const a_fFeedBasedOnMassBalanceXCyclesSetpoint;
extern const char* const a_fFeedBasedOnMassBalanceXFixedMakeupCond;
extern const char* const a_fFeedBasedOnMassBalanceXMakeupWM1;
extern const char* const a_fFeedBasedOnMassBalanceXMakeupWM2;
extern const char* const a_fFeedBasedOnMassBalanceXMakeupWM3;

// [BleedVolOnMakupVol]: family letter Y, the relay digit goes at position 1.
extern const char* const a_fBleedVolOnMakupVolXMakeupWM1;
// The relay digit and the number after WM are separate: AcfKey fills in the first, and choosing
// the constant settles the second. Walking all the meters of one relay therefore means going
// through the constants with the same n, three for makeup and two for Bld.
extern const char* const a_fBleedVolOnMakupVolXMakeupWM2;
extern const char* const a_fBleedVolOnMakupVolXMakeupWM3;
extern const char* const a_fBleedVolOnMakupVolXBldWM1;
extern const char* const a_fBleedVolOnMakupVolXBldWM2;
extern const char* const a_fBleedVolOnMakupVolXBldVolPerMakupVol;
extern const char* const a_fBleedVolOnMakupVolXMakupVol;

// The placeholder position of a template: the first X or x after its first
// character (the family letter may itself be an X, as in "XXSrc"); -1 when
// the key has none.
int AcfKeyPos(const String& tmpl);

// The key of member n (1-9) of a family: a copy of the template with the
// digit '0' + n at pos. Out of range gives the template unchanged, which
// matches no stored key.
String AcfKey(const String& tmpl, int pos, int n);
// The same with the position found by AcfKeyPos.
String AcfKey(const String& tmpl, int n);
