// The four register images, rebuilt from the configuration and the live
// records. Every value is stored big-endian, high word first.
#include <cstring>
#include <ctime>

#include "control/live_snapshot.h"
#include "core/globals.h"
#include "core/section.h"
#include "net/modbus.h"
#include "platform/plat.h"

namespace {
// Fills the four byte images that CopyBlock copies into replies. Identity comes from the settings
// and the clock, and is refreshed through UpdateHeader for each request; the other three come from
// the live snapshot and are remade once its generation moves on. Each rebuild takes csModbus and
// then holds images_ alone, so a client copies either the old image or the finished new one.
// Position in an image is the register address, so the order and width of the writes are the
// protocol's register map.
constexpr int kTextBytes = 32;
constexpr int kDateBytes = 24;

// Writes registers one after another into an image.
class Image {
public:
    // Starts at the given byte and checks no bounds: the fields written must add up to no more
    // than the image's size.
    explicit Image(uint8_t* at) : p_(at) {}
    void Bytes(uint8_t high, uint8_t low) {
        *p_++ = high;
        *p_++ = low;
    }
    void Int(int32_t v) {
        // Unsigned, so the shifts of a negative value are well defined. 0x01020304 becomes
        // registers 0x0102 and 0x0304.
        uint32_t u = static_cast<uint32_t>(v);
        Bytes(static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16));
        Bytes(static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u));
    }
    void Float(float v) {
        int32_t u;
        // Copies the bit pattern, not the number: 1.0f is 0x3F800000 and goes out as 0x3F80,
        // 0x0000.
        memcpy(&u, &v, sizeof u);
        Int(u);
    }
    // At most size - 1 characters and a NUL, the rest of the field zero.
    void Text(const char* text, int size) {
        memset(p_, 0, static_cast<size_t>(size));
        size_t n = strnlen(text, static_cast<size_t>(size - 1));
        memcpy(p_, text, n);
        // Moves on by the whole field, however short the text, so the next field keeps its
        // register.
        p_ += size;
    }

private:
    uint8_t* p_;
};

// With no configuration loaded every setting is empty, which leaves its text field all zero.
String Setting(const char* section, const char* key) {
    return gData.acf ? gData.acf->getFieldValue(String(section), String(key)) : String();
}

// Reduces a non-zero alarm byte to 1, so its value cannot spill into the neighbouring bits when
// shifted.
uint8_t On(const SystemAlarms& a, int byte) { return a.byte[byte] ? 1 : 0; }

// Bits 0..count-1 from consecutive alarm bytes.
uint16_t Bits(const SystemAlarms& a, int first, int count) {
    uint16_t v = 0;
    for (int i = 0; i < count; ++i) v = static_cast<uint16_t>(v | On(a, first + i) << i);
    return v;
}

// Register n (from the block start) of the alarm image: low byte bits 0-7.
void OrRegister(uint8_t* image, int n, uint16_t bits) {
    image[2 * n] = static_cast<uint8_t>(image[2 * n] | bits >> 8);
    image[2 * n + 1] = static_cast<uint8_t>(image[2 * n + 1] | (bits & 0xFF));
}

// One byte per member, two members per register, the even member low.
void OrMember(uint8_t* image, int firstRegister, int member, uint16_t bits) {
    // Member 5 of a group starting at register 7 lands in register 9, high byte. An even member
    // must keep to 8 bits or it runs into its neighbour.
    OrRegister(image, firstRegister + member / 2, static_cast<uint16_t>(member % 2 ? bits << 8 : bits));
}
}  // namespace

// The result indexes kFormats in UpdateDate. The match is exact, and other text, empty included,
// gives 0, month first.
int Modbus::DateFormat(const char* text) {
    if (!strcmp(text, "ymd")) return 2;
    if (!strcmp(text, "dmy")) return 1;
    return 0;
}

void Modbus::UpdateHeader() {
    // Must come before the date: a re-read may change date_format and clears the whole identity
    // image, date included.
    CheckACF();
    UpdateDate();
}

void Modbus::CheckACF() {
    // ModbusStart raises this flag before it calls UpdateHeader, so a start asks for a fresh read
    // as well.
    if (!gFlags.TakeChange(kChgModbus)) return;
    printf("MODBUS: ACF changed and read\n");
    ReadACF();
}

void Modbus::ReadACF() {
    String phone = Setting("Communications", "ControllerPhoneNum");
    phone.del(';');
    const struct {
        int reg;
        String text;
    } texts[] = {
        {0, Setting("Hardware", "ControllerName")}, {16, Setting("Hardware", "ControllerLoc")},
        {44, Setting("Hardware", "SoftwareID")},     {60, Setting("Hardware", "ModelNumber")},
        {76, Setting("Hardware", "SerialNumber")},   {92, phone},
    };
    // The settings are all fetched before the locks are taken, so clients wait only for the
    // copying.
    date_format = DateFormat(Setting("Hardware", "DateFormat").c_str());
    CritLock l(csModbus);
    std::unique_lock<std::shared_mutex> still(images_);
    // Also wipes registers 32 to 43, the date, which UpdateDate then writes again.
    memset(identity_, 0, sizeof identity_);
    for (const auto& t : texts) Image(identity_ + 2 * t.reg).Text(t.text.c_str(), kTextBytes);
}

void Modbus::UpdateDate() {
    static const char* const kFormats[] = {"%m-%d-%y %I:%M:%S %p", "%d-%m-%y %I:%M:%S %p", "%y-%m-%d %I:%M:%S %p"};
    time_t now = plat::time();
    struct tm local;
    char text[kDateBytes] = "";
    int f = date_format.load();
    // The longest result is 20 characters and a NUL, within the 24 bytes. If the conversion fails
    // the text stays empty and the field becomes zero.
    if (localtime_r(&now, &local)) strftime(text, sizeof text, kFormats[f >= 0 && f <= 2 ? f : 0], &local);
    CritLock l(csModbus);
    std::unique_lock<std::shared_mutex> still(images_);
    Image(identity_ + 2 * 32).Text(text, kDateBytes);
}

void Modbus::UpdateAlarms() {
    CritLock l(csModbus);
    std::unique_lock<std::shared_mutex> still(images_);
    // Needed because the registers below are only ORed into: without it a cleared alarm would stay
    // set.
    memset(alarms_, 0, sizeof alarms_);
    ReadLiveSnapshot([this](const LiveSnapshot& s) {
        // Set before the image is filled, yet a client that already sees the new number still
        // waits on images_ until the rebuild ends.
        alarmsBuilt_ = LiveSnapshotGeneration();
        const SystemAlarms& a = s.sv.alarms;
        // Modem alarms take bits 1 to 4, the dead device bit 5 and the nine pump failures bits 7
        // to 15; bits 0 and 6 stay zero.
        uint16_t first = static_cast<uint16_t>(Bits(a, kAlarmModem, 4) << 1 | On(a, kAlarmDeadDevice) << 5 |
                                               Bits(a, kAlarmPumpFailure1, 9) << 7);
        OrRegister(alarms_, 0, first);
        for (int s4 = 0; s4 < 4; ++s4) OrMember(alarms_, 1, s4, Bits(a, SensorAlarmByte(kAlarmSensorBoard1, s4 + 1), 8));
        for (int m = 0; m < 8; ++m) {
            OrMember(alarms_, 3, m, Bits(a, InputAlarmByte(kAlarmLevelLow1, m + 1), 2));
            OrMember(alarms_, 7, m, Bits(a, InputAlarmByte(kAlarmGenericLow1, m + 1), 3));
            OrMember(alarms_, 12, m, Bits(a, InputAlarmByte(kAlarmAnalogFlowSignal1, m + 1), 4));
        }
        OrRegister(alarms_, 11, Bits(a, kAlarmOutputTime1, 8));
        // Nine alarms need bit 8, the lowest bit of the high byte, so these groups fill a register
        // of their own instead of sharing one.
        OrRegister(alarms_, 17, Bits(a, kAlarmLevelSwitchLow1, 9));
        OrRegister(alarms_, 19, Bits(a, kAlarmCounterHigh1, 9));
        OrRegister(alarms_, 21, Bits(a, kAlarmCounterLow1, 9));
        OrRegister(alarms_, 23, Bits(a, kAlarmCounterTotal1, 9));
        OrRegister(alarms_, 25, Bits(a, kAlarmGenericInput1, 9));
        // Nine members at two per register take registers 27 to 31, the last of the block's 32.
        for (int d = 0; d < 9; ++d) OrMember(alarms_, 27, d, Bits(a, InputAlarmByte(kAlarmDigitalFlowHigh1, d + 1), 3));
    });
}

void Modbus::UpdateStatusData() {
    CritLock l(csModbus);
    std::unique_lock<std::shared_mutex> still(images_);
    ReadLiveSnapshot([this](const LiveSnapshot& s) {
        statusBuilt_ = LiveSnapshotGeneration();
        const StatusData& sv = s.sv;
        // No clearing first: the writes run on from the start of the block, so adding or dropping
        // a field shifts every later register.
        Image w(status_);
        for (int32_t v : sv.sensorStatus) w.Int(v);
        for (int32_t v : sv.temperatureStatus) w.Int(v);
        for (int32_t v : sv.genericStatus) w.Int(v);
        for (int32_t v : sv.levelStatus) w.Int(v);
        for (int32_t v : sv.analogFlowStatus) w.Int(v);
        for (int32_t v : sv.digitalFlowStatus) w.Int(v);
        for (int r = 0; r < 8; ++r) {
            w.Int(sv.output[r].mode);
            // An output takes three registers: two for the mode, then the on state in the high
            // byte of the third.
            w.Bytes(sv.output[r].on, 0);
        }
        for (int32_t v : sv.out420Status) w.Int(v);
        // Here the even input goes in the high byte, the reverse of the alarm members.
        for (int i = 0; i < 8; i += 2) w.Bytes(sv.digitalInput[i], sv.digitalInput[i + 1]);
        w.Bytes(sv.digitalInput[8], sv.statusByte[0]);
    });
}

void Modbus::UpdateDynamicData() {
    CritLock l(csModbus);
    std::unique_lock<std::shared_mutex> still(images_);
    ReadLiveSnapshot([this](const LiveSnapshot& s) {
        liveBuilt_ = LiveSnapshotGeneration();
        const DynamicData& dd = s.dd;
        Image w(live_);
        for (const SensorData& x : dd.sensor)
            for (float v : {x.value, x.uncorrected, x.rawMean, x.temperature, x.temperatureUncorrected,
                            x.temperatureRawMean})
                w.Float(v);
        // Five arrays of eight channels at two registers a value: 80 registers, one array after
        // another.
        for (const float* block : {dd.in420Raw, dd.in420mA, dd.genericValue, dd.genericCurrent, dd.levelValue})
            for (int i = 0; i < 8; ++i) w.Float(block[i]);
        for (const PumpStrokeData& p : dd.pumpStroke) {
            w.Int(p.status);
            w.Float(p.rate);
            w.Float(p.total);
            // Closes a pump record of 22 registers: 2 each for status, rate and total, 16 for the
            // date text.
            w.Text(p.resetDate.c_str(), kTextBytes);
        }
        for (const Output420Data& o : dd.out420) {
            w.Float(o.source);
            w.Float(o.current);
        }
        w.Int(dd.averageHours);
        // Each entry takes six registers, so the 28 entries of the four calls below fill 168.
        auto averages = [&w](const AverageData* a, int n) {
            for (int i = 0; i < n; ++i) {
                w.Float(a[i].average);
                w.Float(a[i].minimum);
                w.Float(a[i].maximum);
            }
        };
        averages(dd.sensorAvg, 4);
        averages(dd.genericAvg, 8);
        averages(dd.levelAvg, 8);
        averages(dd.flowRateAvg, 8);
        for (const FlowData& f : dd.analogFlow) {
            w.Float(f.total);
            w.Float(f.rate);
        }
        for (const FlowData& f : dd.digitalFlow) {
            w.Float(f.total);
            w.Float(f.rate);
        }
        w.Float(dd.rsi);
        w.Float(dd.lsi);
    });
}
