// A Modbus server of its own per test, with a configuration store and the
// live records the test fills (and puts back afterwards).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/live_snapshot.h"
#include "core/live_data.h"
#include "net/modbus.h"
#include "tests/net/modbus_client.h"
#include "tests/net/net_fixture.h"

namespace mbtest {

class ModbusFixture : public nettest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        savedDD_ = DD;
        savedSV_ = SV;
        Store(nettest::UnitIni("I"));
        server_.listen_port = 0;
        server_.accept_wait_ms = 100;
    }
    void TearDown() override {
        server_.ModbusStop();
        for (int fd : clients_) close(fd);
        for (int i = 0; i < 3000 && server_.threads > 0; ++i) usleep(10000);
        EXPECT_EQ(server_.threads.load(), 0) << "server threads still running";
        DD = savedDD_;
        SV = savedSV_;
        PublishLiveSnapshot();
        StoreTest::TearDown();
    }

    // Starts the listener; its port.
    int Start() {
        server_.ModbusStart();
        for (int i = 0; i < 3000 && server_.bound_port == 0; ++i) usleep(1000);
        return server_.bound_port;
    }
    int Client(int host = 1) {
        int fd = nettest::ConnectLoopback(server_.bound_port, host);
        if (fd >= 0) clients_.push_back(fd);
        return fd;
    }
    // The reply to one request handed straight to the decoder.
    Bytes Process(const Bytes& request, bool local = true) {
        uint8_t frame[Modbus::kFrameSize] = {};
        memcpy(frame, request.data(), request.size());
        int n = server_.ProcessMessage(frame, static_cast<int>(request.size()), local);
        return Bytes(frame, frame + n);
    }
    // Registers first..first+count-1, read 125 at a time.
    std::vector<uint16_t> Read(int first, int count) {
        std::vector<uint16_t> out;
        for (int at = first; at < first + count; at += 125) {
            int n = first + count - at < 125 ? first + count - at : 125;
            Bytes r = Process(Request(1, 1, 3, at, n));
            EXPECT_EQ(r.size(), static_cast<size_t>(9 + 2 * n)) << "read at " << at;
            if (r.size() != static_cast<size_t>(9 + 2 * n)) return out;
            for (int i = 0; i < n; ++i) out.push_back(Word(r, i));
        }
        return out;
    }

    Modbus server_;
    std::vector<int> clients_;
    DynamicData savedDD_;
    StatusData savedSV_;
};

}  // namespace mbtest
