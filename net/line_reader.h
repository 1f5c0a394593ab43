// Whole CR LF (or LF) lines from a connection of a line protocol, with a
// bound on the length of a line and on the wait for it.
#pragma once
#include <cstddef>
#include <string>

class LineReader {
public:
    enum Result { kLine, kClosed, kTimeout, kTooLong, kShortChunk };

    LineReader(int fd, size_t max_line) : fd_(fd), max_(max_line) {}

    // The next line without its line end. kTooLong: a line passed the bound
    // and was dropped up to its line end. kShortChunk (only when asked for):
    // a chunk of at most that many bytes came with no line before it and no
    // line end in it, as a peer's bare command word without its line end.
    Result Next(std::string& line, int wait_ms, size_t short_chunk = 0);
    // Whether bytes of an unfinished line are waiting.
    bool Pending() const { return !pending_.empty(); }

private:
    bool TakeLine(std::string& line);

    int fd_;
    size_t max_;
    std::string pending_;
    bool dropping_ = false;  // inside an overlong line, up to its end
};

// Sends the whole text within wait_ms for each part; false when the peer
// failed or stayed unwritable.
bool SendAll(int fd, const std::string& text, int wait_ms);
