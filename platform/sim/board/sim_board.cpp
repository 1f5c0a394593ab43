// The simulated board's state: power, persistent files and the API tests and
// the control socket use. The firmware's commands are in sim_board_firmware.cpp.
#include "platform/sim/board/sim_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "platform/sim/board/png_writer.h"
#include "platform/sim/board/sim_board_control.h"
#include "platform/sim/board/sim_plant.h"
#include "platform/sim/sim_env.h"

namespace plat::sim {

namespace {
std::string board_file(const char* name) {
    std::string dir = sim_path("board");
    make_dirs(dir);
    return dir + "/" + name;
}

// Reads at most the first 256 bytes, which covers the one-line files kept here. A file that cannot
// be opened gives an empty string, and LoadFilesLocked takes that as nothing stored: offset 0 and
// no held keys.
std::string read_small_file(const std::string& path) {
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[256];
        size_t n = fread(buf, 1, sizeof buf, f);
        out.assign(buf, n);
        fclose(f);
    }
    return out;
}

// The text goes to a .tmp file first and the rename then replaces the target in one step, so a
// reader does not open the target halfway through a write.
void write_small_file(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    if (FILE* f = fopen(tmp.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        rename(tmp.c_str(), path.c_str());
    }
}

// A full log loses its oldest tenth at once: with a limit of 100000 it drops 10000 entries and
// grows again from 90000. Erasing at the front of a vector moves every entry that stays, so doing
// it for each new entry would be slow.
template <class T>
void append_capped(std::vector<T>& log, const T& entry, size_t limit) {
    if (log.size() >= limit) log.erase(log.begin(), log.begin() + static_cast<long>(limit / 10));
    log.push_back(entry);
}
}  // namespace

SimBoard& board() {
    // The language runs this initialiser once, and other threads that arrive meanwhile wait for
    // it. The server is handed the new board directly because a call to board() from in here, on
    // the same thread, would enter the unfinished initialiser again.
    static SimBoard* b = [] {
        SimBoard* made = new SimBoard();  // never destroyed: threads may still use it at exit
        // The constructor has already run Restart, so control_server_rebind is called once before
        // the server is started.
        control_server_start(*made);
        return made;
    }();
    return *b;
}

SimBoard::SimBoard() { Restart(); }

SimBoard::~SimBoard() {
    if (fram_fd_ >= 0) ::close(fram_fd_);
}

// An empty text means base; anything but the two names must be a hex word of at most 16 bits, with
// or without 0x, so "E3F" gives the same bits as "full". On failure bits keeps its old value, and
// Restart relies on that to fall back to base.
bool SimBoard::ParseProfile(const std::string& text, uint16_t& bits) {
    if (text.empty() || text == "base") {
        bits = kProfileBase;
        return true;
    }
    if (text == "full") {
        bits = kProfileFull;
        return true;
    }
    char* end = nullptr;
    unsigned long v = strtoul(text.c_str(), &end, 16);
    if (!end || *end != '\0' || v > 0xFFFF) return false;
    bits = static_cast<uint16_t>(v);
    return true;
}

// Everything up to the reboot happens under one lock, so other threads see either the old board or
// the new one. The files are loaded before RebootLocked, which clears only what a co-processor
// restart loses and leaves the FRAM, clock offset and held keys alone.
void SimBoard::Restart() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder_ = dir();
        const char* p = getenv("CTRL_BOARD_PROFILE");
        uint16_t bits = kProfileBase;
        if (p && !ParseProfile(p, bits)) fprintf(stderr, "simboard: unknown CTRL_BOARD_PROFILE '%s', using base\n", p);
        profile_ = bits;
        const char* present = getenv("CTRL_BOARD");
        absent_ = present && strcmp(present, "off") == 0;
        fw_major_ = 2;
        fw_minor_ = 5;
        fw_letter_ = 'a';
        board_version_ = 3;
        faults_.clear();
        relay_log_.clear();
        led_log_.clear();
        beeps_ = 0;
        lcd_image_.fill(0);
        lcd_frames_ = 0;
        lcd_controls_.clear();
        progress_bars_ = 0;
        watchdogs_ = resets_ = heartbeats_ = 0;
        command_counts_.fill(0);
        wire_.clear();
        gpio_log_.clear();
        // All lines start as inputs, so the reset line floats high. reset_level_ has to agree with
        // that, or the first write to port A would look like an edge on the reset line.
        a_data_ = a_dir_ = c_data_ = c_dir_ = 0xFF;
        reset_level_ = true;
        in_reset_ = false;
        for (auto& s : sensors_) s[0] = s[1] = 0;
        for (bool& m : sensor_set_) m = false;
        const char* plant = getenv("CTRL_PLANT");
        plant_ = plant && strcmp(plant, "tower") == 0 ? std::make_shared<SimPlant>() : nullptr;
        const char* bus = getenv("CTRL_LCD_BUS_TIME");
        lcd_bus_time_.store(bus && strcmp(bus, "1") == 0);
        analog_in_.fill(0);
        analog_set_.fill(false);
        analog_out_.fill(0);
        // Zeroed before RebootLocked, whose relay change brings the meters up to date and would
        // otherwise count pulses at the old board's rates.
        rates_.fill(0);
        inputs_.fill(0);
        LoadFilesLocked();
        RebootLocked(1);
    }
    // Called with the lock released: mutex_ is not recursive, so a call back into the board from
    // here would block if the lock were still held.
    control_server_rebind();
}

void SimBoard::LoadFilesLocked() {
    // Restart can run many times on one board, and the folder may have changed, so the old
    // descriptor is closed before the file is opened again.
    if (fram_fd_ >= 0) ::close(fram_fd_);
    fram_.fill(0xFF);  // a never-written FRAM
    // If the open fails, fram_fd_ stays negative and SaveFramLocked does nothing: the board then
    // runs on the copy in memory.
    fram_fd_ = ::open(board_file("fram.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fram_fd_ >= 0) {
        ssize_t got = ::pread(fram_fd_, fram_.data(), fram_.size(), 0);
        // A short file is padded with 0xFF and written back at full length. A new file reads 0
        // bytes and becomes 2048 bytes of 0xFF; one of 500 bytes keeps them and gains 1548.
        if (got < static_cast<ssize_t>(fram_.size())) {
            if (got > 0) memset(fram_.data() + got, 0xFF, fram_.size() - static_cast<size_t>(got));
            SaveFramLocked(0, kFramSize);
        }
    }
    std::string rtc = read_small_file(board_file("rtc_offset"));
    rtc_offset_ = rtc.empty() ? 0 : strtoll(rtc.c_str(), nullptr, 10);
    // SaveHeldLocked ends the file with a newline, which must be stripped or it would count as one
    // more held key.
    held_ = read_small_file(board_file("held_keys"));
    while (!held_.empty() && (held_.back() == '\n' || held_.back() == '\r')) held_.pop_back();
}

// File offsets equal FRAM addresses. The caller changes fram_ first and passes a range inside it,
// as nothing is checked here but an empty length. A failed write is only reported on stderr, and
// the memory copy stays in use.
void SimBoard::SaveFramLocked(int from, int n) {
    if (fram_fd_ < 0 || n <= 0) return;
    if (::pwrite(fram_fd_, fram_.data() + from, static_cast<size_t>(n), from) != n)
        fprintf(stderr, "simboard: FRAM file write failed: %s\n", strerror(errno));
}

void SimBoard::SaveRtcLocked() { write_small_file(board_file("rtc_offset"), std::to_string(rtc_offset_) + "\n"); }

void SimBoard::SaveHeldLocked() { write_small_file(board_file("held_keys"), held_ + "\n"); }

// Runs with cause 1 from Restart and cause 2 when the reset line is released. Faults, inputs,
// meter rates, logs and the persistent state are not touched, since they belong to the world
// outside the co-processor or outlive its power. The relays go first: their change can still add
// pulses to the counters, which are cleared further down.
void SimBoard::RebootLocked(uint8_t cause) {
    // What the co-processor loses when it restarts.
    SetRelaysLocked(0);
    SetLedsLocked(0);
    keys_.clear();
    lcd_image_.fill(0);  // the display goes blank with the controller
    lcd_pending_.fill(0);
    lcd_mask_ = 0;
    counters_.fill(0);
    counter_since_.fill(plat::monotonic_ms());
    // The part pulses and the time of the last count are reset together, so time from before the
    // restart adds nothing to the cleared counters.
    rate_pulses_.fill(0.0);
    rates_ms_ = plat::monotonic_ms();
    filters_.fill(0);
    monitors_.fill(0);
    memset(latch2_, 0, sizeof latch2_);
    memset(latch_bits_, 0, sizeof latch_bits_);
    memset(debug_mask_, 0, sizeof debug_mask_);
    eeprom_.fill(0xFF);
    fram_protected_ = true;
    // A reply that was waiting is lost with the restart, so data-ready goes high again and the
    // stored bytes are dropped.
    ready_ = false;
    reply_.clear();
    retry_bytes_.clear();
    retry_action_ = SendAction::None;
    reset_cause_ = cause;
}

void SimBoard::SetRelaysLocked(uint8_t mask) {
    // A repeated mask is not a change and is not logged. The empty log is the exception: after
    // Restart the reboot records the starting mask even if it is the same, so the log has a first
    // entry to measure from.
    if (mask == relays_ && !relay_log_.empty()) return;
    PlantSyncLocked();  // the plant ran with the old relays until now
    relays_ = mask;
    append_capped(relay_log_, MaskChange{plat::monotonic_ms(), mask}, kLogLimit);
}

void SimBoard::SetLedsLocked(uint8_t mask) {
    if (mask == leds_ && !led_log_.empty()) return;
    leds_ = mask;
    append_capped(led_log_, MaskChange{plat::monotonic_ms(), mask}, kLogLimit);
}

bool SimBoard::FittedLocked(uint16_t bit) { return (profile_ & bit) != 0; }

void SimBoard::SetProfile(uint16_t bits) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_ = bits;
}
uint16_t SimBoard::Profile() {
    std::lock_guard<std::mutex> lock(mutex_);
    return profile_;
}
void SimBoard::SetVersions(uint8_t major, uint8_t minor, char letter, uint8_t board_version) {
    std::lock_guard<std::mutex> lock(mutex_);
    fw_major_ = major;
    fw_minor_ = minor;
    fw_letter_ = static_cast<uint8_t>(letter);
    board_version_ = board_version;
}
void SimBoard::SetAbsent(bool absent) {
    std::lock_guard<std::mutex> lock(mutex_);
    absent_ = absent;
    // Drops a waiting reply's signal in both directions, so data-ready does not announce an old
    // reply when the board comes back.
    ready_ = false;
}
bool SimBoard::Absent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return absent_;
}

void SimBoard::AddFault(const BoardFault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    BoardFault f = fault;
    // The fault is tied to the command of its page, whatever code the caller gave: page 3 becomes
    // code 47. Only the low three bits of the value count, which keeps the code within 44 to 51.
    if (f.kind == FaultKind::NoAckPage) f.code = 44 + (f.value & 7);
    faults_.push_back(f);
}
void SimBoard::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    retry_bytes_.clear();
}
size_t SimBoard::FaultCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_.size();
}

uint8_t SimBoard::Relays() {
    std::lock_guard<std::mutex> lock(mutex_);
    return relays_;
}
uint8_t SimBoard::Leds() {
    std::lock_guard<std::mutex> lock(mutex_);
    return leds_;
}
// The logs are returned as copies, so a caller can walk through them without the lock while other
// threads go on changing relays.
std::vector<MaskChange> SimBoard::RelayLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    return relay_log_;
}
std::vector<MaskChange> SimBoard::LedLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    return led_log_;
}
int SimBoard::Beeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return beeps_;
}
std::array<uint16_t, 4> SimBoard::AnalogOutputs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return analog_out_;
}
std::array<uint8_t, 2> SimBoard::SensorLatch2(int sensor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sensor < 0 || sensor > 3) return {0, 0};
    return {latch2_[sensor][0], latch2_[sensor][1]};
}
uint8_t SimBoard::SensorLatchBits(int sensor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sensor < 0 || sensor > 3) return 0;
    return latch_bits_[sensor];
}

bool SimBoard::PressKeys(const std::string& codes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // All or nothing: with 30 codes queued, two more fit in the 32 places, while a string of three
    // is refused whole and leaves the queue as it was.
    if (keys_.size() + codes.size() > static_cast<size_t>(kKeyQueue)) return false;
    for (char c : codes) keys_.push_back(c);
    return true;
}
void SimBoard::HoldKeys(const std::string& codes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first 16 codes are kept; an empty string releases the keys. The queue of pressed
    // keys is not affected.
    held_ = codes.substr(0, 16);
    SaveHeldLocked();
}
size_t SimBoard::PendingKeys() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.size();
}

std::array<uint8_t, 1024> SimBoard::LcdImage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lcd_image_;
}
uint8_t SimBoard::LcdPageMask() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lcd_mask_;
}
uint32_t SimBoard::LcdFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lcd_frames_;
}
int SimBoard::ProgressBars() {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_bars_;
}
bool SimBoard::LcdPixel(int x, int y) {
    if (x < 0 || x > 127 || y < 0 || y > 63) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return lcd_frame_pixel(lcd_image_.data(), x, y);
}
std::vector<uint8_t> SimBoard::LcdPng(int scale) {
    // LcdImage takes and releases the lock itself, so the picture is encoded from a copy while the
    // board runs on. Taking mutex_ here as well would deadlock.
    std::array<uint8_t, 1024> image = LcdImage();
    return lcd_frame_png(image.data(), scale);
}
void SimBoard::SetLcdControls(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    lcd_controls_ = text;
}
std::string SimBoard::LcdControls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lcd_controls_;
}
std::string SimBoard::LcdText() {
    std::array<uint8_t, 1024> image = LcdImage();
    std::string out;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) out += lcd_frame_pixel(image.data(), x, y) ? '.' : '#';
        out += '\n';
    }
    return out;
}

std::string SimBoard::RtcText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return RtcTextLocked();
}
bool SimBoard::SetRtcText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ParseRtcLocked(text);
}

std::vector<uint8_t> SimBoard::Fram() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<uint8_t>(fram_.begin(), fram_.end());
}
bool SimBoard::PokeFram(int address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The end of the range may touch the end of the FRAM but not pass it: 8 bytes at 2040 fit, 9
    // do not. The protection flag is not consulted, so this writes to the protected part as well.
    if (address < 0 || address + static_cast<long>(bytes.size()) > kFramSize) return false;
    if (bytes.empty()) return true;
    memcpy(fram_.data() + address, bytes.data(), bytes.size());
    SaveFramLocked(address, static_cast<int>(bytes.size()));
    return true;
}
bool SimBoard::FramProtected() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fram_protected_;
}

// The program's inputs 0-2 are the board's 6-8, and its 3-8 are the board's 0-5. Other numbers
// give -1, which the input setters ignore.
int SimBoard::BoardInput(int program_input) {
    if (program_input >= 0 && program_input <= 2) return program_input + 6;
    if (program_input >= 3 && program_input <= 8) return program_input - 3;
    return -1;
}
void SimBoard::SetDigitalInput(int board_input, bool closed) {
    if (board_input < 0 || board_input >= kInputs) return;
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_[static_cast<size_t>(board_input)] = closed ? 1 : 0;
}
void SimBoard::AddPulses(int board_counter, unsigned pulses) {
    if (board_counter < 0 || board_counter >= kInputs) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // For example, 10 pulses on a count of 65530 leave 4.
    auto& c = counters_[static_cast<size_t>(board_counter)];
    c = static_cast<uint16_t>(c + pulses);  // the board's counter wraps at 16 bits
}
void SimBoard::SetCounterRate(int board_counter, uint16_t hundredths) {
    if (board_counter < 0 || board_counter >= kInputs) return;
    std::lock_guard<std::mutex> lock(mutex_);
    PlantSyncLocked();  // pulses so far came at the old rate
    rates_[static_cast<size_t>(board_counter)] = hundredths;
}
// Returns the count as of the last PlantSyncLocked; reading it here does not bring the meters up
// to now.
uint16_t SimBoard::Counter(int board_counter) {
    if (board_counter < 0 || board_counter >= kInputs) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_[static_cast<size_t>(board_counter)];
}
void SimBoard::SetSensorWord(int sensor, int channel, uint16_t word) {
    if (sensor < 0 || sensor > 3 || channel < 0 || channel > 1) return;
    std::lock_guard<std::mutex> lock(mutex_);
    sensors_[sensor][channel] = word;
    // The flag covers the whole sensor, not one channel: once either word is set, PlantSyncLocked
    // updates neither of them until Restart.
    sensor_set_[sensor] = true;
}
void SimBoard::AttachPlant(std::shared_ptr<SimPlant> plant) {
    std::lock_guard<std::mutex> lock(mutex_);
    plant_ = std::move(plant);
}
// The caller shares ownership, so the plant stays alive for it even if another thread detaches it
// meanwhile.
std::shared_ptr<SimPlant> SimBoard::Plant() {
    std::lock_guard<std::mutex> lock(mutex_);
    return plant_;
}
// Must run before the relays or a meter rate change, because it applies the current values to all
// the time since the last call. Meter pulses and plant pulses add up in the same counters.
void SimBoard::PlantSyncLocked() {
    uint64_t now = plat::monotonic_ms();
    // The times are unsigned, so the comparison keeps a clock that has not advanced from turning
    // into a huge interval.
    double seconds = now > rates_ms_ ? static_cast<double>(now - rates_ms_) / 1000.0 : 0.0;
    rates_ms_ = now;
    for (size_t c = 0; c < kInputs; ++c) {
        double& acc = rate_pulses_[c];
        // Rates are in hundredths of a pulse per second: 250 over half a second gives 1.25 pulses,
        // of which 1 is counted and 0.25 stays in rate_pulses_ for the next call. Without the
        // carry, frequent calls would lose slow meters altogether.
        acc += rates_[c] / 100.0 * seconds;
        unsigned whole = static_cast<unsigned>(acc);
        acc -= whole;
        counters_[c] = static_cast<uint16_t>(counters_[c] + whole);
    }
    if (!plant_) return;
    plant_->Advance(now, relays_);
    for (int c = 0; c < kInputs; ++c) {
        auto& n = counters_[static_cast<size_t>(c)];
        n = static_cast<uint16_t>(n + plant_->TakePulses(c));
    }
    for (int s = 0; s < 4; ++s) {
        uint16_t w0, w1;
        // A sensor set from outside is skipped before the plant is asked. The two words have no
        // value until SensorWords returns true, so they are used only then.
        if (!sensor_set_[s] && plant_->SensorWords(s, latch_bits_[s], w0, w1)) {
            sensors_[s][0] = w0;
            sensors_[s][1] = w1;
        }
    }
}
void SimBoard::SetAnalogInput(int input, uint16_t word) {
    if (input < 0 || input > 7) return;
    std::lock_guard<std::mutex> lock(mutex_);
    analog_in_[static_cast<size_t>(input)] = word;
    analog_set_[static_cast<size_t>(input)] = true;
}

std::vector<WireRecord> SimBoard::Wire() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<WireRecord>(wire_.begin(), wire_.end());
}
void SimBoard::ClearWire() {
    std::lock_guard<std::mutex> lock(mutex_);
    wire_.clear();
    gpio_log_.clear();
}
void SimBoard::SetWireLog(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    wire_on_ = on;
}
std::vector<GpioWriteRecord> SimBoard::GpioWrites() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gpio_log_;
}
uint32_t SimBoard::CommandCount(int code) {
    if (code < 0 || code > 255) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return command_counts_[static_cast<size_t>(code)];
}
uint32_t SimBoard::Resets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}
uint32_t SimBoard::Watchdogs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return watchdogs_;
}
uint32_t SimBoard::HeartbeatToggles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heartbeats_;
}

void SimBoard::RecordLocked(bool write, const uint8_t* data, size_t n) {
    if (!wire_on_) return;
    // Keeps the latest 8192 transactions by dropping the oldest; the control command "wire"
    // accepts the same number as its upper limit.
    if (wire_.size() >= 8192) wire_.pop_front();
    wire_.push_back(WireRecord{plat::monotonic_ms(), write, std::vector<uint8_t>(data, data + n)});
}

// GPIO: a direction bit 1 makes the line an input. The co-processor drives
// data-ready (A7); the reset line (A5) and the rest float high.
uint8_t SimBoard::GpioRead(char reg) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (reg) {
        case 'A': {
            // A waiting reply pulls bit 7 low, unless the board is absent or held in reset.
            uint8_t inputs = static_cast<uint8_t>(ready_ && !absent_ && !in_reset_ ? 0x7F : 0xFF);
            // Output lines read back their written value, input lines the level on the pin. With
            // direction 0xDF, data 0xFF and a reply waiting, this is 0x20 | 0x5F = 0x7F; with no
            // reply it is 0xFF.
            return static_cast<uint8_t>((a_data_ & ~a_dir_) | (inputs & a_dir_));
        }
        case 'a':
            return a_dir_;
        case 'C':
            return static_cast<uint8_t>((c_data_ & ~c_dir_) | (0xFF & c_dir_));
        case 'c':
            return c_dir_;
        default:
            return 0xFF;
    }
}

void SimBoard::GpioWrite(char reg, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    append_capped(gpio_log_, GpioWriteRecord{plat::monotonic_ms(), reg, value}, kLogLimit);
    switch (reg) {
        case 'A':
            a_data_ = value;
            // Both the data and the direction register decide the level of the reset line, so it
            // is worked out again after a write to either.
            ResetLineLocked();
            break;
        case 'a':
            a_dir_ = value;
            ResetLineLocked();
            break;
        case 'C':
            // Counts changes of bit 3, not writes: 0xFF to 0xF7 adds one, writing 0xF7 again adds
            // none.
            if ((value ^ c_data_) & 0x08) ++heartbeats_;
            c_data_ = value;
            break;
        case 'c':
            c_dir_ = value;
            break;
        default:
            break;
    }
}

void SimBoard::ResetLineLocked() {
    // As an input the line floats high whatever the data bit says; as an output it follows data
    // bit 5.
    bool level = (a_dir_ & 0x20) ? true : (a_data_ & 0x20) != 0;
    // Only edges act. Writes that change other lines of port A must not restart the board.
    if (level == reset_level_) return;
    reset_level_ = level;
    if (!level) {
        in_reset_ = true;  // held in reset: silent
        ready_ = false;
        return;
    }
    in_reset_ = false;
    // Counted on release, so one low pulse is one reset, and the restart happens as the line goes
    // high.
    ++resets_;
    RebootLocked(2);
}

}  // namespace plat::sim
