/*
 * Samples the live values into two trend tables and turns one channel of a table into a block for
 * drawing. Table 0 is a ring in memory; table 1 is appended to three files used in rotation and is
 * loaded into memory only when Data asks for it. Init reads sizes, periods and channel ranges,
 * after which Update, called repeatedly, takes a sample whenever a table's period has passed. The
 * public entry points take lock_ and the methods ending in Locked expect it held. Clearing a
 * channel moves its lastValid stamp and leaves the samples in place.
 */
#include "alarms/graph_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "control/input_assign.h"
#include "control/live_word.h"
#include "core/acf_archive.h"
#include "core/delete_file.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/timer.h"
#include "platform/plat.h"

GraphLog graph_log;

namespace {

const char kSection[] = "Graph/Trend";
const char* const kPrefix[GraphLog::kTables] = {"GraphHr", "GraphMn"};
// With the default periods, 60 samples at 1 minute cover an hour and 4608 at 10 minutes cover 32
// days.
const int kDefaultSize[GraphLog::kTables] = {60, 4608};
const int kDefaultPeriod[GraphLog::kTables] = {1, 10};
constexpr long kFutureSlack = 7200;
// Files are measured in this size, while a written sample is a 4-byte time and two bytes per
// channel. Both have to agree when Sample changes.
constexpr int kSampleBytes = static_cast<int>(sizeof(GraphLog::Sample));

String Get(const char* section, const String& key) {
    IniSection* acf = gData.acf;
    return acf ? acf->getFieldValue(String(section), key) : String("");
}
String Get(const char* section, const char* tmpl, int pos, int n) {
    String key(tmpl);
    char* k = const_cast<char*>(key.c_str());
    // Puts one digit in the place of the X: ALXSrc with pos 2 and n 3 becomes AL3Src. n has to
    // stay below 10.
    if (pos >= 0 && pos < static_cast<int>(key.length)) k[pos] = static_cast<char>('0' + n);
    return Get(section, key);
}
float Number(const String& v) {
    double d = strtod(v.c_str(), nullptr);
    return std::isfinite(d) ? static_cast<float>(d) : 0.0f;
}
char First(const String& s) { return s.length ? s.c_str()[0] : '\0'; }

// Replaces the A at index 5, so channel 2 gives GraphCLastValid. There is one key per channel,
// shared by both tables.
String LastValidKey(int channel) {
    String key("GraphALastValid");
    const_cast<char*>(key.c_str())[5] = static_cast<char>('A' + channel);
    return key;
}

// Copies in the processor's own byte order, and works at odd addresses in the block.
void PutLe(unsigned char* p, const void* v, int n) { memcpy(p, v, static_cast<size_t>(n)); }

long FileLength(const char* path) {
    struct stat st;
    // A missing file gives -1, which compares as shorter than any limit.
    return stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A maximum for the conductivity kinds by units letter and range.
float CondMaximum(char type, int s) {
    // These two kinds share one rule. For 'p' the conversion factor scales the top of the range:
    // 0.7 gives 21000.
    if (type == 'C' || type == 'H') {
        const char* section = type == 'C' ? "CConds" : "HConds";
        char units = First(Get(section, type == 'C' ? "CXUnits" : "HXUnits", 1, s));
        if (units == 'c') return 300.0f;
        if (units == 'p') return Number(Get(section, type == 'C' ? "CXPPMConversion" : "HXPPMConversion", 1, s)) * 30000.0f;
        return 30000.0f;
    }
    int range = DecimalInt(Get("EConds", "EXRange", 1, s).c_str());
    // Used by the 'm' and 'p' units below: range 1000 in 'm' ends at 3000, and in 'p' at 3000
    // times the conversion factor.
    float byRange = range == 100 ? 300.0f : range == 1 || range == 1000 ? 3000.0f : 30000.0f;
    switch (First(Get("EConds", "EXUnits", 1, s))) {
    case 'c':
        return 300.0f;
    case 'm':
        return byRange;
    case 'p':
        return Number(Get("EConds", "EXPPMConversion", 1, s)) * byRange;
    default:
        return 30000.0f;
    }
}

}  // namespace

GraphLog::GraphLog() = default;
GraphLog::~GraphLog() { CleanUp(); }

bool GraphLog::Mapped(int channel) const {
    std::lock_guard<std::mutex> hold(lock_);
    return channel >= 0 && channel < kChannels && channels_[channel].value;
}
// Unlike Mapped, this and the getters after it do not check their indexes; the caller has to pass
// valid ones.
int GraphLog::Exponent(int channel) const {
    std::lock_guard<std::mutex> hold(lock_);
    return channels_[channel].exponent;
}
float GraphLog::Minimum(int channel) const {
    std::lock_guard<std::mutex> hold(lock_);
    return channels_[channel].minimum;
}
float GraphLog::Maximum(int channel) const {
    std::lock_guard<std::mutex> hold(lock_);
    return channels_[channel].maximum;
}
int32_t GraphLog::LastValid(int table, int channel) const {
    std::lock_guard<std::mutex> hold(lock_);
    return tables_[table].lastValid[channel];
}

void GraphLog::MinuteFileName(int digit, char* out) const {
    snprintf(out, 17, "%s", tables_[1].fileName);
    char* x = strchr(out, '0');
    if (x) *x = static_cast<char>('0' + digit);
}

// Assigning a fresh Table drops the samples pointer without freeing it, so CleanUp has to come
// first.
void GraphLog::Setup() {
    for (Table& t : tables_) t = Table();
    for (Channel& c : channels_) c = Channel();
    initialised_ = false;
    current_ = 0;
}

// Takes no lock, since ReInitLocked calls it with the lock already held.
void GraphLog::CleanUp() {
    for (Table& t : tables_) {
        delete[] t.samples;
        t.samples = nullptr;
        t.held = 0;
        t.next = 0;
    }
}

void GraphLog::Init() {
    std::lock_guard<std::mutex> hold(lock_);
    InitLocked();
}

// Tells whether a stored stamp lies more than two hours ahead of the clock, as after the clock was
// set back. Such a stamp would hide new samples until the time caught up. With writeBack it is
// replaced by the present time, otherwise by 0 and an empty key.
bool GraphLog::ReadLastValid(Table& t, bool writeBack) {
    const long now = static_cast<long>(plat::time());
    bool future = false;
    for (int c = 0; c < kChannels; ++c) {
        long v = DecimalInt(Get(kSection, LastValidKey(c)).c_str());
        if (v > now + kFutureSlack) {
            future = true;
            v = writeBack ? now : 0;
            if (gData.acf) gData.acf->acfset(kSection, LastValidKey(c).c_str(), writeBack ? String(static_cast<int>(now)).c_str() : "");
        }
        t.lastValid[c] = static_cast<int32_t>(v);
    }
    return future;
}

void GraphLog::InitLocked() {
    timeDelta_ = time_delta.load();
    bool reset = false;
    for (int i = 0; i < kTables; ++i) {
        Table& t = tables_[i];
        snprintf(t.fileName, sizeof t.fileName, "%s0.log", kPrefix[i]);
        long size = DecimalInt(Get(kSection, String(kPrefix[i]) + "Size").c_str());
        long period = DecimalInt(Get(kSection, String(kPrefix[i]) + "Period").c_str());
        t.size = static_cast<int32_t>(size < 1 ? kDefaultSize[i] : size);
        t.period = static_cast<int32_t>(period < 1 ? kDefaultPeriod[i] : period);
        // The flag is only ever raised: table 0 repairs the shared keys, so table 1 then finds
        // nothing wrong and must not undo the finding.
        if (ReadLastValid(t, true)) reset = true;
    }
    Table& hour = tables_[0];
    hour.fileName[0] = '\0';
    hour.maxFileLength = hour.size;
    if (reset)
        for (int c = 0; c < kChannels; ++c) ClearLocked(0, c);

    Table& minute = tables_[1];
    // Each file holds half the table. With 4608 samples that is 2304 per file, so after a rotation
    // empties one file the other two still hold the full 4608. The wide type keeps a large
    // configured size from overflowing.
    long long maxLength = static_cast<long long>(minute.size) * kSampleBytes / 2;
    minute.maxFileLength = static_cast<int32_t>(maxLength > INT32_MAX ? INT32_MAX : maxLength);
    char name[17];
    for (int d = 0; d < 3; ++d) {
        MinuteFileName(d, name);
        // A file above the limit, as after the configured size was lowered, leads to all three
        // being cleared.
        if (FileLength(name) > minute.maxFileLength) reset = true;
    }
    current_ = 0;
    if (reset) {
        ClearLogsLocked();
    } else {
        // The current file is the one whose first sample is the latest. A file just created by a
        // rotation has no sample yet and is passed over, so the full one before it is found and
        // the length test further down moves on again.
        long long best = LLONG_MIN;
        for (int d = 0; d < 3; ++d) {
            MinuteFileName(d, name);
            // A sample cut short by a power loss is dropped, or every later
            // sample of the file would be read out of step.
            long length = FileLength(name);
            if (length > 0 && length % kSampleBytes != 0) {
                if (truncate(name, length - length % kSampleBytes) != 0) reset = true;
            }
            FILE* f = fopen(name, "rbe");
            if (!f) continue;
            unsigned char first[4];
            if (fread(first, 1, 4, f) == 4) {
                int32_t when;
                memcpy(&when, first, 4);
                if (when > best) best = when, current_ = d;
            }
            fclose(f);
        }
        // A full current file (the rotation was cut off) goes on in the next.
        MinuteFileName(current_, name);
        if (FileLength(name) >= minute.maxFileLength) {
            current_ = (current_ + 1) % 3;
            MinuteFileName(current_, name);
            delete_file(name);
            if (FILE* f = fopen(name, "wbe")) fclose(f);
        }
    }
    hour.samples = new (std::nothrow) Sample[hour.size > 0 ? hour.size : 1];
    // With size 0 both Update and Data pass over the memory table, and the files go on working.
    if (!hour.samples) hour.size = 0;
    // Runs while initialised_ is still false. Otherwise the blank channels would all look changed,
    // and each lastValid stamp would move to now and hide the history in the files.
    ReadACFLocked();
    initialised_ = true;
}

// Channels 0-3 are sensors, 4-7 their temperatures, from 8 on the 4-20 mA inputs, then 16 and 17.
// A channel whose value pointer stays null is unmapped and is sampled as Invalid.
void GraphLog::MapChannels(Channel* out) const {
    for (int c = 0; c < kChannels; ++c) out[c] = Channel();
    for (int s = 1; s <= 4; ++s) {
        Channel& ch = out[s - 1];
        char type = First(Get("Sensors", "SXType", 1, s));
        ch.value = &DD.sensor[s - 1].value;
        if (type == 'P') {
            ch.minimum = -2.0f, ch.maximum = 16.0f;
        } else if (type == 'O') {
            ch.minimum = -1400.0f, ch.maximum = 1400.0f;
        } else if (type == 'C' || type == 'E' || type == 'H') {
            ch.maximum = CondMaximum(type, s);
        }
        // rangeCode and units scale nothing here; they let ReadACFLocked notice a change of setup
        // that leaves the limits equal.
        if (type == 'H') ch.rangeCode = 2.0f;
        if (type == 'C') ch.rangeCode = 3.0f;
        if (type == 'E') ch.rangeCode = static_cast<float>(DecimalInt(Get("EConds", "EXRange", 1, s).c_str()));
        const char* unitsSection = type == 'C' ? "CConds" : type == 'H' ? "HConds" : "EConds";
        const char* unitsKey = type == 'C' ? "CXUnits" : type == 'H' ? "HXUnits" : "EXUnits";
        ch.units = First(Get(unitsSection, unitsKey, 1, s));
    }
    // Any text but "C", an empty one included, selects the Fahrenheit limits; 392 F is the same
    // end point as 200 C.
    const bool fahrenheit = Get("Global Units", String("TempUnits")) != String("C");
    for (int s = 1; s <= 4; ++s) {
        Channel& ch = out[4 + s - 1];
        ch.value = &DD.sensor[s - 1].temperature;
        ch.minimum = fahrenheit ? 32.0f : 0.0f;
        ch.maximum = fahrenheit ? 392.0f : 200.0f;
    }
    In420mA_t uses[k420Inputs];
    IniSection empty;
    GetAllAnalogAssignment(uses, k420Inputs, gData.acf ? *gData.acf : empty);
    for (int i = 1; i <= k420Inputs; ++i) {
        Channel& ch = out[8 + i - 1];
        const int n = uses[i - 1].number;
        // An input with no usable device number keeps its null pointer.
        if (n < 1 || n > 8) continue;
        switch (uses[i - 1].type) {
        case k420Level:
            ch.value = &DD.levelValue[n - 1];
            ch.maximum = Number(Get("Levels", "ALXFlTnkVol", 2, n));
            break;
        case k420Generic:
            ch.value = &DD.genericValue[n - 1];
            ch.minimum = Number(Get("Generics", "GX4ma", 1, n));
            ch.maximum = Number(Get("Generics", "GX20ma", 1, n));
            break;
        case k420FlowMeter:
            // Flow values are stored by input, so the index is i and not n as for levels and
            // generics.
            ch.value = &DD.analogFlow[i - 1].rate;
            ch.minimum = Number(Get("FlowMeters", "AFMX4ma", 3, n));
            ch.maximum = Number(Get("FlowMeters", "AFMX20ma", 3, n));
            break;
        default:
            break;
        }
    }
    // RSI comes before LSI here, the reverse of the data log's columns.
    out[16].value = &DD.rsi;
    out[16].minimum = -4.0f, out[16].maximum = 4.0f;
    out[17].value = &DD.lsi;
    out[17].minimum = 2.0f, out[17].maximum = 12.0f;
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = out[c];
        if (!ch.value) continue;
        // End points may be configured falling, with the 4 mA value above the 20 mA one.
        if (ch.maximum < ch.minimum) {
            float t = ch.maximum;
            ch.maximum = ch.minimum, ch.minimum = t;
        }
        // A range of nothing (an unset tank, equal end points) has no
        // magnitude to take the decimals from.
        double span = ch.maximum > -ch.minimum ? ch.maximum : -ch.minimum;
        double lg = span > 0 ? std::log10(span) : 0.0;
        // Picks the decimals so that full scale fits 16 bits with about four digits. A span of 16
        // has log 1.2, giving exponent 2 and scale 100, so 7.25 is stored as 725; a span of 30000
        // gives exponent -1 and is stored as 3000.
        ch.exponent = std::isfinite(lg) && span > 0 ? 3 - static_cast<int>(std::trunc(lg)) : 0;
        if (ch.exponent > 9) ch.exponent = 9;
        if (ch.exponent < -9) ch.exponent = -9;
        ch.scale = static_cast<float>(std::pow(10.0, ch.exponent));
    }
}

void GraphLog::ReadACF() {
    std::lock_guard<std::mutex> hold(lock_);
    ReadACFLocked();
}

void GraphLog::ReadACFLocked() {
    Channel previous[kChannels];
    memcpy(static_cast<void*>(previous), channels_, sizeof channels_);
    MapChannels(channels_);
    if (initialised_) {
        for (int c = 0; c < kChannels; ++c) {
            const Channel &a = previous[c], &b = channels_[c];
            // Old samples carry the scale and source of the old setup and would be misread under
            // the new one, so the channel starts afresh in both tables.
            if (a.value != b.value || a.minimum != b.minimum || a.maximum != b.maximum || a.rangeCode != b.rangeCode ||
                a.units != b.units) {
                ClearLocked(0, c);
                ClearLocked(1, c);
            }
        }
    }
    // Both tables take their stamps back from the shared keys. The clearing above has to come
    // first, as its table 1 call writes the key that is read here.
    bool future = false;
    for (Table& t : tables_)
        if (ReadLastValid(t, false)) future = true;
    // This returns here through InitLocked; the emptied keys keep it from going round again.
    if (future) ReInitLocked();
}

void GraphLog::Clear(int table, int channel) {
    std::lock_guard<std::mutex> hold(lock_);
    ClearLocked(table, channel);
}

void GraphLog::ClearLocked(int table, int channel) {
    if (table < 0 || table >= kTables || channel < 0 || channel >= kChannels) return;
    const int32_t now = static_cast<int32_t>(plat::time());
    tables_[table].lastValid[channel] = now;
    // A clear of table 0 alone lives in memory and is replaced at the next ReadACF; table 1 puts
    // its stamp in the store.
    if (table != 1 || !gData.acf) return;
    gData.acf->acfset(kSection, LastValidKey(channel).c_str(), String(static_cast<int>(now)).c_str());
    Acf.waitnflush_acf(60, gData.acf);
}

void GraphLog::ClearLogs() {
    std::lock_guard<std::mutex> hold(lock_);
    ClearLogsLocked();
}

// Removes only the files. Samples already loaded and the lastValid stamps stay as they are.
void GraphLog::ClearLogsLocked() {
    char name[17];
    for (int d = 0; d < 3; ++d) {
        MinuteFileName(d, name);
        printf("Clearing log:%s\n", name);
        delete_file(name);
    }
}

void GraphLog::EmptyLastValidKeys() {
    if (!gData.acf) return;
    for (int c = 0; c < kChannels; ++c) gData.acf->acfset(kSection, LastValidKey(c).c_str(), "");
}

void GraphLog::ReInit() {
    std::lock_guard<std::mutex> hold(lock_);
    ReInitLocked();
}

void GraphLog::ReInitLocked() {
    printf("Graphing reinitialization.\n");
    // The order matters: samples are freed before Setup forgets them, and the keys are emptied
    // before InitLocked reads them again.
    CleanUp();
    Setup();
    EmptyLastValidKeys();
    // The file names are known again only after Init; name them now.
    snprintf(tables_[1].fileName, sizeof tables_[1].fileName, "%s0.log", kPrefix[1]);
    ClearLogsLocked();
    InitLocked();
}

int GraphLog::TimeChange() {
    int32_t now = time_delta.load();
    // Remembers the new value, so one change is reported once. The caller holds the lock.
    if (now == timeDelta_) return 0;
    timeDelta_ = now;
    return 1;
}

GraphLog::Sample GraphLog::TakeSample() const {
    Sample s;
    s.time = static_cast<int32_t>(plat::time());
    for (int c = 0; c < kChannels; ++c) {
        const Channel& ch = channels_[c];
        float v = ch.value ? LiveLoad(*ch.value) : kValueInvalid;
        // Unmapped channels, non-finite numbers and values at or below kValueInvalid all become
        // the Invalid marker.
        if (!ch.value || !std::isfinite(v) || v <= kValueInvalid) {
            s.value[c] = Invalid;
            continue;
        }
        // Cut toward zero, not rounded: 7.256 at scale 100 becomes 725. The limits keep the
        // conversion to 16 bits in range, and scaling never produces -32768.
        double scaled = std::trunc(static_cast<double>(v) * ch.scale);
        if (scaled > 32767) scaled = 32767;
        if (scaled < -32767) scaled = -32767;
        s.value[c] = static_cast<int16_t>(scaled);
    }
    return s;
}

void GraphLog::AppendMinuteSample(const Sample& s) {
    char name[17];
    MinuteFileName(current_, name);
    FILE* f = fopen(name, "abe");
    if (!f) return;  // this sample is lost
    unsigned char bytes[kSampleBytes];
    PutLe(bytes, &s.time, 4);
    PutLe(bytes + 4, s.value, 2 * kChannels);
    fwrite(bytes, 1, sizeof bytes, f);
    // After the append the position is the file's length, so no second look at the file is needed.
    long length = ftell(f);
    fclose(f);
    if (length < tables_[1].maxFileLength) return;
    // The next file in the circle is the oldest one. It is emptied at once, which gives up its
    // samples and makes room for the new ones.
    current_ = (current_ + 1) % 3;
    MinuteFileName(current_, name);
    delete_file(name);
    if (FILE* g = fopen(name, "wbe")) fclose(g);
}

void GraphLog::Update() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!initialised_) return;
    if (TimeChange()) {
        printf("Date change detected.\n");
        ReInitLocked();
    }
    // Done before sampling, so the new sample already uses the new ranges and scales.
    if (gFlags.TakeChange(kChgTrendLog)) ReadACFLocked();
    const long now = rtime();
    for (int i = 0; i < kTables; ++i) {
        Table& t = tables_[i];
        // A stamp of 0 means no sample yet, so the first pass takes one immediately. The spacing
        // is measured with rtime, while the sample itself is stamped with plat::time.
        if (t.lastStamp != 0 && now - t.lastStamp < static_cast<long>(t.period) * 60) continue;
        t.lastStamp = static_cast<int32_t>(now);
        Sample s = TakeSample();
        if (i == 0) {
            if (!t.samples || t.size < 1) continue;
            t.samples[t.next] = s;
            t.next = (t.next + 1) % t.size;
            // held stops at size; from then on each new sample overwrites the oldest.
            if (t.held < t.size) ++t.held;
        } else {
            AppendMinuteSample(s);
            // The loaded copy lacks the sample just written; dropping it makes the next Data call
            // read the files again.
            FlushTableLocked(1);
        }
    }
}

void GraphLog::FlushTable(int table) {
    std::lock_guard<std::mutex> hold(lock_);
    FlushTableLocked(table);
}

void GraphLog::LoadTable(int table) {
    std::lock_guard<std::mutex> hold(lock_);
    LoadTableLocked(table);
}

void GraphLog::FlushTableLocked(int table) {
    // Table 0 has no file behind it, so its samples must not be dropped here.
    if (table != 1) return;
    delete[] tables_[1].samples;
    tables_[1].samples = nullptr;
    tables_[1].held = 0;
}

void GraphLog::LoadTableLocked(int table) {
    if (table != 1 || tables_[1].samples) return;
    Table& t = tables_[1];
    // Room for three full files: 4608 gives 6912, three times 2304.
    long long capacity = static_cast<long long>(t.size) * 3 / 2;
    if (capacity < 1) return;
    t.samples = new (std::nothrow) Sample[static_cast<size_t>(capacity)];
    if (!t.samples) return;
    t.held = 0;
    char name[17];
    for (int k = 1; k <= 3; ++k) {
        // Starts with the file after the current one, which is the oldest, and ends with the
        // current: with current_ 1 the order is 2, 0, 1. The samples therefore lie in time order,
        // as Data expects.
        MinuteFileName((current_ + k) % 3, name);
        FILE* f = fopen(name, "rbe");
        if (!f) {
            printf("Unable to open graph log: %s(error:%d)\n", name, errno);
            continue;
        }
        printf("Reading graph log: %s\n", name);
        unsigned char bytes[kSampleBytes];
        while (t.held < capacity && fread(bytes, 1, sizeof bytes, f) == sizeof bytes) {
            Sample& s = t.samples[t.held++];
            memcpy(&s.time, bytes, 4);
            memcpy(s.value, bytes + 4, 2 * kChannels);
        }
        fclose(f);
    }
}

// Returns a new[] block that the caller has to free, or null for a bad index or a failed
// allocation. A 24-byte head is followed by 16-bit values, newest first, one per period, with
// Invalid where no sample falls. A table without samples gives the head alone, with count 0.
unsigned char* GraphLog::Data(int table, int channel, int& length) {
    length = 0;
    if (table < 0 || table >= kTables || channel < 0 || channel >= kChannels) return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    Table& t = tables_[table];
    if (table == 1) {
        LoadTableLocked(1);
        if (!t.samples) return nullptr;
    }
    const int size = t.size > 0 ? t.size : 0;
    unsigned char* block = new (std::nothrow) unsigned char[static_cast<size_t>(size) * 2 + 24];
    if (!block) return nullptr;
    memset(block, 0, 24);
    const Channel& ch = channels_[channel];
    const int n = t.held < size ? t.held : size;
    int16_t count = 0;
    if (n > 0 && t.samples) {
        // The newest sample: the one before the ring's write position, or
        // the last one read from the files.
        int idx = table == 0 ? (t.next + t.size - 1) % t.size : t.held - 1;
        const int oldestSteps = t.held;  // samples that can be walked back
        // Half a period and a whole one, in seconds: 300 and 600 for ten minutes.
        const long half = static_cast<long>(t.period) * 30, whole = half * 2;
        long slot = t.samples[idx].time + half;
        int16_t lo = t.samples[t.held - 1].value[channel], hi = lo;
        int walked = 0;
        PutLe(block, &t.samples[idx].time, 4);
        for (int steps = 0; count < n && steps < n && walked < oldestSteps; ++steps) {
            const Sample& s = t.samples[idx];
            bool advance = true;
            // slot is the upper edge of the next entry. With ten-minute samples at 10000, 9400 and
            // 8200, the first two fill entries and leave slot at 9100. The third lies below 8500,
            // so an Invalid entry is written and the sample waits; on the next turn the lower edge
            // is 7900 and it is used. A sample at or above slot is a second one for the same entry
            // and is skipped.
            if (s.time < slot) {
                slot -= whole;
                int16_t v = Invalid;
                if (s.time > slot) {
                    v = s.value[channel];
                    if (v != Invalid) {
                        if (lo == Invalid || v < lo) lo = v;
                        if (v > hi) hi = v;
                    }
                    // Centred again on the real sample time, so small delays between samples do
                    // not add up to a false gap.
                    slot = s.time - half;
                } else {
                    advance = false;  // an empty slot: the sample stays for the next
                }
                PutLe(block + 24 + 2 * count, &v, 2);
                ++count;
            }
            if (advance) {
                // Adding size - 1 steps back in the ring without going negative. For the file
                // table idx may reach -1, but walked then equals held and the loop ends before it
                // is used.
                idx = table == 0 ? (idx + t.size - 1) % t.size : idx - 1;
                ++walked;
            }
            // Stops where the next entry would lie before the last clearing; this is how cleared
            // samples disappear from view.
            if (slot < t.lastValid[channel]) break;
        }
        PutLe(block + 16, &lo, 2);
        PutLe(block + 18, &hi, 2);
    }
    block[4] = static_cast<unsigned char>(t.period);
    // The reader divides by ten to this power: 725 with exponent 2 is 7.25. It may be negative,
    // hence the signed byte.
    block[5] = static_cast<unsigned char>(static_cast<int8_t>(ch.exponent));
    PutLe(block + 8, &ch.minimum, 4);
    PutLe(block + 12, &ch.maximum, 4);
    PutLe(block + 20, &count, 2);
    length = count * 2 + 24;
    return block;
}
