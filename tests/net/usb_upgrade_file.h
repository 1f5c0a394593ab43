// Upgrade files for the simulated stick: the archive of a folder, signed
// in the test's process, behind a preamble and the marker.
#pragma once
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/simple_archive.h"
#include "net/upgrade_signature.h"
#include "tests/support/work_folder.h"

namespace upgradetest {

using Bytes = std::vector<unsigned char>;

const char kUsbMarker[] = "<<VUZ-UPGRADE>>";

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const std::string& path, const Bytes& b) {
    testsupport::write_file(path, std::string(b.begin(), b.end()));
}

// The archive of a folder (built inside it, as the tool does).
inline Bytes ArchiveOf(const std::string& root) {
    testsupport::WorkingDir here;
    EXPECT_TRUE(here.Enter(root));
    CSimpleArchive writer;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writer.CreateDiskArchive("upgrade.sar"));
    testing::internal::GetCapturedStdout();
    Bytes b = ReadBytes("upgrade.sar");
    unlink("upgrade.sar");
    EXPECT_TRUE(here.Leave());
    return b;
}

inline Bytes SignedArchive(const Bytes& archive, const char* key) {
    unsigned char sig[kSignatureSize];
    EXPECT_TRUE(SignUpgradeData(key, archive.data(), archive.size(), sig));
    Bytes b = archive;
    b.insert(b.end(), sig, sig + sizeof sig);
    return b;
}

inline void WriteUsbUpgradeFile(const std::string& path, const Bytes& afterMarker,
                                const std::string& before = "upgrade file\n") {
    std::string head = before + std::string(kUsbMarker, sizeof kUsbMarker - 1);
    Bytes b(head.begin(), head.end());
    b.resize(head.size() + afterMarker.size());
    std::copy(afterMarker.begin(), afterMarker.end(), b.begin() + static_cast<std::ptrdiff_t>(head.size()));
    WriteBytes(path, b);
}

}  // namespace upgradetest
