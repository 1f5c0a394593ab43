#include "web/ucf.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "alarms/alarm_texts.h"
#include "core/acf_archive.h"
#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/section.h"
#include "platform/secret_names.h"
#include "web/http_records.h"
#include "web/network_data_manager.h"
#include "web/request_layer.h"
#include "web/setting_check.h"
#include "web/web_entries.h"
#include "web/web_levels.h"

namespace {
// The scramble is a file format, not a protection: one key word for every
// position (see xcrypt), little-endian bytes 5A 3C 96 E1.
constexpr uint32_t kKeyWord = 0xE1963C5Au;
static_assert(kKeyWord & 0x80000000u, "the check takes the key's bit 31 as set");
const char kImportFile[] = "ucf.import";

// The largest prime below 2^32; every checked value is below 2^31.
constexpr uint64_t kCheckPrime = 4294967291u;

uint32_t load(const char* p) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The template's text with the values of the live store, secrets left out.
bool exportText(String& text) {
    String filled;
    if (!gData.acf || !gData.acf->updateUCF(gData.ucfFile.c_str(), gData.acfFile.c_str(), gData.bacfFile.c_str(),
                                            true, filled))
        return false;
    std::string all = filled.c_str(), kept;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? all.size() : end + 1;
        size_t eq = line.find('=');
        if (line[0] != '[' && eq != std::string::npos && IsSecretName(line.substr(0, eq).c_str())) continue;
        kept += line;
    }
    text = kept.c_str();
    return true;
}

// Every section and key of the upload is one the template names (no
// secret), with a value the store accepts; at least one key.
bool acceptable(IniSection& upload, IniSection& factory) {
    IniSection defaults;
    ReadFactoryDefaults(defaults);
    int keys = 0;
    for (SectionNode* s = upload.first; s; s = s->next) {
        SectionNode* t = factory.searchSection(s->name);
        if (!t) return false;
        for (FieldNode* f = s->fields; f; f = f->next) {
            bool named = false;
            for (FieldNode* g = t->fields; g && !named; g = g->next) named = g->key == f->key;
            if (!named || IsSecretName(f->key.c_str())) return false;
            if (IniSection::checkSetting(s->name.c_str(), f->key.c_str(), f->value.c_str()) != 1) return false;
            if (!NumberWhereDue(defaults, s->name.c_str(), f->key.c_str(), f->value.c_str())) return false;
            ++keys;
        }
    }
    return keys > 0;
}

// Every line as the reader will keep it, or the file is refused whole: the
// reader cuts a longer line, drops one with a control character, a key
// before any section and an unfinished last line, skips every CR (joining
// what a lone CR parted) and takes extra '=' and ']' out of names.
bool linesKept(const std::string& text) {
    bool inSection = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        size_t len = end - at;
        if (len > 0 && text[end - 1] == '\r') --len;
        std::string line = text.substr(at, len);
        at = end + 1;
        if (line.size() > static_cast<size_t>(IniSection::kLineRoom - 1)) return false;
        for (unsigned char c : line)
            if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.size() < 3 || line.find(']') != line.size() - 1) return false;
            inSection = true;
        } else if (!inSection || line[0] == '=' || line.find('=') == std::string::npos) {
            return false;
        }
    }
    return true;
}

int refuse() {
    printf("UCF import failed,UCF corrupted.\n");
    unlink(kImportFile);
    return 0;
}
}  // namespace

int xcrypt(int* words, int count) {
    if (!words || count < 1) return 0;
    // A word is stored XORed with the key, so the pair {plain, stored} is the
    // same either way, and the check is taken from what the pair alone fixes:
    // the one of the two with bit 31 clear (the key's bit 31 is set). Weighted
    // by position modulo a prime above every such value, a change of one word
    // (any flipped bit) or an exchange of two words always changes the sum;
    // only two plain words that differ by exactly the key could be exchanged
    // unseen, and text never does (one key byte is above 0x7F).
    uint64_t sum = 0;
    for (int i = 0; i < count - 1; ++i) {
        uint32_t w = static_cast<uint32_t>(words[i]);
        uint32_t s = w ^ kKeyWord;
        uint32_t v = (w & 0x80000000u) ? s : w;
        sum = (sum + static_cast<uint64_t>(i + 1) % kCheckPrime * v) % kCheckPrime;
        words[i] = static_cast<int>(s);
    }
    uint32_t check = static_cast<uint32_t>(words[count - 1]) ^ static_cast<uint32_t>(sum);
    words[count - 1] = static_cast<int>(check);
    return static_cast<int>(check);
}

std::string UcfFile(const String& text) {
    size_t words = (static_cast<size_t>(text.length) + 3) / 4 + 1;
    std::vector<int> data(words, 0);
    memcpy(data.data(), text.c_str(), static_cast<size_t>(text.length));
    xcrypt(data.data(), static_cast<int>(words));
    return std::string(reinterpret_cast<const char*>(data.data()), words * 4);
}

void ExportUcf(REQ_INPUTS*, REQ_OUTPUTS* out, AssocArray& query) {
    String text;
    if (!WebLevelAllows(query, kWebLevelAdmin)) {
        ErrorHandler::ErrorMessage(1002, String("ucf.ini"), *out);
        return;
    }
    std::string file;
    char* body = nullptr;
    if (exportText(text)) {
        file = UcfFile(text);
        body = new (std::nothrow) char[file.size()];
    }
    if (!body) {
        printf("Error:Unable to export UCF\n");
        BuildErrorPage(out, "%s", "Error:Unable to export UCF");
        return;
    }
    memcpy(body, file.data(), file.size());
    out->body = body;
    out->length = static_cast<int>(file.size());
    out->bodyIsStatic = false;
    snprintf(out->contentType, sizeof out->contentType, "application/octet-stream");
    printf("UCF is successfully expoted.\n");
}

int ImportUcf(const char* name, REQ_INPUTS* in) {
    if (!name || !in || !in->body) return 0;
    // Whichever page module takes the upload, only a level-one session imports.
    if (CurrentRequestLevel() != kWebLevelAdmin) {
        printf("UCF import refused: not a level-one session.\n");
        return 0;
    }
    return ImportUcfBytes(in->body, in->contentLength);
}

int ImportUcfBytes(const char* data, int length) {
    // Whole words only, the text and the check word at least.
    if (!data || length < 8 || length % 4 != 0) return refuse();
    int count = length / 4;
    std::vector<int> words(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) words[static_cast<size_t>(i)] = static_cast<int>(load(data + 4 * i));
    if (xcrypt(words.data(), count) != 0) return refuse();
    std::string text(reinterpret_cast<const char*>(words.data()), static_cast<size_t>(count - 1) * 4);
    text.erase(text.find_last_not_of('\0') + 1);
    if (text.find('\0') != std::string::npos || !linesKept(text)) return refuse();
    // The factory template itself is never written.
    FILE* f = fopen(kImportFile, "we");
    if (!f) return refuse();
    bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !written) return refuse();
    IniSection upload, factory;
    if (!upload.readAllSections(String(kImportFile)) || !factory.readAllSections(gData.ucfFile) || !gData.acf ||
        !acceptable(upload, factory))
        return refuse();
    for (SectionNode* s = upload.first; s; s = s->next)
        for (FieldNode* fld = s->fields; fld; fld = fld->next) gData.acf->editField(s->name, fld->key, fld->value);
    unlink(kImportFile);
    ValidateSensorInputs(*gData.acf, false);
    // Saved by the configuration writer: the request holds the request lock.
    Acf.waitnflush_acf(1, gData.acf);
    printf("UCF was success fully imported.\n");
    gFlags.SetAllChanged();
    return 1;
}
