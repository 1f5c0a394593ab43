// The ini-file store: an ordered list of sections, each an ordered list of
// key=value fields. The live configuration is one of these; plug-ins receive
// it as IniSection& and call the same operations, so the layout of the three
// records below is shared with them and must not change.
#pragma once
#include <cstdio>

#include "core/String.h"
#include "core/critsec.h"

struct FieldNode {
    String key;
    String value;
    FieldNode* next;
};

struct SectionNode {
    String name;
    SectionNode* next;
    FieldNode* fields;
};

// Results of the changing operations beside their own 0 and 1: a change that
// could not be read back as written is refused and the store is unchanged.
enum IniRefusal : int {
    kIniBadText = -1,   // a control character but TAB, '=' or a leading '[' ';' in a key, ']' in a section
    kIniTooLong = -2,   // the line would not fit the 79 characters the reader keeps
    kIniNoName = -3,    // empty section or key
};

// Results of IniSection::getline.
enum IniLineEnd : int {
    kIniLineEnd = 0,   // ended by LF
    kIniLineEof = 1,   // the end of the file came first: the line is not complete
    kIniLineCut = 2,   // the buffer filled up; the rest of the line is still unread
};

class IniSection {
public:
    static CritSec csACF;                // shared by every store; not recursive
    static constexpr int kLineRoom = 80;  // reader buffer: 79 characters a line

    IniSection();
    ~IniSection();
    IniSection(const IniSection&) = delete;
    IniSection& operator=(const IniSection&) = delete;

    // Reading (no lock: start-up and private stores).
    int readAllSections(String path);
    int readAllSections(FILE* stream, short closeIt);
    static int getline(char* buffer, int size, FILE* stream);

    // Queries.
    SectionNode* searchSection(String name) const;
    FieldNode* searchField(String const& section, String const& key) const;
    String getFieldValue(String const& section, String const& key) const;  // locks

    // Changes.
    int addSection(char const* name);
    int addField(char const* section, char const* key, char const* value);
    int editField(String const& section, String const& key, String const& value);  // locks
    int acfset(char const* section, char const* key, char const* value);           // locks
    int removeField(String const& section, String const& key);                     // locks
    int removeSection(String const& section);
    int acfdel(char const* section, char const* key);
    void MoveACF_Data();  // locks

    // Text forms. The two-path write (both copies, flag protocol) locks.
    void writeToFile(FILE* stream, short final);
    // True when both copies were written whole and unmarked.
    bool writeToFile(char const* mainPath, char const* backupPath);
    void getACFString(String& out) const;

    // User-configuration template merge.
    int updateIniSection(IniSection& other, short direction);
    int updateUCF(char const* templatePath, char const* mainPath, char const* backupPath, bool exportIt,
                  String& out);

    static void deallocateFieldListMemory(FieldNode* first);

    // Whether a change may be stored: 1, or one of IniRefusal. A null value
    // is the empty text.
    static int checkSetting(char const* section, char const* key, char const* value);
    // A text for a refusal that the panel or the web can show.
    static const char* refusalText(int result);

    // Writes the fields in the file format; false on any write error.
    bool writeLines(FILE* stream);

    SectionNode* first;  // the one member

private:
    SectionNode* appendSection(char const* name);
    int appendField(char const* section, char const* key, char const* value);
    int appendFieldTo(SectionNode* section, char const* key, char const* value);
    int setField(char const* section, char const* key, char const* value, bool announce);
    int removeFieldUnlocked(String const& section, String const& key);
    void freeAll();
};

// Reads one line into the buffer: every CR is dropped, LF (or altEnd when it
// is not -1) ends the line and is not kept, and a line that fills the buffer
// ends there with its last character read lost. Gives one of IniLineEnd.
int ReadTextLine(char* buffer, int size, FILE* stream, int altEnd);

// Creates or truncates a file for writing with mode 0600 (also when it
// already existed with another mode): configuration copies and their flags
// hold access codes and passwords.
FILE* OpenSecretFile(char const* path);

static_assert(sizeof(IniSection) == sizeof(void*), "IniSection is one pointer for the plug-ins");
#if defined(__arm__) || defined(__i386__)
static_assert(sizeof(FieldNode) == 28 && sizeof(SectionNode) == 20, "node layouts shared with plug-ins");
#endif
