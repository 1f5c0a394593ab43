// A small cooling tower for the simulated board: the water's conductivity
// rises with evaporation and falls while the bleed relay is open, its
// temperature follows the day, pH and ORP drift and answer their feed
// relays, a feed pump doses a product into the basin, and the makeup and
// bleed meters give pulses. The sensor can sit on a sample line that sees
// the basin only while the bleed is open. A second conductivity channel can read the
// makeup water. The sensor channels
// read it as converter words made through the inverse of the sensors' own
// curves, so the controller reads back the plant's values.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace plat::sim {

// The converter word of a count (-16384..16383 as the 16-bit word; counts
// past the converter's rails are clamped to them).
uint16_t CountWord(long count);

// The self-test switch of a sensor front end's latch; its low four bits pick
// the temperature element's circuit.
constexpr uint8_t kLatchSelfTest = 0x10;

class SimPlant {
public:
    struct Channel {
        char kind = 0;  // 'C', 'E' (as 'C' with a 100-kilohm thermistor), 'H', 'P', 'O'; 0 not wired
        double cellConstant = 1.0;
        double tempComp = 0.02;  // fraction per C of the cell's raw reading
        double slope = 59.2;     // pH electrode
        double offset = 0.0;
    };
    struct Params {
        double volumeL = 10000.0;
        double evaporationLph = 10000.0;  // makeup replaces it
        double bleedLph = 10000.0;        // while the bleed relay is on
        double makeupUScm = 300.0;
        double startUScm = 1300.0;
        double mixSeconds = 60.0;         // the sample line's lag behind the basin
        double tempMeanC = 30.0;
        double tempSwingC = 3.0;          // daily swing
        double phRest = 8.5, phStart = 8.0, phHours = 6.0, acidPhPerHour = 2.0;
        double orpRest = 200.0, orpStart = 450.0, orpHours = 4.0, biocideMvPerHour = 600.0;
        int bleedRelay = 0;  // relays 0-7, -1 none
        int acidRelay = -1;
        int biocideRelay = -1;
        int makeupCounter = -1;  // board counters 0-8, -1 none
        int bleedCounter = -1;
        double litresPerPulse = 10.0;
        int makeupSensor = -1;            // sensor 0-3 reading the makeup water, -1 none
        int feedRelay = -1;               // the product feed pump's relay, -1 none
        double feedLph = 1.0;             // product the pump doses while on
        int makeupFlowInput = -1;         // 4-20 mA input 0-7 carrying the makeup flow, -1 none
        double makeupFlowFullLph = 40000.0;  // the flow at 20 mA
        // With a sample line the sensor sits in the blowdown pipe: it reads
        // the basin only while the bleed valve is open and drifts while the
        // water in the pipe stands.
        int sampleLine = 0;
        double sampleDriftUScmPerHour = -200.0;
        std::array<Channel, 4> channels{};
    };
    static Params TowerDefaults();

    explicit SimPlant(const Params& p = TowerDefaults());

    // Runs the model to now (platform monotonic ms) with the relays as they
    // have been since the last call.
    void Advance(uint64_t now_ms, uint8_t relays);
    // The two converter words of a sensor board; false when the channel is
    // not wired to the plant. latch is the front end's latch.
    bool SensorWords(int sensor, uint8_t latch, uint16_t& sensorWord, uint16_t& tempWord);
    // Whole meter pulses gathered for a board counter since the last take.
    unsigned TakePulses(int counter);
    // Pulses a second a board counter's meter gives now, with the relays of
    // the last Advance.
    double PulseRate(int counter);
    // The converter word of a 4-20 mA input the plant drives; false for the
    // others.
    bool AnalogWord(int input, uint16_t& word);

    // The water as the basin holds it and as the sample line shows it.
    double Conductivity();  // uS/cm at 25 C, at the sensor
    double BasinConductivity();
    double Temperature();
    double Ph();
    double Orp();
    double Product();  // mg/L of the fed product in the basin
    double Hours();
    Params GetParams();

    // One control line: "set NAME VALUE" or "get"; the reply starts OK/ERR.
    std::string Control(const std::string& line);

private:
    void StepLocked(double seconds, uint8_t relays);
    bool OnLocked(int relay, uint8_t relays) const;
    void FlowsLocked(uint8_t relays, double& makeupLps, double& bleedLps) const;
    double LitresPerPulseLocked() const;
    double TempAtLocked() const;

    std::mutex mutex_;
    Params p_;
    bool started_ = false;
    uint8_t relays_ = 0;
    uint64_t last_ms_ = 0;
    double t_ = 0.0;  // s since the plant started
    double basin_ = 0.0, sensed_ = 0.0, ph_ = 0.0, orp_ = 0.0, product_ = 0.0;
    double makeupPulses_ = 0.0, bleedPulses_ = 0.0;
    double makeupLitres_ = 0.0, bleedLitres_ = 0.0;  // water through the meters since the start
};

}  // namespace plat::sim
