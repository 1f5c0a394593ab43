/*
 * Keeps configuration as linked lists in memory, reads it from ini text and writes it back in a
 * form that reads the same again. checkSetting is the gate for that: the reader, the adding and
 * editing calls and the template merge into this store ask it before text goes in. The reader
 * drops a failing line with a console message, while a change hands the refusal code to its
 * caller. csACF guards the live store and is not recursive, so the locking calls work through
 * helpers that take no lock.
 */
#include "core/section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "core/acf_archive.h"
#include "core/node_list.h"
#include "platform/secret_names.h"

// Priority 150 constructs the lock before globals of default priority, so a constructor among
// those can already take it.
CritSec IniSection::csACF __attribute__((init_priority(150))){"csACF"};

namespace {

// An empty or null name on either side matches nothing, not even another empty one.
bool sameName(String const& a, char const* b) {
    return b && *b && a.text && a.length > 0 && a == b;
}

// A String carries its own length while strlen stops at the first NUL: five bytes "ab", NUL, "cd"
// give 5 against 2, and passing c_str() on would lose the tail.
bool hasInnerNul(String const& s) { return s.text && static_cast<int>(strlen(s.text)) != s.length; }

// A name for a console line: control characters shown as '?', cut short.
void printable(char* out, size_t room, char const* s) {
    // The test i + 1 < room keeps the last place for the NUL, so a buffer of 41 shows at most 40
    // characters; a null name prints as empty. The room must be at least 1.
    size_t i = 0;
    for (; s && s[i] && i + 1 < room; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    out[i] = '\0';
}

// Takes no value, so a refused password cannot reach the console through it.
void reportRefusal(char const* section, char const* key, int result) {
    char s[41], k[41];
    printable(s, sizeof s, section);
    printable(k, sizeof k, key);
    printf("section: refused [%s] '%s': %s\n", s, k, IniSection::refusalText(result));
}

// A line of a file the store does not take; the value is not shown (it may
// be a password).
void reportDropped(char const* what, char const* name, int result) {
    char n[41];
    printable(n, sizeof n, name);
    printf("section: %s line dropped: '%s': %s\n", what, n,
           result == kIniNoName ? "outside a section" : IniSection::refusalText(result));
}

// Gives the string a fresh buffer of exactly its length.
void refit(String& s) {
    // The swap hands the old buffer to the local copy, which goes at the end of the function. When
    // the copy gets no memory the string keeps the buffer it had.
    if (!s.text) return;
    String fresh(s);
    if (!fresh.text) return;
    std::swap(s.text, fresh.text);
    std::swap(s.length, fresh.length);
    std::swap(s.capacity, fresh.capacity);
}

// 79 characters: the reader's buffer of 80 less its closing NUL.
constexpr int kLineMax = IniSection::kLineRoom - 1;

}  // namespace

FILE* OpenSecretFile(char const* path) {
    if (!path) return nullptr;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The mode given to open counts only for a file it creates, and the umask trims it; this sets
    // 0600 on a file that was already there too.
    fchmod(fd, 0600);
    FILE* f = fdopen(fd, "w");
    if (!f) {
        // close may overwrite errno, so the reason fdopen failed is put back for the caller.
        int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

IniSection::IniSection() : first(nullptr) {}

IniSection::~IniSection() { freeAll(); }

// The next pointer is read before the node is deleted. The loop ends with first null, which leaves
// a valid empty store.
void IniSection::freeAll() {
    while (first) {
        SectionNode* next = first->next;
        deallocateFieldListMemory(first->fields);
        delete first;
        first = next;
    }
}

void IniSection::deallocateFieldListMemory(FieldNode* f) { FreeNodes(f); }

// ---- checks ----------------------------------------------------------------

namespace {

// A byte a stored line may hold: control characters (TAB aside) would read
// back as damage, CR and LF would split the line.
bool textByte(char c) {
    // Where char is signed, a byte of 0x80 or more would be negative and fail the 0x20 test; taken
    // as unsigned it is accepted.
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x20 || u == '\t') && u != 0x7F;
}

}  // namespace

// Answers for the line as the writer would print it, so the limits include the brackets and the
// '='. The section is checked even when only a key changes. A null key asks about the section
// alone, while an empty key is refused.
int IniSection::checkSetting(char const* section, char const* key, char const* value) {
    if (!section || !*section) return kIniNoName;
    size_t slen = 0;
    for (; section[slen]; ++slen) {
        char c = section[slen];
        if (!textByte(c) || c == ']') return kIniBadText;
    }
    // The two extra characters are the brackets: a name of 77 makes a line of 79 and fits, one of
    // 78 does not.
    if (slen + 2 > static_cast<size_t>(kLineMax)) return kIniTooLong;
    if (!key) return 1;
    if (!*key) return kIniNoName;
    // The reader takes a line starting with '[' as a section header and one starting with ';' as a
    // comment, so such a key would not come back as a key.
    if (key[0] == '[' || key[0] == ';') return kIniBadText;
    size_t klen = 0;
    for (; key[klen]; ++klen) {
        char c = key[klen];
        if (!textByte(c) || c == '=') return kIniBadText;
    }
    // A value may hold '=', since the reader splits a line at its first one.
    size_t vlen = 0;
    for (; value && value[vlen]; ++vlen)
        if (!textByte(value[vlen])) return kIniBadText;
    // The 1 is the '=' between them: a key of 10 characters leaves room for a value of 68.
    if (klen + 1 + vlen > static_cast<size_t>(kLineMax)) return kIniTooLong;
    return 1;
}

const char* IniSection::refusalText(int result) {
    switch (result) {
    case kIniBadText: return "Setting refused: control or reserved character";
    case kIniTooLong: return "Setting refused: too long";
    case kIniNoName: return "Setting refused: no section or key name";
    default: return "";
    }
}

// ---- reading ---------------------------------------------------------------

int ReadTextLine(char* buffer, int size, FILE* stream, int altEnd) {
    // With unusable arguments the buffer is not touched, so its content means nothing after this
    // answer.
    if (!buffer || size < 1 || !stream) return kIniLineEof;
    int i = 0;
    for (;;) {
        // The unlocked read skips stdio's stream lock, so no other thread may use the stream
        // during the call.
        int c = getc_unlocked(stream);
        while (c == '\r') c = getc_unlocked(stream);  // CR LF ends a line like LF
        // Tested before altEnd, so an altEnd of -1, the value of EOF on common platforms, never
        // ends a line. Text read so far is still handed over, terminated.
        if (c == EOF) {
            buffer[i] = '\0';
            return kIniLineEof;
        }
        // Comes before the room test on purpose: with a buffer of 80, a line of exactly 79
        // characters and its LF ends normally, and only an 80th character makes it a cut line.
        if (c == '\n' || c == altEnd) {
            buffer[i] = '\0';
            return kIniLineEnd;
        }
        if (i == size - 1) {  // the character read into the last place is lost
            buffer[i] = '\0';
            return kIniLineCut;
        }
        buffer[i++] = static_cast<char>(c);
    }
}

int IniSection::getline(char* buffer, int size, FILE* stream) { return ReadTextLine(buffer, size, stream, -1); }

int IniSection::readAllSections(String path) {
    FILE* f = fopen(path.c_str(), "rte");
    if (!f) {
        printf("The requested file: %s does not exist.\n", path.c_str());
        return 0;
    }
    return readAllSections(f, 1);
}

// Adds to what the store already holds instead of clearing it. A section name met again continues
// the earlier section, and a repeated key keeps its first value. The answer is 1 once at least one
// header was accepted, even if other lines were dropped.
int IniSection::readAllSections(FILE* stream, short closeIt) {
    if (!stream) {
        printf("%s", "Invalid file stream was passesd\n.");
        return 0;
    }
    char line[kLineRoom];
    SectionNode* current = nullptr;  // an empty name matches no section
    int headers = 0;
    for (;;) {
        int end = getline(line, kLineRoom, stream);
        if (end == kIniLineEof) {
            // A last line without a line end may be a copy cut short while
            // written (the loader then takes the other copy): it is not
            // read, but said, never with its value.
            if (line[0] != '\0') printf("section: last line has no line end, not read\n");
            break;
        }
        if (end == kIniLineCut) {
            // Parsing the tail of an over-long line would turn it into keys or
            // sections of its own: drop it, keep the first 79 characters.
            printf("section: line longer than %d characters cut\n", kLineMax);
            char rest[kLineRoom];
            int more;
            // Reads on until the over-long line really ends; the pieces are thrown away and the
            // first 79 characters in line are parsed below.
            do more = getline(rest, kLineRoom, stream);
            while (more == kIniLineCut);
            // The file ended inside the over-long line, so it has no line end either and its kept
            // part is not stored.
            if (more == kIniLineEof) break;
        }
        if (line[0] == '\0' || line[0] == ';') {
            // blank or comment
        } else if (line[0] == '[') {
            // A name never holds ']': the writer's own ']' would end it early
            // on the next read, and the store would change at every save.
            char* name = line + 1;
            int closes = 0;
            // Each pass closes the gap over one ']', moving the NUL along with the rest. "[Main]"
            // gives "Main" with closes at 1; "[a]b]" gives "ab" with closes at 2, which is
            // reported.
            for (char* close; (close = strchr(name, ']')); ++closes) memmove(close, close + 1, strlen(close + 1) + 1);
            if (closes > 1) printf("section: extra ']' dropped from section [%s]\n", name);
            // A name the writer could not write back as a clean line (too
            // long once its brackets are added, a control character) is
            // dropped with its keys, like an empty one.
            int ok = *name ? checkSetting(name, nullptr, nullptr) : kIniNoName;
            if (ok != 1) {
                reportDropped("section", name, ok);
                // Without this the keys that follow would land in the section before the dropped
                // one.
                current = nullptr;
                continue;
            }
            SectionNode* found = searchSection(name);
            // If appendSection gets no memory, current is null and the keys up to the next header
            // are dropped with a message.
            current = found ? found : appendSection(name);
            ++headers;
        } else {
            // Leading '=' signs are skipped, so "==a=b" gives key "a" and value "b", and a line of
            // nothing else is ignored.
            char* key = line;
            while (*key == '=') ++key;
            if (!*key) continue;
            char const* value = "";
            if (char* eq = strchr(key, '=')) {
                *eq = '\0';
                // Only the first '=' splits: "a=b=c" gives "a" and "b=c". A line without one is
                // stored with an empty value and is written back as "key=".
                value = eq + 1;
            }
            // The check counts an '=' even where the line had none, because the writer adds it: a
            // key of 79 characters alone on its line is dropped.
            int ok = current ? checkSetting(current->name.c_str(), key, value) : kIniNoName;
            if (ok != 1) reportDropped("key", key, ok);
            else appendFieldTo(current, key, value);
        }
    }
    if (closeIt) fclose(stream);
    return headers > 0 ? 1 : 0;
}

// ---- queries ---------------------------------------------------------------

SectionNode* IniSection::searchSection(String name) const {
    if (!name.text || name.length == 0) return nullptr;
    return FindNode(first, &SectionNode::name, name);
}

// Takes no lock and returns a pointer into the store, so on the live store the caller keeps csACF
// for as long as it uses the field.
FieldNode* IniSection::searchField(String const& section, String const& key) const {
    if (!key.text || key.length == 0) return nullptr;
    SectionNode* s = searchSection(section);
    if (!s) return nullptr;
    return FindNode(s->fields, &FieldNode::key, key);
}

// The returned String is made before the lock is released. A missing field and an empty value both
// give an empty text, so the caller cannot tell them apart.
String IniSection::getFieldValue(String const& section, String const& key) const {
    CritLock lock(csACF);
    FieldNode* f = searchField(section, key);
    if (f && f->value.text) return f->value;
    return String("");
}

// ---- changes ---------------------------------------------------------------

SectionNode* IniSection::appendSection(char const* name) {
    // Does not look for a section of the same name; callers search first. nothrow covers the node
    // alone, so a String that got no memory is recognised by its null text.
    SectionNode* node = new (std::nothrow) SectionNode{String(name), nullptr, nullptr};
    if (!node || !node->name.text) {
        delete node;
        printf("Error: Unable to allocate memory.\n");
        return nullptr;
    }
    AppendNode(first, node);
    return node;
}

// Appends the field unless the key exists: 1, or 0 for a missing section or
// memory.
int IniSection::appendField(char const* section, char const* key, char const* value) {
    return appendFieldTo(searchSection(section), key, value);
}

// tail points at the link to be filled, not at a node, so an empty list and the end of a long one
// are handled alike. A key already present gives 1 and keeps its old value.
int IniSection::appendFieldTo(SectionNode* s, char const* key, char const* value) {
    if (!s) return 0;
    FieldNode** tail = &s->fields;
    for (; *tail; tail = &(*tail)->next)
        if (sameName((*tail)->key, key)) return 1;
    FieldNode* node = new (std::nothrow) FieldNode{String(key), String(value ? value : ""), nullptr};
    if (!node || !node->key.text || !node->value.text) {
        delete node;
        printf("Error: Unable to allocate memory.\n");
        return 0;
    }
    *tail = node;
    return 1;
}

int IniSection::addSection(char const* name) {
    int ok = checkSetting(name, nullptr, nullptr);
    if (ok != 1) {
        reportRefusal(name, "", ok);
        return ok;
    }
    if (searchSection(name)) return 1;
    return appendSection(name) ? 1 : 0;
}

int IniSection::addField(char const* section, char const* key, char const* value) {
    // checkSetting would read a null key as a question about the section alone and could answer 1.
    if (!key) return 0;
    int ok = checkSetting(section, key, value);
    if (ok != 1) {
        reportRefusal(section, key, ok);
        return ok;
    }
    // A missing section gives 0 here and is not created, unlike in setField.
    return appendField(section, key, value);
}

// The shared body of editField and acfset, under csACF.
int IniSection::setField(char const* section, char const* key, char const* value, bool announce) {
    if (!value) value = "";
    int ok = checkSetting(section, key, value);
    if (ok != 1) {
        reportRefusal(section, key, ok);
        return ok;
    }
    // An existing key keeps its place in the list; only its value changes.
    if (FieldNode* f = searchField(section, key)) {
        f->value = value;
        return 1;
    }
    if (!searchSection(section) && !appendSection(section)) return 0;
    if (appendField(section, key, value) != 1) return 0;
    if (!announce) return 1;
    // The value of a key with a secret name is masked, because this line goes to the console.
    printf("Added [%s] '%s' = \"%s\"\n", section, key, IsSecretName(key) ? kSecretMask : value);
    // So editField answers 0 for a key it has just added and 1 for one it overwrote, while acfset
    // answers 1 for both.
    return 0;
}

int IniSection::editField(String const& section, String const& key, String const& value) {
    // setField works on C strings and would store text cut at the NUL, so such input is refused
    // whole. Only the arguments are read here, so no lock is needed yet.
    if (hasInnerNul(section) || hasInnerNul(key) || hasInnerNul(value)) {
        reportRefusal(section.c_str(), key.c_str(), kIniBadText);
        return kIniBadText;
    }
    CritLock lock(csACF);
    return setField(section.c_str(), key.c_str(), value.c_str(), true);
}

int IniSection::acfset(char const* section, char const* key, char const* value) {
    CritLock lock(csACF);
    return setField(section, key, value, false);
}

// The caller holds csACF. A section that loses its last field stays in the list, empty.
int IniSection::removeFieldUnlocked(String const& section, String const& key) {
    SectionNode* s = searchSection(section);
    if (!s || !s->fields || !key.text || key.length == 0) return 0;
    FieldNode* gone = UnlinkNode(s->fields, &FieldNode::key, key);
    if (!gone) return 0;
    delete gone;
    return 1;
}

int IniSection::removeField(String const& section, String const& key) {
    CritLock lock(csACF);
    return removeFieldUnlocked(section, key);
}

int IniSection::removeSection(String const& section) {
    if (!first) {
        printf("Error:Section list is empty.\n");
        return 0;
    }
    if (!section.text || section.length == 0) return 0;
    SectionNode* gone = UnlinkNode(first, &SectionNode::name, section);
    if (!gone) return 0;
    // The node holds its fields by a plain pointer and deleting it does not free them, so they go
    // first.
    deallocateFieldListMemory(gone->fields);
    delete gone;
    return 1;
}

// A null key removes the whole section; an empty key matches no field and gives 0.
int IniSection::acfdel(char const* section, char const* key) {
    if (!section) return 0;
    if (key) return removeField(String(section), String(key));
    return removeSection(String(section));
}

// The nodes stay where they are and only their text buffers are replaced, so a node pointer
// survives this but a character pointer taken from a String earlier may not.
void IniSection::MoveACF_Data() {
    CritLock lock(csACF);
    printf("KRT: moving ACF data about in memory\n");
    for (SectionNode* s = first; s; s = s->next) {
        refit(s->name);
        for (FieldNode* f = s->fields; f; f = f->next) {
            refit(f->key);
            refit(f->value);
        }
    }
}

// ---- text forms ------------------------------------------------------------

bool IniSection::writeLines(FILE* stream) {
    // The blank line after each section is skipped on reading.
    for (SectionNode* s = first; s; s = s->next) {
        fprintf(stream, "[%s]\r\n", s->name.c_str());
        for (FieldNode* f = s->fields; f; f = f->next) fprintf(stream, "%s=%s\r\n", f->key.c_str(), f->value.c_str());
        fputs("\r\n", stream);
        AcfStep(kAcfStepSection);
    }
    // The stream's error mark stays set, so one test at the end covers every line. Bytes still
    // buffered are decided only at the flush or close.
    return !ferror(stream);
}

void IniSection::writeToFile(FILE* stream, short final) {
    if (!stream) {
        printf("Invalid file stream was passed in.\n");
        return;
    }
    bool ok = writeLines(stream);
    if (final) AcfCompleteSecondCopy(stream, ok);
}

// Appends to out without clearing it, ends lines with LF alone where writeLines uses CR LF, and
// shows every value unmasked. An empty store leaves out as it was.
void IniSection::getACFString(String& out) const {
    if (!first) return;
    out.grow(40000);
    for (SectionNode* s = first; s; s = s->next) {
        out += "[";
        out += s->name;
        out += "]\n";
        for (FieldNode* f = s->fields; f; f = f->next) {
            out += f->key;
            out += "=";
            out += f->value;
            out += "\n";
        }
        out += "\n";
    }
}

// ---- user-configuration template ---------------------------------------------

int IniSection::updateIniSection(IniSection& other, short direction) {
    if (!first || !other.first) {
        printf("Updating Inisection is not possible.\n");
        return 0;
    }
    // Values pass only between fields that both stores have; nothing is added or removed. A
    // nonzero direction copies from this store into other, zero copies from other into this one.
    for (SectionNode* os = other.first; os; os = os->next) {
        SectionNode* ts = searchSection(os->name);
        if (!ts) continue;
        for (FieldNode* of = os->fields; of; of = of->next) {
            if (!of->key.text || of->key.length == 0) continue;
            for (FieldNode* tf = ts->fields; tf; tf = tf->next) {
                if (!(tf->key == of->key)) continue;
                if (direction) {
                    of->value = tf->value;
                    continue;
                }
                // Checked only in this direction, where the value enters this store. A refused
                // value leaves the old one, and the merge goes on with the next field.
                int ok = checkSetting(ts->name.c_str(), tf->key.c_str(), of->value.c_str());
                if (ok == 1) tf->value = of->value;
                else reportRefusal(ts->name.c_str(), tf->key.c_str(), ok);
            }
        }
    }
    return 1;
}

int IniSection::updateUCF(char const* templatePath, char const* mainPath, char const* backupPath, bool exportIt,
                          String& out) {
    // Private to this call, so filling it needs no lock.
    IniSection ucf;
    if (!ucf.readAllSections(String(templatePath ? templatePath : ""))) return 0;
    {
        // The live store may be edited by other threads meanwhile.
        CritLock lock(csACF);
        // The block ends before the write below because the two-path writeToFile takes csACF
        // itself and would wait forever on a lock this thread still held.
        updateIniSection(ucf, exportIt ? 1 : 0);
    }
    if (exportIt) ucf.getACFString(out);
    else writeToFile(mainPath, backupPath);
    return 1;
}
