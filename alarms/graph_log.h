// The trend log: the recent history of up to 18 live values for the web's
// trend graphs. The hour table is a ring in memory; the minute table lives
// in three rotating files and is read into memory only when asked for.
#pragma once
#include <cstdint>
#include <mutex>

class GraphLog {
public:
    static constexpr int16_t Invalid = -32768;
    static constexpr int kChannels = 18;
    static constexpr int kTables = 2;

    struct Sample {
        int32_t time;
        int16_t value[kChannels];
    };
    static_assert(sizeof(Sample) == 40, "trend sample layout");

    GraphLog();
    ~GraphLog();
    GraphLog(const GraphLog&) = delete;
    GraphLog& operator=(const GraphLog&) = delete;

    void Init();
    void Update();
    // One channel of one table for the graph pages: a block made with new[]
    // that the caller frees, and its length; null when there is none.
    unsigned char* Data(int table, int channel, int& length);
    void ReadACF();
    void Clear(int table, int channel);
    void ClearLogs();
    void ReInit();
    int TimeChange();
    // The minute table's copy in memory: read from its files, and dropped
    // (the hour table is always in memory; both do nothing for it).
    void LoadTable(int table);
    void FlushTable(int table);

    // What a channel is mapped to, for tests and the pages.
    bool Mapped(int channel) const;
    int Exponent(int channel) const;
    float Minimum(int channel) const;
    float Maximum(int channel) const;
    int CurrentFile() const { return current_; }
    int32_t LastValid(int table, int channel) const;

private:
    struct Table {
        int32_t period = 0;      // minutes
        int32_t size = 0;        // samples
        int32_t maxFileLength = 0;
        char fileName[17] = {};
        int32_t lastStamp = 0;   // run-time clock
        int32_t lastValid[kChannels] = {};
        Sample* samples = nullptr;
        int32_t held = 0;
        int32_t next = 0;
    };
    struct Channel {
        const float* value = nullptr;
        int32_t exponent = 0;
        float scale = 1.0f;
        float minimum = 0.0f;
        float maximum = 0.0f;
        float rangeCode = 0.0f;
        char units = 0;
    };

    void InitLocked();
    void ReadACFLocked();
    void ClearLocked(int table, int channel);
    void ClearLogsLocked();
    void ReInitLocked();
    void Setup();
    void CleanUp();
    void LoadTableLocked(int table);
    void FlushTableLocked(int table);
    void MapChannels(Channel* out) const;
    bool ReadLastValid(Table& t, bool writeBack);
    void EmptyLastValidKeys();
    Sample TakeSample() const;
    void AppendMinuteSample(const Sample& s);
    void MinuteFileName(int digit, char* out) const;

    // One lock over everything: the scan samples and rotates files while
    // web threads load and read the minute table.
    mutable std::mutex lock_;
    bool initialised_ = false;
    int32_t timeDelta_ = 0;
    Table tables_[kTables];
    Channel channels_[kChannels];
    int current_ = 0;  // minute file being written
};

extern GraphLog graph_log;
