/*
 * Holds login sessions in a fixed table of slots and slows password guessing by counting failed
 * logins. A session is matched by address and id together and ends by idle time, judged when its
 * slot is next looked at, not by a timer. Failures are counted per address and, within a time
 * window, over all addresses; LoginHeldBack turns both counts into one answer. The mutex cs covers
 * slots and counts, and failuresOf, budgetSpent and recentOf expect their caller to hold it.
 */
#include "core/session_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/timer.h"

namespace {

// Unlocks in its destructor, so the early returns below cannot leave the mutex locked. It keeps a
// reference, so the mutex must outlive it.
class Hold {
public:
    explicit Hold(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Hold() { pthread_mutex_unlock(&m_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    pthread_mutex_t& m_;
};

// Compares the whole id whatever the first difference: the time taken says
// nothing about how much of a guess was right.
bool sameId(const char* stored, const char* given) {
    if (!given) return false;
    // Looks one character past the id length at most: an over-long id is noticed without being
    // read to its end. A wrong length sets diff from the start, so a matching beginning is not
    // enough.
    size_t n = strnlen(given, SessionSlot::kIdLength + 1);
    unsigned diff = n == SessionSlot::kIdLength ? 0u : 1u;
    for (int i = 0; i < SessionSlot::kIdLength; ++i)
        diff |= static_cast<unsigned char>(stored[i]) ^ static_cast<unsigned char>(i < static_cast<int>(n) ? given[i] : 0);
    return diff == 0;
}

// The preset ids (all '0', or empty) name no login.
bool presetId(const char* id) {
    for (int i = 0; i < SessionSlot::kIdLength; ++i)
        if (id[i] != '0' && id[i] != 0) return false;
    return true;
}

// The zeroed id is one presetId rejects, so no request can match the slot, and a timeout of -1
// fails the idle test for any age of zero or more.
void freeSlot(SessionSlot& s) {
    s.address.s_addr = 0;
    s.timeout = -1;
    s.level = 0;
    memset(s.id, 0, sizeof s.id);
}

String localStamp(long t) {
    time_t tt = t;
    struct tm tm;
    localtime_r(&tt, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%m-%d-%y %H:%M:%S", &tm);
    return String(buf);
}

}  // namespace

SessionControl::SessionControl() = default;

SessionControl::SessionControl(const SessionControl& o) { *this = o; }

SessionControl& SessionControl::operator=(const SessionControl& o) {
    // The mutex cs is not among the copied members and neither object is locked here, so no other
    // thread may be using either of them.
    if (this == &o) return *this;
    for (int i = 0; i < kSessions; ++i) slots[i] = o.slots[i];
    for (int i = 0; i < kTrackedAddresses; ++i) failures[i] = o.failures[i];
    errorText = o.errorText;
    timeout = o.timeout;
    enabled = o.enabled;
    maxLLC = o.maxLLC;
    budgetStart = o.budgetStart;
    budgetFailures = o.budgetFailures;
    for (int i = 0; i < kBudgetAddresses; ++i) recent[i] = o.recent[i];
    return *this;
}

String SessionControl::timedOutText(const SessionSlot& s, long now) const {
    String t("Last Access Time:");
    t += localStamp(s.lastAccess);
    t += "\nCurrent Time:";
    t += localStamp(now);
    t += "\nSession Timeout: ";
    // Whole minutes, rounded down: 1000 idle seconds show as 16.
    t += String(static_cast<int>(s.timeout / 60));
    t += " Min.\nTotal Time: ";
    t += String(static_cast<int>((now - s.lastAccess) / 60));
    t += " Min.\n\nYour session has timed out.\n";
    return t;
}

// Answers 0 for a live session, 1 when no slot matches and 3 for one that has timed out, which is
// freed at once. A second try with the same id therefore gets 1.
int SessionControl::valid(const char* id, const in_addr* address, int* slot, String* text) {
    Hold hold(cs);
    long now = rtime();
    int answer = 1;
    int found = -1;
    for (int i = 0; i < kSessions; ++i) {
        SessionSlot& s = slots[i];
        if (s.Free() || !address || s.address.s_addr != address->s_addr) continue;
        // Goes on to the next slot instead of failing, since several sessions may share one
        // address.
        if (presetId(s.id) || !sameId(s.id, id)) continue;
        found = i;
        // Idle for exactly the timeout counts as expired, the same limit create_session uses when
        // it reuses a slot.
        if (now - s.lastAccess < s.timeout) {
            // Each accepted request starts the idle time again.
            s.lastAccess = static_cast<int32_t>(now);
            answer = 0;
        } else {
            // The text is built before freeSlot, which overwrites the timeout it shows.
            if (text) *text = timedOutText(s, now);
            freeSlot(s);
            answer = 3;
        }
        break;
    }
    // Also names the slot of a session that has just expired; -1 means that none matched.
    if (slot) *slot = found;
    if (text && answer == 1) *text = "\nYour session id is invalid.\n";
    return answer;
}

int SessionControl::create_session(in_addr address, AccessLevel level) {
    if (level < kLevelOne || level > kLevelThree) return -1;
    Hold hold(cs);
    long now = rtime();
    int index = -1;
    // With timeouts on, the first free or expired slot is taken, and -1 is returned when every
    // session is live. With them off each level has one fixed slot, level 1 using slot 0, and a
    // new login replaces whoever held it.
    if (enabled) {
        for (int i = 0; i < kSessions && index < 0; ++i)
            if (slots[i].Free() || now - slots[i].lastAccess >= slots[i].timeout) index = i;
    } else {
        index = level - 1;
    }
    if (index < 0) return -1;
    SessionSlot& s = slots[index];
    s.lastAccess = static_cast<int32_t>(now);
    s.address = address;
    // Without a configured timeout a session still ends after a day without use.
    s.timeout = enabled ? timeout : 86400;
    s.level = level;
    memset(s.id, 0, sizeof s.id);
    // The slot is already filled in at this point, so it must be freed again if no id could be
    // made.
    if (!NewId(s.id)) {
        freeSlot(s);
        return -1;
    }
    return index;
}

// Looking a session up does not renew its idle time. A buffer given for the id needs kIdLength + 1
// bytes and is left untouched when the answer is -1.
int SessionControl::existing_session(in_addr address, AccessLevel level, char* id) {
    Hold hold(cs);
    long now = rtime();
    for (int i = 0; i < kSessions; ++i) {
        SessionSlot& s = slots[i];
        if (s.Free() || s.address.s_addr != address.s_addr || s.level != level) continue;
        if (now - s.lastAccess >= s.timeout) continue;
        if (id) {
            memcpy(id, s.id, SessionSlot::kIdLength);
            id[SessionSlot::kIdLength] = 0;
        }
        return i;
    }
    return -1;
}

SessionSlot* SessionControl::set_session_id(int slot, const char* id) {
    if (slot < 0 || slot >= kSessions || !id) return nullptr;
    Hold hold(cs);
    SessionSlot& s = slots[slot];
    // The clearing leaves zeros behind a shorter id and a closing NUL behind a full one; a longer
    // id is cut.
    memset(s.id, 0, sizeof s.id);
    strncpy(s.id, id, SessionSlot::kIdLength);
    return &s;
}

char SessionControl::get_access_level(int slot) {
    if (slot < 0 || slot >= kSessions) return '0';
    Hold hold(cs);
    int level = slots[slot].Free() ? 0 : slots[slot].level;
    return level >= 1 && level <= 3 ? static_cast<char>('0' + level) : '0';
}

// Asks for address and id like valid but not for the idle time, so a session already expired is
// ended too and gives true.
bool SessionControl::end_session(const char* id, const in_addr* address) {
    Hold hold(cs);
    for (SessionSlot& s : slots) {
        if (s.Free() || !address || s.address.s_addr != address->s_addr) continue;
        if (presetId(s.id) || !sameId(s.id, id)) continue;
        freeSlot(s);
        return true;
    }
    return false;
}

// Only looks: unlike valid it neither renews the idle time nor frees an expired slot, and answers
// 0 for one.
int SessionControl::live_level(const char* id, const in_addr* address) {
    Hold hold(cs);
    long now = rtime();
    for (const SessionSlot& s : slots) {
        if (s.Free() || !address || s.address.s_addr != address->s_addr) continue;
        if (presetId(s.id) || !sameId(s.id, id)) continue;
        return now - s.lastAccess < s.timeout && s.level >= 1 && s.level <= 3 ? s.level : 0;
    }
    return 0;
}

// Goes by address alone, with no id, so it tells that someone there is logged in but not who is
// asking.
bool SessionControl::has_live_session(uint32_t address) {
    Hold hold(cs);
    long now = rtime();
    for (const SessionSlot& s : slots)
        if (!s.Free() && s.address.s_addr == address && s.level >= 1 && s.level <= 3 &&
            now - s.lastAccess < s.timeout)
            return true;
    return false;
}

// An unknown code, or code 3 with a slot out of range, keeps the earlier text.
void SessionControl::error(int slot, int code) {
    switch (code) {
        case 1: errorText = "\nYour session id is invalid.\n"; break;
        case 2: errorText = "\nYour session access level or ip address is invalid.\n"; break;
        case 3:
            if (slot >= 0 && slot < kSessions) errorText = timedOutText(slots[slot], rtime());
            break;
        default: break;
    }
}

void SessionControl::ReadACF() {
    IniSection* acf = gData.acf;
    // getFieldValue takes csACF, which is not recursive, so the caller must not hold it. With no
    // store both settings read as 0: timeouts are off and the default limit applies.
    int minutes = acf ? DecimalInt(acf->getFieldValue(String("Hardware"), String("SessionTimeout")).c_str()) : 0;
    int llc = acf ? DecimalInt(acf->getFieldValue(String("Hardware"), String("MaxLLC")).c_str()) : 0;
    // Kept where the seconds still fit.
    constexpr int kMost = 0x7FFFFFFF / 60;
    // The limit is 35791394 minutes, or 2147483640 seconds, just under the largest int. The
    // negative side is held too, as its product could overflow as well.
    if (minutes > kMost) minutes = kMost;
    if (minutes < -kMost) minutes = -kMost;
    timeout = minutes * 60;
    enabled = timeout > 0;
    maxLLC = llc > 0 ? llc : kDefaultMaxLLC;
}

// One pass drops stale entries, finds the address and notes the first free place. A new entry has
// count 0, which marks it free, so the caller must count the failure before it releases the lock.
LoginFailures* SessionControl::failuresOf(uint32_t address, bool add, long now) {
    LoginFailures* spare = nullptr;
    for (LoginFailures& f : failures) {
        // Age alone is not enough: an entry whose wait is still running is kept.
        if (f.count > 0 && now - f.last >= kForgetAfter && now >= f.until) f = LoginFailures();
        if (f.count > 0 && f.address == address) return &f;
        if (!spare && f.count == 0) spare = &f;
    }
    if (!add) return nullptr;
    if (!spare) {
        // The oldest entry that is not waiting makes room: evicting a waiting
        // one would let an address that rotates through many go on guessing.
        for (LoginFailures& f : failures)
            if (now >= f.until && (!spare || f.last < spare->last)) spare = &f;
        // Every entry is waiting, so this address gets none and the caller must cope with null.
        if (!spare) return nullptr;
    }
    *spare = LoginFailures();
    spare->address = address;
    return spare;
}

bool SessionControl::budgetSpent(long now) {
    // A window that has run out counts as unspent; the next failure resets its counters.
    if (now - budgetStart >= kBudgetSeconds) return false;
    return budgetFailures >= kFailureBudget;
}

// Unlike failuresOf this never evicts: a full table gives null. The caller sets last on a new
// entry at once, because the next pass judges its age by it.
RecentFailure* SessionControl::recentOf(uint32_t address, bool add, long now) {
    RecentFailure* spare = nullptr;
    for (RecentFailure& r : recent) {
        if (r.used && now - r.last >= kBudgetSeconds) r = RecentFailure();
        if (r.used && r.address == address) return &r;
        if (!spare && !r.used) spare = &r;
    }
    if (!add || !spare) return nullptr;
    spare->used = true;
    spare->address = address;
    return spare;
}

LoginHold SessionControl::LoginHeldBack(uint32_t address) {
    Hold hold(cs);
    long now = rtime();
    LoginFailures* f = failuresOf(address, false, now);
    // The address's own wait is asked first and applies however little of the shared budget is
    // used.
    if (f && now < f->until) return LoginHold::thisAddress;
    if (!budgetSpent(now)) return LoginHold::none;
    // Past the budget only an address that failed in the window waits: a
    // user's first try is checked. A full table cannot tell, so all wait.
    if (recentOf(address, false, now)) return LoginHold::thisAddress;
    // A free place is taken to mean the table had room for this address, so its absence counts as
    // no recent failure.
    for (const RecentFailure& r : recent)
        if (!r.used || now - r.last >= kBudgetSeconds) return LoginHold::none;
    return LoginHold::manyAddresses;
}

bool SessionControl::LoginDelayed(uint32_t address) { return LoginHeldBack(address) != LoginHold::none; }

bool SessionControl::FailedLoginCountExceeded(uint32_t address) {
    Hold hold(cs);
    LoginFailures* f = failuresOf(address, false, rtime());
    // The limit itself is still allowed: with maxLLC 5, the sixth failure is the first to exceed
    // it.
    return f && f->count > (maxLLC > 0 ? maxLLC : kDefaultMaxLLC);
}

void SessionControl::TrackFailedLoginCount(uint32_t address, bool succeeded) {
    Hold hold(cs);
    long now = rtime();
    // Only a failure may create an entry; a success just looks for one to clear.
    LoginFailures* f = failuresOf(address, !succeeded, now);
    if (succeeded) {
        if (f) *f = LoginFailures();
        // The address is cleared in both tables, but the budget count stays, so one good login
        // does not reopen guessing for the other addresses.
        if (RecentFailure* r = recentOf(address, false, now)) *r = RecentFailure();
        printf("LLC:0\n");
        return;
    }
    if (now - budgetStart >= kBudgetSeconds) {
        budgetStart = static_cast<int32_t>(now);
        budgetFailures = 0;
    }
    budgetFailures++;
    if (RecentFailure* r = recentOf(address, true, now)) r->last = static_cast<int32_t>(now);
    // Every entry waits: this address is held back by the budget alone.
    if (!f) {
        printf("LLC:%d\n", budgetFailures);
        return;
    }
    f->count++;
    f->last = static_cast<int32_t>(now);
    int extra = f->count - kFreeFailures;
    if (extra > 0) {
        // The wait doubles with each further failure: extra 1 gives 2 seconds, 3 gives 8 and 9
        // gives 512, capped at kLongestWait. Testing for 10 first keeps the shift small however
        // high the count goes.
        long wait = extra >= 10 ? kLongestWait : (1L << extra);
        if (wait > kLongestWait) wait = kLongestWait;
        // Until this time failuresOf neither forgets nor evicts the entry.
        f->until = static_cast<int32_t>(now + wait);
    }
    printf("LLC:%d\n", f->count);
}

bool SessionControl::NewId(char* out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // 62 letters and digits: bytes of 248 and above are dropped, so that
    // every character is equally likely.
    int o = 0;
    // The limit of 8 rounds ends the loop if reads keep failing; a failed read gives -1 and adds
    // nothing.
    for (int rounds = 0; o < SessionSlot::kIdLength && rounds < 8; ++rounds) {
        unsigned char raw[64];
        ssize_t n = ::read(fd, raw, sizeof raw);
        // 248 is 4 times 62. Keeping bytes 248 to 255 would make the first eight letters likelier,
        // since 248 % 62 is 0 again.
        for (ssize_t i = 0; i < n && o < SessionSlot::kIdLength; ++i)
            if (raw[i] < 248) out[o++] = kAlphabet[raw[i] % 62];
    }
    ::close(fd);
    // An id that stayed short is blanked instead of being handed out; out needs kIdLength + 1
    // bytes.
    out[o < SessionSlot::kIdLength ? 0 : SessionSlot::kIdLength] = 0;
    return o == SessionSlot::kIdLength;
}
