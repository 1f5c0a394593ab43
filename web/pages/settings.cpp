// The settings page: every section of the configuration, one at a time, as
// a form; a post stores the changed values (the program then writes the
// configuration files). Secrets are neither shown nor edited here.
#include <map>
#include <vector>

#include "core/critsec.h"
#include "core/section.h"
#include "platform/secret_names.h"
#include "web/pages/page_kit.h"
#include "web/setting_check.h"
#include "web/ucf.h"

namespace {

// One setting as plain text, independent of the store's own nodes.
struct Field {
    std::string key, value;
};
using Sections = std::vector<std::pair<std::string, std::vector<Field>>>;

// A copy of the store, taken under its lock.
Sections copyOf(IniSection& acf) {
    Sections out;
    // Held for the whole walk, because the section and field lists are linked nodes. The texts are
    // copied, so the page can be built after the lock is released.
    CritLock hold(IniSection::csACF);
    for (SectionNode* s = acf.first; s; s = s->next) {
        out.push_back({s->name.c_str(), {}});
        for (FieldNode* f = s->fields; f; f = f->next) out.back().second.push_back({f->key.c_str(), f->value.c_str()});
    }
    return out;
}

// Escapes every byte of the section name that is not alphanumeric, so "Web 1" becomes "Web%201".
// The separator is written as an HTML entity because the result goes into an href attribute.
std::string link(const std::string& id, const std::string& section) {
    std::string q;
    // Unsigned, because isalnum takes no negative values and %02X must give exactly two digits for
    // bytes above 0x7F.
    for (unsigned char c : section) {
        if (isalnum(c)) q += static_cast<char>(c);
        else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            q += hex;
        }
    }
    return "htm_settings.htm?SESSION_ID=" + id + "&amp;SECTION=" + q;
}

// Stores the posted values of one section; the texts of what was refused.
std::string store(AssocArray& query, IniSection& acf, const Sections& sections, const std::string& name, int* changed) {
    std::string refused;
    IniSection defaults;
    ReadFactoryDefaults(defaults);
    for (const auto& s : sections) {
        if (s.first != name) continue;
        for (const Field& f : s.second) {
            // Skipped even when the post carries the key, so a hand-made form cannot change a
            // secret.
            if (IsSecretName(f.key.c_str())) continue;
            String posted = query.get(("V_" + f.key).c_str());
            // A field missing from the post stays as it is. An unchanged one is neither checked
            // nor counted, so an old value that would now be refused raises no message.
            if (!query.found || f.value == posted.c_str()) continue;
            const char* why = SettingRefusal(defaults, name.c_str(), f.key.c_str(), posted.c_str());
            if (!why) {
                // Only an answer of 1 counts as a change; any other code is turned into the text
                // shown to the user.
                int r = acf.editField(String(name.c_str()), String(f.key.c_str()), posted);
                if (r == 1) ++*changed;
                else why = IniSection::refusalText(r);
            }
            if (why) refused += "<li>" + pages::Esc(f.key) + ": " + pages::Esc(why) + "</li>";
        }
    }
    return refused;
}

// Level one only: the user configuration as a file, down and up.
std::string ucfForms(const std::string& id) {
    // The hidden UPDATE_ACF value of 0 matters to the request layer: postRequest does not mark the
    // configuration changed when it sees it.
    return "<h2>User configuration</h2><p><a id=\"ucf_download\" href=\"ucf.ini?SESSION_ID=" + id +
           "\">Download</a></p><form method=\"post\" enctype=\"multipart/form-data\" "
           "action=\"htm_settings.htm?SESSION_ID=" + id +
           "\"><input type=\"hidden\" name=\"UPDATE_ACF\" value=\"0\"><input type=\"hidden\" name=\"UCF_IMPORT\" "
           "value=\"1\"><p><input type=\"file\" name=\"UCF\" id=\"ucf_file\"> <input type=\"submit\" id=\"ucf_upload\" "
           "value=\"Upload\"></p></form>";
}

}  // namespace

// Import comes first, then the save, then the page is drawn from a copy of the store. The upload
// form sends no SECTION, so an import does not also run the save.
short getHtmlPage(AssocArray& query, REQ_OUTPUTS& out, REQ_INPUTS& in, IniSection& acf) {
    std::string id = pages::IdOf(query);
    // The request layer writes ACCESS_LEVEL after dropping any the client sent. Level three sees
    // the values but cannot store them.
    bool mayChange = query.get("ACCESS_LEVEL") == "1" || query.get("ACCESS_LEVEL") == "2";
    bool levelOne = query.get("ACCESS_LEVEL") == "1";
    std::string name = query.get("SECTION").c_str();
    std::string body;
    if (query.get("METHOD") == "POST" && levelOne && query.get("UCF_IMPORT") == "1") {
        // The import checks the whole file first and changes nothing when it refuses.
        if (ImportUcf("ucf.ini", &in) == 1)
            body += "<p id=\"message\" class=\"ok\">User configuration imported.</p>";
        else
            body += "<p id=\"message\" class=\"alarm\">User configuration refused: the file is damaged, from "
                    "another program or holds a value this controller does not take. Nothing was changed.</p>";
    }
    // Taken after the import, so the page shows the imported values.
    Sections sections = copyOf(acf);
    if (query.get("METHOD") == "POST" && mayChange && !name.empty()) {
        int changed = 0;
        std::string refused = store(query, acf, sections, name, &changed);
        body += "<p id=\"message\" class=\"ok\">" + std::to_string(changed) + " setting(s) changed.</p>";
        if (!refused.empty()) body += "<p class=\"alarm\">Not changed:</p><ul>" + refused + "</ul>";
        // Copied again so the form shows what is stored: a refused entry appears with its old
        // value, not the posted one.
        sections = copyOf(acf);
    }
    body += "<p>";
    for (const auto& s : sections)
        body += "<a href=\"" + link(id, s.first) + "\">" + pages::Esc(s.first) + "</a> &nbsp; ";
    body += "</p>";
    for (const auto& s : sections) {
        // With no SECTION, or an unknown one, only the links are shown.
        if (s.first != name) continue;
        body += "<h2>" + pages::Esc(s.first) + "</h2><form method=\"post\" action=\"htm_settings.htm?SESSION_ID=" +
                id + "\"><input type=\"hidden\" name=\"SECTION\" value=\"" + pages::Esc(s.first) + "\"><table>";
        for (const Field& f : s.second) {
            // The V_ prefix keeps setting names apart from SECTION and SESSION_ID. store() looks
            // the values up under the same prefix, so the two must change together.
            body += "<tr><th>" + pages::Esc(f.key) + "</th><td>";
            if (IsSecretName(f.key.c_str())) body += "<span class=\"note\">set on the panel</span>";
            else
                body += "<input type=\"text\" name=\"V_" + pages::Esc(f.key) + "\" id=\"V_" + pages::Esc(f.key) +
                        "\" value=\"" + pages::Esc(f.value) + "\"" + (mayChange ? "" : " readonly") + ">";
            body += "</td></tr>";
        }
        body += "</table>";
        // Leaving out the button only affects the display; the mayChange test before store() is
        // what stops the change.
        if (mayChange) body += "<p><input type=\"submit\" id=\"save\" value=\"Save\"></p>";
        body += "</form>";
    }
    if (levelOne) body += ucfForms(id);
    return pages::Reply(out, pages::Frame("Settings", id, body));
}
