// Builds signed upgrade files.
//
//   mkupgrade usb KEY FOLDER OUT.exe
//       an upgrade file for a USB drive: the archive of FOLDER (laid out as
//       <software id>/<version>/{upgrade.to,upgrade.txt,files...}) after the
//       marker, signed with the Ed25519 private key in the PEM file KEY.
//   mkupgrade manifest KEY FROMDIR TODIR
//       for the upgrade server: FROMDIR/upgrade.sig, the signed sizes and
//       SHA-256 sums of FROMDIR/upgrade.txt and of every file under TODIR,
//       named as that script's GETF commands name them.
//
// A key pair: openssl genpkey -algorithm ed25519 -out upgrade.key
//             openssl pkey -in upgrade.key -pubout -out upgrade.pub
// upgrade.pub goes into the controller's working folder.
// Large-file interfaces: on the 32-bit board a directory entry or file whose
// inode number or size needs 64 bits would otherwise fail to list or stat.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/local_upgrade.h"
#include "net/simple_archive.h"
#include "net/upgrade_signature.h"

namespace {

constexpr char kArchiveName[] = "upgrade.sar";

std::string absolute(const char* path) {
    char real[PATH_MAX];
    return realpath(path, real) ? std::string(real) : std::string();
}

int usb(const char* key, const char* folder, const char* out) {
    std::string keyPath = absolute(key), dir = absolute(folder);
    char here[PATH_MAX];
    if (keyPath.empty() || dir.empty() || !getcwd(here, sizeof here)) {
        fprintf(stderr, "mkupgrade: no such key or folder\n");
        return 1;
    }
    std::string outPath = out[0] == '/' ? out : std::string(here) + "/" + out;
    if (chdir(dir.c_str()) != 0) return 1;
    CSimpleArchive builder;
    bool built = builder.CreateDiskArchive(kArchiveName);
    std::ifstream in(kArchiveName, std::ios::binary);
    std::vector<unsigned char> archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    unlink(kArchiveName);
    if (chdir(here) != 0 || !built || archive.empty()) {
        fprintf(stderr, "mkupgrade: the archive was not built\n");
        return 1;
    }
    unsigned char signature[kSignatureSize];
    if (!SignUpgradeData(keyPath.c_str(), archive.data(), archive.size(), signature)) {
        fprintf(stderr, "mkupgrade: %s is not an Ed25519 private key\n", key);
        return 1;
    }
    FILE* f = fopen(outPath.c_str(), "wb");
    static const char preamble[] = "Software upgrade file\n";
    bool ok = f && fwrite(preamble, 1, sizeof preamble - 1, f) == sizeof preamble - 1 &&
              fwrite(LocalSoftwareUpgrade::magic_id, 1, LocalSoftwareUpgrade::kMarkerLength, f) ==
                  static_cast<size_t>(LocalSoftwareUpgrade::kMarkerLength) &&
              fwrite(archive.data(), 1, archive.size(), f) == archive.size() &&
              fwrite(signature, 1, sizeof signature, f) == sizeof signature;
    if (f && fclose(f) != 0) ok = false;
    if (!ok) {
        fprintf(stderr, "mkupgrade: %s not written\n", out);
        unlink(outPath.c_str());
        return 1;
    }
    printf("%s: %zu archive bytes, signed\n", out, archive.size());
    return 0;
}

void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::pair<std::string, std::string>>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) listFiles(path, prefix + n + "/", out);
        else if (S_ISREG(st.st_mode)) out.emplace_back(prefix + n, path);
    }
}

int manifest(const char* key, const char* from, const char* to) {
    std::vector<std::pair<std::string, std::string>> files;
    listFiles(to, "", files);
    std::string text = UpgradeManifest::Build(key, std::string(from) + "/upgrade.txt", files);
    if (text.empty()) {
        fprintf(stderr, "mkupgrade: no manifest (key, %s/upgrade.txt or a file name with blanks)\n", from);
        return 1;
    }
    std::string out = std::string(from) + "/" + kUpgradeManifest;
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) return 1;
    printf("%s: script and %zu files signed\n", out.c_str(), files.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "usb") == 0) return usb(argv[2], argv[3], argv[4]);
    if (argc == 5 && strcmp(argv[1], "manifest") == 0) return manifest(argv[2], argv[3], argv[4]);
    fprintf(stderr, "usage: mkupgrade usb KEY FOLDER OUT.exe\n       mkupgrade manifest KEY FROMDIR TODIR\n");
    return 2;
}
