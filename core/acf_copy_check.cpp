#include "core/acf_copy_check.h"

#include <cstdio>
#include <cstring>

#include "core/section.h"
#include "core/trace.h"

namespace {

bool cleanLine(char const* line, int* sections) {
    for (char const* p = line; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    size_t n = strlen(line);
    if (n == 0) return true;
    if (line[0] == '[') {
        char const* close = strchr(line, ']');
        if (n < 3 || close != line + n - 1) return false;
        ++*sections;
        return true;
    }
    char const* eq = strchr(line, '=');
    return *sections > 0 && eq && eq != line && line[0] != ';';
}

}  // namespace

AcfCopyCheck CheckAcfCopy(char const* path) {
    AcfCopyCheck r;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return r;
    r.opened = true;
    bool clean = true;
    bool lastEmpty = false;
    char line[IniSection::kLineRoom];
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
        if (!cleanLine(line, &r.sections)) clean = false;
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
    if (backup.clean && main.sections * 2 < backup.sections) {
        Trace(1, "ACF: %s holds %d sections, %s %d: loading %s", mainPath, main.sections, backupPath,
              backup.sections, backupPath);
        return false;
    }
    return true;
}
