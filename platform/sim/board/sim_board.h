// The simulated interface board: a stand-in for the co-processor firmware and
// its GPIO lines, living in this process. The controller reaches it through
// /dev/avr_i2c, /dev/gpioA, /dev/gpioDA, /dev/gpioC and /dev/gpioDC; tests use
// this API directly, other programs the control socket (tools/simctl).
//
// Numbering here is the board's own: counters and digital inputs 0-8 as the
// board counts them (see BoardInput), relays and LEDs 0-7, sensors 0-3.
#pragma once
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::sim {

class SimPlant;

enum class FaultKind {
    Mute,        // the packet is taken but never answered
    BadCrc,      // the reply's CRC is wrong
    BadLength,   // the reply's length byte is wrong (its CRC matches)
    SendFail,    // the write fails
    ShortWrite,  // the write takes only part of the packet
    Status,      // the reply carries this whole status byte
    NoAckPage,   // an LCD page is never kept (value = page)
};

struct BoardFault {
    FaultKind kind = FaultKind::Mute;
    int code = -1;   // only this command code; -1 every command
    int count = -1;  // commands it lasts for; -1 until cleared
    int after = 0;   // matching commands let through first
    int value = 0;   // Status: the status byte; NoAckPage: the page
};

struct MaskChange {
    uint64_t ms;  // platform monotonic clock
    uint8_t mask;
};

struct WireRecord {
    uint64_t ms;
    bool write;  // false: a read
    std::vector<uint8_t> bytes;
};

struct GpioWriteRecord {
    uint64_t ms;
    char reg;  // 'A' data, 'a' direction of port A; 'C', 'c' for port C
    uint8_t value;
};

// Hardware-detect words of the named board sets.
constexpr uint16_t kProfileBase = 0x0000;
constexpr uint16_t kProfileFull = 0x0E3F;

class SimBoard {
public:
    static constexpr int kFramSize = 2048;
    static constexpr int kProtectedFrom = 1980;  // to the end of the FRAM
    static constexpr int kKeyQueue = 32;
    static constexpr int kInputs = 9;
    static constexpr size_t kLogLimit = 100000;

    SimBoard();
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // A new board in the current stand-in folder: persistent state (FRAM, RTC
    // offset, held keys) from its files, board set and presence from the
    // environment (CTRL_BOARD_PROFILE, CTRL_BOARD=off, CTRL_LCD_BUS_TIME=1),
    // everything else fresh.
    void Restart();
    // board set name ("base", "full") or hex word
    static bool ParseProfile(const std::string& text, uint16_t& bits);

    // Board set, versions, presence.
    void SetProfile(uint16_t bits);
    uint16_t Profile();
    void SetVersions(uint8_t major, uint8_t minor, char letter, uint8_t board);
    void SetAbsent(bool absent);  // the co-processor does not answer at all
    bool Absent();

    // Faults.
    void AddFault(const BoardFault& fault);
    void ClearFaults();
    size_t FaultCount();

    // Outputs.
    uint8_t Relays();
    uint8_t Leds();
    std::vector<MaskChange> RelayLog();
    std::vector<MaskChange> LedLog();
    int Beeps();  // total sounded
    std::array<uint16_t, 4> AnalogOutputs();
    std::array<uint8_t, 2> SensorLatch2(int sensor);  // last (first, second)
    uint8_t SensorLatchBits(int sensor);               // the front end's latch now

    // Keypad.
    bool PressKeys(const std::string& codes);  // false when the queue is full
    void HoldKeys(const std::string& codes);   // keys held at power-up, kept in a file
    size_t PendingKeys();

    // LCD.
    std::array<uint8_t, 1024> LcdImage();  // the last complete frame shown
    uint8_t LcdPageMask();
    uint32_t LcdFrames();
    bool LcdPixel(int x, int y);  // true = white
    std::vector<uint8_t> LcdPng(int scale);
    std::string LcdText();  // '#' black, '.' white, one line per row
    // The panel's listing of the controls of the last frame it sent.
    void SetLcdControls(const std::string& text);
    std::string LcdControls();
    // When on, the LCD's commands take the time their bytes take on a
    // 400 kHz bus (about 24 ms a frame), as on the real board.
    void SetLcdBusTime(bool on) { lcd_bus_time_.store(on); }
    int ProgressBars();

    // Real-time clock: the platform clock plus the board's own offset.
    std::string RtcText();
    bool SetRtcText(const std::string& text);

    // FRAM.
    std::vector<uint8_t> Fram();
    bool PokeFram(int address, const std::vector<uint8_t>& bytes);
    bool FramProtected();

    // Inputs in board numbering; BoardInput maps the program's 0-8.
    static int BoardInput(int program_input);
    void SetDigitalInput(int board_input, bool closed);
    void AddPulses(int board_counter, unsigned pulses);
    // A meter on the input pulsing at this rate: its pulses are counted and
    // the board reports the rate it sees (with the plant's meter, if any).
    void SetCounterRate(int board_counter, uint16_t hundredths);
    uint16_t Counter(int board_counter);
    // A word set here stands for that sensor board until Restart, also when
    // a plant is attached.
    void SetSensorWord(int sensor, int channel, uint16_t word);
    // The water the sensor boards and meters read (sim_plant.h); null
    // detaches it. Restart attaches the tower when CTRL_PLANT=tower.
    void AttachPlant(std::shared_ptr<SimPlant> plant);
    std::shared_ptr<SimPlant> Plant();
    void SetAnalogInput(int input, uint16_t word);

    // What crossed the link.
    std::vector<WireRecord> Wire();
    void ClearWire();
    void SetWireLog(bool on);
    std::vector<GpioWriteRecord> GpioWrites();
    uint32_t CommandCount(int code);
    uint32_t Resets();  // reset-line pulses since Restart
    uint32_t Watchdogs();
    uint32_t HeartbeatToggles();

    // One control-protocol line and its reply ("OK ..." or "ERR ...").
    std::string Control(const std::string& line);

    // Device side.
    ssize_t I2cWrite(const uint8_t* data, size_t n, unsigned address);
    ssize_t I2cRead(uint8_t* data, size_t n, unsigned address);
    uint8_t GpioRead(char reg);
    void GpioWrite(char reg, uint8_t value);

private:
    struct Reply {
        uint8_t status = 0;
        std::vector<uint8_t> payload;
    };
    enum class SendAction { None, Fail, Short };

    void RebootLocked(uint8_t cause);
    void SetRelaysLocked(uint8_t mask);
    void SetLedsLocked(uint8_t mask);
    void LoadFilesLocked();
    void SaveFramLocked(int from, int n);
    void SaveRtcLocked();
    void SaveHeldLocked();
    void RecordLocked(bool write, const uint8_t* data, size_t n);
    bool TakeFaultLocked(FaultKind kind, int code, int* value);
    SendAction SendFaultLocked(int code);
    void ResetLineLocked();
    bool FittedLocked(uint16_t bit);
    void PlantSyncLocked();  // the plant and the meters brought up to now

    // The firmware's command table (sim_board_firmware.cpp).
    Reply HandleLocked(uint8_t code, const uint8_t* payload, int n, bool drop_page);
    Reply FramLocked(uint8_t code, const uint8_t* p, int n);
    Reply LcdPageLocked(int page, const uint8_t* p, int n, bool drop);
    Reply RtcLocked(uint8_t code, const uint8_t* p, int n);
    Reply InputLocked(uint8_t code, const uint8_t* p, int n);
    Reply AnalogLocked(uint8_t code, const uint8_t* p, int n);
    std::string RtcTextLocked();
    bool ParseRtcLocked(const std::string& text);

    std::mutex mutex_;
    std::string folder_;

    bool absent_ = false;
    bool in_reset_ = false;
    uint16_t profile_ = kProfileBase;
    uint8_t fw_major_ = 2, fw_minor_ = 5, fw_letter_ = 'a', board_version_ = 3;
    uint8_t reset_cause_ = 1;
    std::vector<BoardFault> faults_;

    uint8_t relays_ = 0, leds_ = 0;
    std::vector<MaskChange> relay_log_, led_log_;
    int beeps_ = 0;

    std::deque<char> keys_;
    std::string held_;

    std::array<uint8_t, 1024> lcd_pending_{}, lcd_image_{};
    uint8_t lcd_mask_ = 0;
    uint32_t lcd_frames_ = 0;
    std::string lcd_controls_;
    std::atomic<bool> lcd_bus_time_{false};
    int progress_bars_ = 0;

    int64_t rtc_offset_ = 0;
    std::array<uint8_t, kFramSize> fram_{};
    bool fram_protected_ = true;
    int fram_fd_ = -1;
    std::array<uint8_t, 512> eeprom_{};

    std::array<uint16_t, kInputs> counters_{};
    std::array<uint16_t, kInputs> rates_{};
    std::array<double, kInputs> rate_pulses_{};  // pulses of the meters not yet whole
    uint64_t rates_ms_ = 0;                       // when they were counted last
    std::array<uint64_t, kInputs> counter_since_{};
    std::array<uint8_t, kInputs> inputs_{}, filters_{}, monitors_{};
    uint16_t sensors_[4][2] = {};
    bool sensor_set_[4] = {};
    std::shared_ptr<SimPlant> plant_;
    std::array<uint16_t, 8> analog_in_{};
    std::array<bool, 8> analog_set_{};  // set from outside: stands over the plant
    std::array<uint16_t, 4> analog_out_{};
    uint8_t latch2_[4][2] = {};
    uint8_t latch_bits_[4] = {};  // each command sets its first mask and clears its second
    uint16_t debug_mask_[256] = {};

    uint32_t watchdogs_ = 0, resets_ = 0, heartbeats_ = 0;
    std::array<uint32_t, 256> command_counts_{};

    uint8_t a_data_ = 0xFF, a_dir_ = 0xFF, c_data_ = 0xFF, c_dir_ = 0xFF;
    bool reset_level_ = true;
    bool ready_ = false;  // a reply waits: data-ready is low
    std::vector<uint8_t> reply_;
    std::vector<uint8_t> retry_bytes_;
    SendAction retry_action_ = SendAction::None;

    bool wire_on_ = true;
    std::deque<WireRecord> wire_;
    std::vector<GpioWriteRecord> gpio_log_;
};

// The board the /dev files reach; built on first use.
SimBoard& board();

// CRC-16/MCRF4XX as the board firmware computes it.
uint16_t board_crc16(const uint8_t* data, size_t n);

// The control socket of the board in the current stand-in folder.
std::string board_control_socket();

}  // namespace plat::sim
