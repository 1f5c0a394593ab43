#include "core/acf_copy_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/section.h"
#include "core/trace.h"

namespace {

// A line reads back clean when the writer could have written it: the store's
// own rule for a setting, applied to the header or key line as it stands.
bool cleanLine(char* line, std::string& section, AcfCopyCheck& r) {
    size_t n = strlen(line);
    if (n == 0) return true;
    if (line[0] == '[') {
        if (n < 3 || line[n - 1] != ']') return false;
        line[n - 1] = '\0';
        section = line + 1;
        r.names.push_back(section);
        ++r.sections;
        return IniSection::checkSetting(section.c_str(), nullptr, nullptr) == 1;
    }
    char* eq = strchr(line, '=');
    if (section.empty() || !eq) return false;
    *eq = '\0';
    return IniSection::checkSetting(section.c_str(), line, eq + 1) == 1;
}

}  // namespace

AcfCopyCheck CheckAcfCopy(char const* path) {
    AcfCopyCheck r;
    FILE* f = path ? fopen(path, "rbe") : nullptr;
    if (!f) return r;
    r.opened = true;
    bool clean = true;
    bool lastEmpty = false;
    char line[IniSection::kLineRoom];
    std::string section;
    for (;;) {
        // CR is dropped by the reader: a lone one inside a line is damage the
        // reader would hide, so CR counts only right before LF.
        int i = 0;
        int c;
        bool ended = false;
        while ((c = getc(f)) != EOF) {
            if (c == '\n') {
                ended = true;
                break;
            }
            if (c == '\0') clean = false;  // the reader would end the line there
            if (i < IniSection::kLineRoom - 1) line[i] = static_cast<char>(c);
            ++i;
        }
        if (!ended) {
            if (i > 0) clean = false;  // cut inside a line
            break;
        }
        if (i > 0 && i <= IniSection::kLineRoom - 1 && line[i - 1] == '\r') --i;
        if (i > IniSection::kLineRoom - 1) {
            clean = false;
            continue;
        }
        line[i] = '\0';
        if (!cleanLine(line, section, r)) clean = false;
        lastEmpty = i == 0;
    }
    fclose(f);
    r.clean = clean && lastEmpty && r.sections > 0;
    return r;
}

bool AcfMainCopyTrusted(char const* mainPath, char const* backupPath, bool backupMarked) {
    AcfCopyCheck main = CheckAcfCopy(mainPath);
    if (!main.opened) return true;  // the reader reports the missing file
    AcfCopyCheck backup;
    if (!backupMarked) backup = CheckAcfCopy(backupPath);
    if (!main.clean) {
        if (backup.clean) {
            Trace(1, "ACF: %s does not read back cleanly (%d sections): loading %s", mainPath, main.sections,
                  backupPath);
            return false;
        }
        Trace(1, "ACF: %s does not read back cleanly and %s is no better: loading it", mainPath, backupPath);
        return true;
    }
    if (backup.clean) {
        // A copy cut just before a header still reads clean: it is short of
        // sections the second copy has.
        for (std::string const& name : backup.names) {
            if (std::find(main.names.begin(), main.names.end(), name) != main.names.end()) continue;
            Trace(1, "ACF: %s lacks section [%s] that %s holds (%d of %d sections): loading %s", mainPath,
                  name.c_str(), backupPath, main.sections, backup.sections, backupPath);
            return false;
        }
    }
    return true;
}
