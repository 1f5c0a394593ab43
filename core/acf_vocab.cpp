/*
 * Holds the texts that name things in the configuration: section names, short value codes, and key
 * templates in which an X or x stands for a member number. A caller picks a section and a
 * template, and AcfKey makes the real key by writing one digit over the placeholder, at a position
 * taken from the a_fi constants or found by AcfKeyPos. The same key text can occur in several
 * sections, so a key means something only together with its section. Changing a literal changes
 * the name asked for, while files saved earlier still hold the old one.
 */
#include "core/acf_vocab.h"

#include "core/trace.h"

// Built before every other global object so that their constructors may use
// the names.
#define VOCAB __attribute__((init_priority(200)))

// Section names.
const String a_sDigitalInputs VOCAB("Digital Inputs");
// Lower init_priority numbers are constructed first and globals without one come last, so a global
// that reads these names in its constructor needs no priority, or one above 200. In turn, String's
// constructor must not depend on an ordinary global that is itself still waiting to be
// constructed.
const String a_sPaddlewheel VOCAB("Paddlewheels");
const String a_sContact VOCAB("Contacts");
const String a_sLevelSwitch VOCAB("LevelSwitchs");
const String a_sGenericInput VOCAB("GenericInputs");
const String a_sCounter VOCAB("Counters");
const String a_sInterlock VOCAB("Interlocks");
const String a_sZozoDozo VOCAB("ZozoDozos");
const String a_Sensors VOCAB("Sensors");
const String a_sCConds VOCAB("CConds");
const String a_sEConds VOCAB("EConds");
const String a_sPhs VOCAB("Phs");
const String a_sOrps VOCAB("Orps");
const String a_sHConds VOCAB("HConds");
const String a_sRelays VOCAB("Relays");
const String a_sOnOffSetpoints VOCAB("OnOffSetpoints");
const String a_sOnOff2ndSetpoints VOCAB("OnOff2ndSetpoints");
const String a_sTimeProportionals VOCAB("TimeProportionals");
const String a_sCoCs VOCAB("CoCs");
const String a_sIntermittentBlowdowns VOCAB("IntermittentBlowdowns");
const String a_sFlowBasedFeeds VOCAB("FlowBasedFeeds");
const String a_sFeedWithAnRelays VOCAB("FeedWithAnRelays");
const String a_sFeedAfterRelays VOCAB("FeedAfterRelays");
const String a_sFeedPctTimes VOCAB("FeedPctTimes");
const String a_sSpikeWeeklySetpoints VOCAB("SpikeWeeklySetpoints");
const String a_sBioTimers VOCAB("BioTimers");
const String a_sDispersants VOCAB("Dispersants");
const String a_sAlarms VOCAB("Alarms");
const String a_sFeedBasedOnMassBalances VOCAB("MassBalances");
const String a_sBleedVolOnMakupVols VOCAB("BleedVolOnMakupVol");
const String a_s420mAinputs VOCAB("4-20mA inputs");
const String a_sLevels VOCAB("Levels");
const String a_sFlowMeters VOCAB("FlowMeters");
const String a_sGenerics VOCAB("Generics");
const String a_s420mAOutputs VOCAB("Output 4-20mA");
const String a_sGlobalUnits VOCAB("Global Units");
const String a_sHardware VOCAB("Hardware");
const String a_sCriticalAlarm VOCAB("Critical Alarm");
const String a_sDataLogging VOCAB("Data Logging");
const String a_sRsiLsi VOCAB("RSI LSI");
const String a_sPpiBdi VOCAB("PPI BDI");

// Value codes.
const String a_vPaddlewheel VOCAB("PW");
// A code can be read only when the setting it came from is known: C is the text of a_vCCond,
// a_vTimeProportional and a_vClosed, and O that of a_vOrp, a_vSpike1Wk and a_vOpen.
const String a_vContact VOCAB("CO");
const String a_vLevelSwitch VOCAB("LS");
const String a_vGenericInput VOCAB("GI");
const String a_vCounter VOCAB("CU");
const String a_vInterlock VOCAB("I");
const String a_vZozoDozo VOCAB("PF");
const String a_vECond VOCAB("E");
const String a_vCCond VOCAB("C");
const String a_vPh VOCAB("P");
const String a_vOrp VOCAB("O");
const String a_vHTCond VOCAB("H");
const String a_vOnOffSetpoint VOCAB("A");
// The control codes run from A on the line above to Y, leaving out N, which a_vNotUsed takes. A
// new one needs a letter that is free in this run, and Z is the one capital left.
const String a_vOnOff2ndSetpoint VOCAB("B");
const String a_vTimeProportional VOCAB("C");
const String a_vCoC VOCAB("D");
const String a_vFixedBlowdown VOCAB("E");
const String a_vFixedBlowdownSamTrigVol VOCAB("F");
const String a_vProporBlowdown VOCAB("G");
const String a_vProporBlowdownSamTrigVol VOCAB("H");
const String a_vFlowBasedFeed VOCAB("I");
const String a_vFeedWithAnRelay VOCAB("J");
const String a_vFeedAfterARelayPerc VOCAB("K");
const String a_vFeedAfterARelayFixTime VOCAB("L");
const String a_vFeedPctTime VOCAB("M");
const String a_vSpike1Wk VOCAB("O");
// Codes O, P and Q are separate, yet the [SpikeWeeklySetpoints] templates all start with O, the
// first of the three. The bio timers do the same with codes R to U and keys starting with R, so
// the code letter is not always the letter of the key.
const String a_vSpike2Wk VOCAB("P");
const String a_vSpike4Wk VOCAB("Q");
const String a_vBioDailyTimer VOCAB("R");
const String a_vBio1WeekTimer VOCAB("S");
const String a_vBio2WeekTimer VOCAB("T");
const String a_vBio4WeekTimer VOCAB("U");
const String a_vDispersant VOCAB("V");
const String a_vAlarm VOCAB("W");
const String a_vMassBalanceBasedFeed VOCAB("X");
const String a_vBleedVolOnMakupVol VOCAB("Y");
const String a_vGeneric VOCAB("G");
const String a_vNotUsed VOCAB("N");
const String a_vLevel VOCAB("L");
const String a_vFlowMeter VOCAB("F");
const String a_vClosed VOCAB("C");
const String a_vOpen VOCAB("O");
// Whole lower-case words, not single letters: testing only the first letter without regard to case
// would take no for the N of a_vNotUsed.
const String a_vYes VOCAB("yes");
const String a_vNo VOCAB("no");

// [Digital Inputs]
const String a_fDigitalINXtype VOCAB("DIXType");
const String a_fDigitalINXState VOCAB("DIXState");

// [Paddlewheels]
const String a_fPaddlewheelXSource VOCAB("PWXSrc");
const String a_fPaddlewheelX_Name VOCAB("PWXName");
const String a_fPaddlewheelX_KFactor VOCAB("PWXKFactor");
const String a_fPaddlewheelX_Total VOCAB("PWXTotal");
const String a_fPaddlewheelX_Rate VOCAB("PWXRate");
const String a_fPaddlewheelX_TotalAlarmLimit VOCAB("PWXTotalAlarmLimit");
const String a_fPaddlewheelX_RateHighAlarm VOCAB("PWXRateHighAlarm");
const String a_fPaddlewheelX_RateLowAlarm VOCAB("PWXRateLowAlarm");
const String a_fPaddlewheelX_ResetDate VOCAB("PWXResetDate");
const String a_fPaddlewheelX_AutoReset VOCAB("PWXAutoRst");
const String a_fPaddlewheelX_AutoResetTime VOCAB("PWXAutoRstTm");

// [Contacts]
const String a_fContactXSource VOCAB("CXSrc");
// CXSrc, the source key above, is also the source key in [Counters], [CConds] and
// [TimeProportionals], so it finds a contact only under [Contacts]. The other contact keys begin
// with CO, which moves their placeholder one place to the right.
const String a_fContactX_Name VOCAB("COXName");
const String a_fContactX_Total VOCAB("COXTotal");
const String a_fContactX_VolPerContact VOCAB("COXVolPerContact");
const String a_fContactX_TotalAlarmLimit VOCAB("COXTotalAlarmLimit");
const String a_fContactX_ResetDate VOCAB("COXResetDate");
const String a_fContactX_AutoReset VOCAB("COXAutoRst");
const String a_fContactX_AutoResetTime VOCAB("COXAutoRstTm");

// [LevelSwitchs]
const String a_fLevelSwitchXSource VOCAB("LSXSrc");
const String a_fLevelSwitchX_Name VOCAB("LSXName");
const String a_fLevelSwitchX_LowWhen VOCAB("LSXLowWhen");

// [GenericInputs]
const String a_fGenericInputXSource VOCAB("GIXSrc");
const String a_fGenericInputX_Name VOCAB("GIXName");
const String a_fGenericInputX_OpenMsg VOCAB("GIXOpenMsg");
const String a_fGenericInputX_CloseMsg VOCAB("GIXCloseMsg");
const String a_fGenericInputX_ActiveWhen VOCAB("GIXActiveWhen");

// [Counters]
const String a_fCounterXSource VOCAB("CXSrc");
const String a_fCounterX_Name VOCAB("CUXName");
const String a_fCounterX_Total VOCAB("CUXTotal");
const String a_fCounterX_Rate VOCAB("CUXRate");
const String a_fCounterX_Units VOCAB("CUXUnits");
const String a_fCounterX_Count VOCAB("CUXCount");
const String a_fCounterX_TotalAlarmLimit VOCAB("CUXTotalAlarmLimit");
const String a_fCounterX_RateHighAlarm VOCAB("CUXRateHighAlarm");
const String a_fCounterX_RateLowAlarm VOCAB("CUXRateLowAlarm");
const String a_fCounterX_RateUnits VOCAB("CUXRateUnits");
const String a_fCounterX_ResetDate VOCAB("CUXResetDate");
const String a_fCounterX_AutoReset VOCAB("CUXAutoRst");
const String a_fCounterX_AutoResetTime VOCAB("CUXAutoRstTm");

// [Interlocks]
const String a_fInterlockXSource VOCAB("IXSrc");
const String a_fInterlockXOutputs VOCAB("IXOps");
const String a_fInterlockXActiveState VOCAB("IXSt");
const String a_fInterlockXName VOCAB("IXName");

// [ZozoDozos]
const String a_fZozoDozoXSource VOCAB("PFXSrc");
const String a_fZozoDozoXVolPerStroke VOCAB("PFXVPS");
const String a_fZozoDozoXAlarm VOCAB("PFXAlm");
const String a_fZozoDozoXName VOCAB("PFXName");
const String a_fZozoDozoXResetDate VOCAB("PFXRstDt");

// [Sensors]
const String a_fSensorXType VOCAB("SXType");
const String a_fSensorXName VOCAB("SXName");
const String a_fSensorXSampleMode VOCAB("SXSampleMode");
// The digit at the end belongs to the name and is not the member number: sensor 3 has
// S3SampleInterval1 and S3SampleInterval2, and also S3SampleInterval from a template further down.
// These are three separate keys, so a match by prefix would mix them up.
const String a_fSensorXSampleInterval1 VOCAB("SXSampleInterval1");
const String a_fSensorXSampleInterval2 VOCAB("SXSampleInterval2");
const String a_fSensorXSampleDuration1 VOCAB("SXSampleDuration1");
const String a_fSensorXSampleDuration2 VOCAB("SXSampleDuration2");
const String a_fSensorXStageTime1 VOCAB("SXStageTime1");
const String a_fSensorXStageTime2 VOCAB("SXStageTime2");
const String a_fSensorXCalDate VOCAB("SXCalDate");
const String a_fSensorXCalReminder VOCAB("SXCalReminder");
const String a_fSensorXSampleInterval VOCAB("SXSampleInterval");
const String a_fSensorXSampleDuration VOCAB("SXSampleDuration");
const String a_fSensorXManualTemp VOCAB("SXManualTemp");
const String a_fSensorXUserTempCal VOCAB("SXUserTempCal");
// SXHiAlarm here and SXHiAl in [Critical Alarm] are different keys with similar identifiers:
// a_fSXHiAlarm goes with this section, a_fSensorXHiAlarm with the other. The temperature
// identifiers differ by a single letter, Tempr here and Temp there.
const String a_fSXHiAlarm VOCAB("SXHiAlarm");
const String a_fSXLoAlarm VOCAB("SXLoAlarm");
const String a_fSensorXTemprHiAlarm VOCAB("SXTempHiAlarm");
const String a_fSensorXTemprLoAlarm VOCAB("SXTempLoAlarm");
const String a_fSensorXTempInput VOCAB("SXTempInput");

// [CConds]
const String a_fCCondXSource VOCAB("CXSrc");
const String a_fCXUnits VOCAB("CXUnits");
const String a_fCXPPMConversion VOCAB("CXPPMConversion");
const String a_fCXPercentConcentration VOCAB("CXPercentConcentration");
const String a_fCXUserCorrection VOCAB("CXUserCondCorrection");
const String a_fCXCellConstant VOCAB("CXCellConstant");
const String a_fCXTempComp VOCAB("CXTempComp");

// [EConds]
const String a_fECondXSource VOCAB("EXSrc");
const String a_fEXRange VOCAB("EXRange");
const String a_fEXUnits VOCAB("EXUnits");
const String a_fEXPPMConversion VOCAB("EXPPMConversion");
const String a_fEXPercentConcentration VOCAB("EXPercentConcentration");
const String a_fEXSensorGain VOCAB("EXSensorGain");
const String a_fEXSensorOffset VOCAB("EXSensorOffset");
const String a_fEXNullOffset VOCAB("EXNullOffset");
const String a_fEXTempComp VOCAB("EXTempComp");
const String a_fEXUserCorrection VOCAB("EXUserCondCorrection");

// [Phs]
const String a_fPhXSource VOCAB("PXSrc");
const String a_fPXSlope VOCAB("PXSlope");
const String a_fPXOffset VOCAB("PXOffset");

// [Orps]
const String a_fOrpXSource VOCAB("OXSrc");
const String a_fOXSlope VOCAB("OXSlope");
const String a_fOXOffset VOCAB("OXOffset");

// [HConds]
const String a_fHCondXSource VOCAB("HXSrc");
const String a_fHXUnits VOCAB("HXUnits");
const String a_fHXPPMConversion VOCAB("HXPPMConversion");
const String a_fHXPercentConcentration VOCAB("HXPercentConcentration");
const String a_fHXUserCorrection VOCAB("HXUserCondCorrection");
const String a_fHXCellConstant VOCAB("HXCellConstant");
const String a_fHXTempComp VOCAB("HXTempComp");

// [Relays]
const String a_fRelayXType VOCAB("RXType");
const String a_fRelayXInput VOCAB("RXInput");
const String a_fRelayXAssignedInput VOCAB("RXAssnInput");
// The final 2 is fixed text, not the relay number: relay 3 has R3AssnInput and R3AssnInput2.
const String a_fRelayXAssignedInput2 VOCAB("RXAssnInput2");
const String a_fRelayXName VOCAB("RXName");
const String a_fRelayXInterlockedOutputs VOCAB("RXIlMap");
const String a_fRelayXOutputTimeLimit VOCAB("RXOutputTimeLimit");
const String a_fRelayXHandTimeLimit VOCAB("RXHandTimeLimit");

// [OnOffSetpoints]
const String a_fOnOffSetpointXSource VOCAB("AXSrc");
const String a_fOnOffSetpointXSetpoint VOCAB("AXSetPoint");
const String a_fOnOffSetpointXControlDirection VOCAB("AXCtlDir");
const String a_fOnOffSetpointXDeadBand VOCAB("AXDeadBand");
const String a_fOnOffSetpointXOnDelay VOCAB("AXOnDelay");

// [OnOff2ndSetpoints]
const String a_fOnOff2ndSetpointXSource VOCAB("BXSrc");
const String a_fOnOff2ndSetpointXSetpoint VOCAB("BXSetPoint");
const String a_fOnOff2ndSetpointXControlDirection VOCAB("BXCtlDir");
const String a_fOnOff2ndSetpointXDeadBand VOCAB("BXDeadBand");
const String a_fOnOff2ndSetpointXLowLevelSetpoint VOCAB("BXLoLvlSetPoint");
const String a_fOnOff2ndSetpointXLowLevelInput VOCAB("BXLoLvlInput");
const String a_fOnOff2ndSetpointXOnDelay VOCAB("BXOnDelay");

// [TimeProportionals]
const String a_fTimeProportionalXSource VOCAB("CXSrc");
// Spelling varies between control types, CXSetpoint here but AXSetPoint and DXSetPoint elsewhere,
// so take each key from its own constant instead of swapping the first letter of another.
const String a_fTimeProportionalXSetPoint VOCAB("CXSetpoint");
const String a_fTimeProportionalXControlDirection VOCAB("CXCtlDir");
const String a_fTimeProportionalXSamplePeriod VOCAB("CXSamplePeriod");
const String a_fTimeProportionalXProportionalBand VOCAB("CXPropBand");

// [CoCs]
const String a_fCoCXSource VOCAB("DXSrc");
const String a_fCoCXSetPoint VOCAB("DXSetPoint");
const String a_fCoCXDeadband VOCAB("DXDeadband");
const String a_fCoCXLowAlarm VOCAB("DXLowAlarm");
const String a_fCoCXHighAlarm VOCAB("DXHighAlarm");
const String a_fCoCXDirection VOCAB("DXCtlDir");
const String a_fCoCXToSensor VOCAB("DXToSensor");
const String a_fCoCXAgainstSensor VOCAB("DXAgainst");

// [IntermittentBlowdowns]
const String a_fIntermittentBlowdownsXSource VOCAB("EXSrc");
const String a_fIntermittentBlowdownsXSetPoint VOCAB("EXSetPoint");
const String a_fIntermittentBlowdownsXInterval VOCAB("EXIntTime");
const String a_fIntermittentBlowdownsXSampleDuration VOCAB("EXSampDur");
const String a_fIntermittentBlowdownsXHoldTime VOCAB("EXHoldTime");
const String a_fIntermittentBlowdownsXDirection VOCAB("EXDirection");
// Only the first X or x after the opening letter is the placeholder. The search stops at position
// 1, so the x of Max stays and member 2 gets E2MaxTime.
const String a_fIntermittentBlowdownsXMaxTime VOCAB("EXMaxTime");
const String a_fIntermittentBlowdownsXWaterMeterInput VOCAB("EXWtrMtrInput");
const String a_fIntermittentBlowdownsXUnitVol2TriggerSample VOCAB("EXVol2TrigSamp");
const String a_fIntermittentBlowdownsXMaxTimeBeforeSample VOCAB("EXMxTmBfrSamp");
const String a_fIntermittentBlowdownsXSensorBand VOCAB("GXSensorBand");

// [FlowBasedFeeds]
const String a_fFlowBasedFeedXSource VOCAB("IXSrc");
const String a_fFlowBasedFeedXUnitVolume2Tigger VOCAB("IXUnitVolume2Tigger");
const String a_fFlowBasedFeedXOutputOnTime VOCAB("IXOutputOnTime");

// [FeedWithAnRelays]
const String a_fFeedWithAnRelayXSource VOCAB("JXSrc");
const String a_fFeedWithAnRelayXMappedRelay VOCAB("JXMappedRelay");

// [FeedAfterRelays]
const String a_fFeedAfterARelayXSource VOCAB("KXSrc");
const String a_fFeedAfterARelayXPctTime VOCAB("KXPctTime");
const String a_fFeedAfterARelayXTimeToFeed VOCAB("KXFxTmToFeed");

// [FeedPctTimes]
const String a_fFeedPctTimeXSource VOCAB("MXSrc");
// The text contains a percent sign followed by o, which printf-style functions read as an octal
// conversion. Pass this key as a %s argument, as AcfKey does in its trace, and never as the format
// itself.
const String a_fFeedPctTimeXPct VOCAB("MX%ofPeriod");
const String a_fFeedPctTimeXCycleLen VOCAB("MXTimePeriod");

// [SpikeWeeklySetpoints]
const String a_fSpikeSetpointXSource VOCAB("OXSrc");
const String a_fSpikeSetpointXSetpoint VOCAB("OXSetPoint");
const String a_fSpikeSetpointXSpikepoint VOCAB("OXSpikePoint");
const String a_fSpikeSetpointXControlDirection VOCAB("OXCtlDir");
const String a_fSpikeSetpointXDeadBand VOCAB("OXDeadBand");

// [BioTimers]
const String a_fBioTimerXSource VOCAB("RXSrc");
const String a_fBioTimerXBleedRelay VOCAB("RXBleedRelay");
const String a_fBioTimerXBleedLockoutTime VOCAB("RXBldLckTm");
const String a_fBioTimerXPreBleed VOCAB("RXPreBld");
const String a_fBioTimerXPreBleedTime VOCAB("RXPreBldTm");
const String a_fBioTimerXPreBleedCondInput VOCAB("RXPreBldCndIn");
const String a_fBioTimerXPreBleedCondVal VOCAB("RXPreBldCndVal");
const String a_fBioTimerXPreBleedTimeLimit VOCAB("RXPreBldTmLmt");
const String a_fBioTimerXDispersantAddition VOCAB("RXDispAdd");
const String a_fBioTimerXDispersantRelay VOCAB("RXDispRly");

// [Dispersants]
const String a_fDispXOnTime VOCAB("VXOT");

// [Alarms]
const String a_fAlarmXSource VOCAB("WXSrc");

// [MassBalances]
const String a_fFeedBasedOnMassBalanceXSource VOCAB("XXSrc");

// [BleedVolOnMakupVol]
const String a_fBleedVolOnMakupVolXSource VOCAB("YXSrc");

// [4-20mA inputs]
const String a_f420InputXType VOCAB("AIXType");
const String a_f420InputXRaw VOCAB("AIXRaw");
// Filling in the member puts two numbers side by side: input 1 gives AI14mACal and AI120mACal,
// input 2 gives AI24mACal. The digit right after AI is the member; the keys stay distinct because
// a member is exactly one digit. The 4ma and 20ma keys of flow meters and generics read the same
// way.
const String a_f420InputX4mACal VOCAB("AIX4mACal");
const String a_f420InputX20mACal VOCAB("AIX20mACal");

// [Levels]
const String a_f420LevelXSource VOCAB("ALXSrc");
const String a_f420LevelXMeas VOCAB("ALXMeas");
const String a_f420LevelXName VOCAB("ALXName");
const String a_f420LevelXFullTankVol VOCAB("ALXFlTnkVol");
const String a_f420LevelXmATankEmpty VOCAB("ALXTnkEm");
const String a_f420LevelXmATankFull VOCAB("ALXTnkFl");
const String a_f420LevelXLoAlarmLimit VOCAB("ALXLoAlmLmt");

// [FlowMeters]
const String a_fFlowMeterXSource VOCAB("AFMXSrc");
const String a_fFlowMeterXMeas VOCAB("AFMXMeas");
const String a_fFlowMeterXTotal VOCAB("AFMXTotal");
const String a_fFlowMeterXRate VOCAB("AFMXRate");
const String a_fFlowMeterXName VOCAB("AFMXName");
const String a_fFlowMeterXUnits VOCAB("AFMXUnits");
const String a_fFlowMeterX4ma VOCAB("AFMX4ma");
const String a_fFlowMeterX20ma VOCAB("AFMX20ma");
const String a_fFlowMeterXLoAlarmLimit VOCAB("AFMXLoAlmLmt");
const String a_fFlowMeterXHiAlarmLimit VOCAB("AFMXHiAlmLmt");
const String a_fFlowMeterXTotalLimit VOCAB("AFMXTtlLmt");
const String a_fFlowMeterXResetDate VOCAB("AFMXResetDate");
const String a_fFlowMeterXAutoReset VOCAB("AFMXAutoRst");
const String a_fFlowMeterXAutoResetTime VOCAB("AFMXAutoRstTm");

// [Generics]
const String a_fGenericXSource VOCAB("GXSrc");
const String a_fGenericXMeas VOCAB("GXMeas");
const String a_fGenericXName VOCAB("GXName");
const String a_fGenericX4ma VOCAB("GX4ma");
const String a_fGenericX20ma VOCAB("GX20ma");
const String a_fGenericXUnits VOCAB("GXUnits");
const String a_fGenericXLoAlarmLimit VOCAB("GXLoAlmLmt");
const String a_fGenericXHiAlarmLimit VOCAB("GXHiAlmLmt");

// [Output 4-20mA]
const String a_f420mAOutputXType VOCAB("4-20_Outx_Type");

// [Global Units]
const String a_fLiquidUnits VOCAB("LiquidUnits");
const String a_fTempUnits VOCAB("TempUnits");

// [Hardware]
const String a_fSensorXPresent VOCAB("SX");
const String a_fSensorXTCPresent VOCAB("SXTC");
const String a_f420mAInputBoardPresent VOCAB("4-20_IN_Brd_present");
const String a_fDigitalInputBoardPresent VOCAB("Digital_IN_Brd_present");
// The four output board names have their number written in and hold no X, so they are complete
// keys. AcfKeyPos returns -1 for them, and AcfKey would hand them back unchanged with a trace
// line.
const String a_f420mAOutput1BoardPresent VOCAB("4-20_OUT1_present");
const String a_f420mAOutput2BoardPresent VOCAB("4-20_OUT2_present");
const String a_f420mAOutput3BoardPresent VOCAB("4-20_OUT3_present");
const String a_f420mAOutput4BoardPresent VOCAB("4-20_OUT4_present");
const String a_fModemPresent VOCAB("Modem_present");
const String a_fEthernetPresent VOCAB("Ethernet_present");
const String a_fUserName VOCAB("UserName");
// The value under this key may be a salted hash or a plain code not yet hashed, so an entry has to
// be compared through access_code::Matches; a plain text comparison would refuse the right code
// once it is hashed.
const String a_fLevelOneAccessCode VOCAB("LevelOneAccessCode");

// [Critical Alarm]
const String a_fCoreInterfaceBoardNotPresent VOCAB("CIBdNP");
const String a_fModemFailure VOCAB("MdSt");
const String a_fEthernetFailure VOCAB("EtSt");
const String a_fFour20InputBrdFailure VOCAB("AnBdFl");
const String a_fDigInBrdFailure VOCAB("DgBdFl");
// The placeholder sits at position 4, so output 2 gives AnOt2BdFl. Positions in this section range
// from 1 in SXBdFl to 4 here, which the two-argument AcfKey handles by searching.
const String a_f420mAOutputXBrdFailure VOCAB("AnOtXBdFl");
const String a_fSensorXBoardFailure VOCAB("SXBdFl");
const String a_fSensorXSensorError VOCAB("SXSnEr");
const String a_fSensorXLoAlarm VOCAB("SXLoAl");
const String a_fSensorXHiAlarm VOCAB("SXHiAl");
const String a_fSensorXCalTime VOCAB("SXClTm");
const String a_fSensorXTempError VOCAB("SXTmEr");
const String a_fSensorXTempLoAlarm VOCAB("SXTmLoAl");
const String a_fSensorXTempHiAlarm VOCAB("SXTmHiAl");
const String a_fOutputXTimeout VOCAB("OXTmOt");
const String a_fCyclesxHiAlarm VOCAB("OXCycHi");
const String a_fCyclesxLoAlarm VOCAB("OXCycLo");
// Level keys start with L here but with AL in [Levels], so their positions are 1 and 2. Using
// a_fi420LevelXSource for level 3 would turn LXLoAl into LX3oAl instead of L3LoAl.
const String a_fLevelXLoAlarm VOCAB("LXLoAl");
const String a_fLevelXSensorErr VOCAB("LXSnEr");
const String a_fGenericXLoAlarm VOCAB("GXLoAl");
const String a_fGenericXHiAlarm VOCAB("GXHiAl");
const String a_fGenericXSensorErr VOCAB("GXSnEr");
const String a_fAnalogFlowmeterXSensorErr VOCAB("AFMXSnEr");
const String a_fAnalogFlowmeterXHiAlarm VOCAB("AFMXHiAl");
const String a_fAnalogFlowmeterXLoAlarm VOCAB("AFMXLoAl");
const String a_fAnalogFlowmeterXTotalAlarm VOCAB("AFMXTlAl");
const String a_fZozoDozoXFailure VOCAB("PFXFl");
const String a_fLevelSwitchXLoAlarm VOCAB("LSXLoAl");
const String a_fDigitalFlowmeterXHiAlarm VOCAB("DFMXHiAl");
const String a_fDigitalFlowmeterXLoAlarm VOCAB("DFMXLoAl");
const String a_fDigitalFlowmeterXTotalAlarm VOCAB("DFMXTlAl");
const String a_fGenericCounterXHiAlarm VOCAB("CUXHiAl");
const String a_fGenericCounterXLoAlarm VOCAB("CUXLoAl");
const String a_fGenericCounterXTotalAlarm VOCAB("CUXTlAl");
const String a_fGenericInputX VOCAB("GIX");
const String a_fInterlockInputX VOCAB("IIX");
const String a_fDeadDevice VOCAB("DeadDevice");
const String a_fBiocideXSkipped VOCAB("BioxSkip");
const String a_fOrpSpikeXSkipped VOCAB("OrpxSkip");

// [Data Logging]
const String a_fSensorXMeas VOCAB("SXMeas");
const String a_fTempXMeas VOCAB("TXMeas");
const String a_f420InputXMeas VOCAB("AXMeas");
const String a_f420FlowMeterXRate VOCAB("AFMXRate");
const String a_f420FlowMeterXTotal VOCAB("AFMXTotal");
const String a_fDigitalFlowMeterXRate VOCAB("DFMXRate");
const String a_fDigitalFlowMeterXTotal VOCAB("DFMXTotal");
const String a_fZozoDozoXTotal VOCAB("PFXTotal");
const String a_fLSI VOCAB("lsi");
const String a_fRSI VOCAB("rsi");
const String a_fPPI VOCAB("ppi");
const String a_fBDIU VOCAB("bdiu");
const String a_fBDIT VOCAB("bdit");
// Unlike the five names above it, which are complete keys, this is a template: its lower-case x is
// at position 1, so member 4 gives r4coc.
const String a_fRXCyles VOCAB("rxcoc");

// [RSI LSI]
const String a_fSysCondInput VOCAB("SysCondInput");
const String a_fPHInput VOCAB("pHInput");
const String a_fPHManualValue VOCAB("pHVal");
const String a_fCalciumHardness VOCAB("CalHard");
const String a_fTotalAlkalinity VOCAB("TotAlk");

// [PPI BDI]
const String a_fProgramType VOCAB("ProgType");
const String a_fPhosphateProduct VOCAB("PhosProd");
const String a_fAdditionalProduct VOCAB("AddProd");
const String a_fFeedWaterIron VOCAB("FWFe");
const String a_fFeedWaterCalcium VOCAB("FWCa");
const String a_fFeedWaterCyclesOfConcentration VOCAB("FWCoC");

// Placeholder positions.
const int32_t a_fiDigitalINXtype = 2;
// Positions count from 0 and must follow the templates: PWXRate has P at 0, W at 1 and X at 2. If
// a prefix grows and its constant does not, AcfKey overwrites the wrong character, since it checks
// the range but not that an X stands there.
const int32_t a_fiPaddlewheelXIndex = 2;
// Contacts need two constants: 1 for CXSrc and, further down, a_fiContactX_Index with 2 for
// COXName and the rest. With the wrong one, contact 3 would get C3XName instead of CO3Name.
// Counters are split the same way.
const int32_t a_fiContactXSource = 1;
const int32_t a_fiLevelSwitchXSource = 2;
const int32_t a_fiGenericInputXSource = 2;
const int32_t a_fiCounterXSource = 1;
const int32_t a_fiInterlockXSource = 1;
const int32_t a_fiZozoDozoXSource = 2;
const int32_t a_fiSensorXIndex = 1;
const int32_t a_fiCCondXIndex = 1;
const int32_t a_fiECondXIndex = 1;
const int32_t a_fiPhXIndex = 1;
const int32_t a_fiOrpXIndex = 1;
const int32_t a_fiHCondXIndex = 1;
const int32_t a_fiRelayXIndex = 1;
const int32_t a_fiOnOffSetpointXIndex = 1;
const int32_t a_fiOnOff2ndSetpointXIndex = 1;
const int32_t a_fiTimeProportionalXIndex = 1;
const int32_t a_fiCoCXIndex = 1;
const int32_t a_fiIntermittentBlowdownsXIndex = 1;
const int32_t a_fiFlowBasedFeedXIndex = 1;
const int32_t a_fiFeedWithAnRelayXIndex = 1;
const int32_t a_fiFeedAfterARelayXIndex = 1;
const int32_t a_fiFeedPctTimeXIndex = 1;
const int32_t a_fiSpikeSetpointXIndex = 1;
const int32_t a_fiBioTimerXIndex = 1;
const int32_t a_fiDispXIndex = 1;
const int32_t a_fiAlarmXIndex = 1;
const int32_t a_fiFeedBasedOnMassBalanceXIndex = 1;
const int32_t a_fiBleedVolOnMakupVolXIndex = 1;
const int32_t a_fiPaddlewheelX_Index = 2;
const int32_t a_fiContactX_Index = 2;
const int32_t a_fiLevelSwitchX_Index = 2;
const int32_t a_fiGenericInputX_Index = 2;
const int32_t a_fiCounterX_Index = 2;
const int32_t a_fi420InputXType = 2;
const int32_t a_fi420LevelXSource = 2;
// Three letters come before the X in the AFMX keys, and in the DFMX keys too: AFMXRate gives
// AFM2Rate for meter 2.
const int32_t a_fiFlowMeterXSource = 3;
const int32_t a_fiGenericXSource = 1;
// Counting 4-20_Outx_Type from 0 puts the lower-case x at 8, so output 2 gives 4-20_Out2_Type.
const int32_t a_fi420mAOutputXIndex = 8;
const int32_t a_fiStr1Index = 1;
const int32_t a_fiStr2Index = 2;
const int32_t a_fiStr3Index = 3;
const int32_t a_fiStr4Index = 4;
const int32_t a_fiStr5Index = 5;
const int32_t a_fiRXCyles = 1;

// Labels.
const String spLevelXp VOCAB(" (Level X)");
// A label can be filled in like a key: AcfKeyPos finds the X at 12 here, and member 2 gives
// (Corrosion 2). The leading blank is part of the text, so the label can follow a name directly.
const String spCorrXp VOCAB(" (Corrosion X)");
const String spOtherXp VOCAB(" (Other X)");

const char a_vPulsesPerSecond = 's';
// Case matters: m is per minute and M per month, so folding case would merge two units. These
// plain constants need no init_priority, being set before any constructor runs.
const char a_vPulsesPerMinute = 'm';
const char a_vPulsesPerHour = 'h';
const char a_vPulsesPerDay = 'D';
const char a_vPulsesPerWeek = 'W';
const char a_vPulsesPerMonth = 'M';
const char a_vPulsesPerYear = 'Y';

const char a_fvDir_ForceLower = 'L';
const char a_fvDir_ForceHigher = 'H';
// The same two letters as the chars above, in string form; both forms have to change together.
const char* const ForceLower = "L";
const char* const ForceHigher = "H";

// From here to A8 each text equals its constant's name. These are pointers, so == between two of
// them, or against a char buffer, compares addresses and not the text.
const char* const NA = "NA";
const char* const NU = "NU";
const char* const S1 = "S1";
const char* const S2 = "S2";
const char* const S3 = "S3";
const char* const S4 = "S4";
const char* const D1 = "D1";
const char* const D2 = "D2";
const char* const D3 = "D3";
const char* const D4 = "D4";
const char* const D5 = "D5";
const char* const D6 = "D6";
const char* const D7 = "D7";
const char* const D8 = "D8";
const char* const D9 = "D9";
const char* const A1 = "A1";
const char* const A2 = "A2";
const char* const A3 = "A3";
const char* const A4 = "A4";
const char* const A5 = "A5";
const char* const A6 = "A6";
const char* const A7 = "A7";
const char* const A8 = "A8";

// The capital X is the section's own letter and the lower-case x the placeholder, so member 2
// gives X2ProductLevel. AcfKey takes a String, so these pointers have to be turned into one first.
// Digits at the end, as in XxMakeupWM3, are fixed text.
const char* const a_fFeedBasedOnMassBalanceXProductLevel = "XxProductLevel";
const char* const a_fFeedBasedOnMassBalanceXProductDensity = "XxProductDensity";
const char* const a_fFeedBasedOnMassBalanceXPumpRating = "XxPumpRating";
const char* const a_fFeedBasedOnMassBalanceXPumpSetting = "XxPumpSetting";
const char* const a_fFeedBasedOnMassBalanceXAccumSetpoint = "XxAccuSetpoint";
const char* const a_fFeedBasedOnMassBalanceXCyclesSetpoint = "XxCyclesSetPoint";
const char* const a_fFeedBasedOnMassBalanceXFixedMakeupCond = "XxFixedMakeupCond";
const char* const a_fFeedBasedOnMassBalanceXMakeupWM1 = "XxMakeupWM1";
const char* const a_fFeedBasedOnMassBalanceXMakeupWM2 = "XxMakeupWM2";
const char* const a_fFeedBasedOnMassBalanceXMakeupWM3 = "XxMakeupWM3";

// The text says Makup where the mass balance keys say Makeup; the two spellings are different
// keys, so neither can stand in for the other.
const char* const a_fBleedVolOnMakupVolXMakeupWM1 = "YxMakupWM1";
const char* const a_fBleedVolOnMakupVolXMakeupWM2 = "YxMakupWM2";
const char* const a_fBleedVolOnMakupVolXMakeupWM3 = "YxMakupWM3";
const char* const a_fBleedVolOnMakupVolXBldWM1 = "YxBldWM1";
const char* const a_fBleedVolOnMakupVolXBldWM2 = "YxBldWM2";
const char* const a_fBleedVolOnMakupVolXBldVolPerMakupVol = "YxBldVolPerMakupVol";
const char* const a_fBleedVolOnMakupVolXMakupVol = "YxMakupVol";

// Returns the position of the first X or x after the opening character, or -1 when there is none,
// as for Modem_present or an empty template.
int AcfKeyPos(const String& tmpl) {
    // Starting at 1 keeps a leading X that is the section's own letter: XXSrc gives 1 and becomes
    // X2Src, while a start at 0 would make it 2XSrc.
    for (int i = 1; i < tmpl.length; ++i) {
        char c = tmpl.text[i];
        if (c == 'X' || c == 'x') return i;
    }
    return -1;
}

// Builds the key of member n by replacing one character, so the length stays the same: COXName
// with pos 2 and n 3 gives CO3Name.
String AcfKey(const String& tmpl, int pos, int n) {
    String key(tmpl);
    // One character holds one digit, which limits members to 1 to 9. The pos test catches the -1
    // of AcfKeyPos as well as a position past the end, both before key[pos] is written.
    if (n < 1 || n > 9 || pos < 0 || pos >= key.length) {
        Trace(1, "ACF key %s: member %d at %d out of range", tmpl.c_str(), n, pos);
        // The caller gets the text back with its placeholder still in it and no sign of failure
        // but the trace, so a number that may be out of range has to be checked before the call.
        return key;
    }
    // The digit characters are consecutive, so adding 7 to '0' gives '7'. The write goes to the
    // local key, because the template is const and shared by later calls.
    key[pos] = static_cast<char>('0' + n);
    return key;
}

// Finds the position itself, so no a_fi constant has to match the template: DFMXHiAl with 2 is
// found at 3 and gives DFM2HiAl. Without a placeholder the -1 is passed on, which ends in the
// traced, unchanged return above.
String AcfKey(const String& tmpl, int n) { return AcfKey(tmpl, AcfKeyPos(tmpl), n); }
