// Lua 5.1's pattern matching functions (string.find, match, gmatch, gsub) for sandboxed
// states, with the same results but bounded work.
//
// Lua's own matcher recurses once per pattern item and backtracks without limit, and the
// instruction hook never runs inside it: a long pattern overflows the C stack and a
// backtracking one never returns. Here the recursion depth is capped ("pattern too complex")
// and the matcher's work (its steps, and the bytes it scans, compares and copies) is paid from
// the sandbox's budget, which decides when the work is too much.
//
// The code raises Lua errors with luaL_error, which unwinds with longjmp: no object with a
// destructor may live in these frames.
#include "BoundedMatch.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "Budget.h"

namespace LuaPlus::detail {

namespace {

// Both marks are negative so that they can never be taken for a real capture length, which is 0 or
// more.
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr char kEsc = '%';
// Without one of these characters a pattern is plain text, and FindAux can search for it without
// running the matcher.
constexpr const char* kSpecials = "^$*+?.([%-";
// Nested matcher calls (one per optional item, capture or repetition being tried). Deep enough
// for every sensible pattern; far below what the C stack holds.
constexpr int kMaxMatchDepth = 200;
// Steps paid at a time; what is left is paid when the call returns.
constexpr long kChargeStep = 1000;

// The state of one library call, passed through the whole recursion. InitState leaves the capture
// array unset, so only entries below level may be read.
struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    lua_State* L;
    // Captures opened so far, finished or not; also the index the next one gets.
    int level;
    // Match calls now nested; Match compares it with kMaxMatchDepth.
    int depth;
    long steps;  // not paid yet
    struct {
        const char* init;
        // The length in bytes, or kCapUnfinished while the closing parenthesis has not been
        // reached, or kCapPosition for "()".
        ptrdiff_t len;
    } capture[LUA_MAXCAPTURES];
};

// The ctype functions accept only unsigned char values and EOF, so a byte above 127 must not reach
// them as a negative char. Ranges in [...] compare unsigned values for the same reason.
unsigned char Uchar(char c) {
    return static_cast<unsigned char>(c);
}

// Pays what has been gathered. The counter is cleared before Pay so that the same steps cannot be
// paid twice. Each normal way out of a library function passes through here, or a remainder below
// kChargeStep would go unpaid.
void Settle(MatchState* ms) {
    long steps = ms->steps;
    ms->steps = 0;
    if (steps > 0) Pay(ms->L, static_cast<double>(steps));
}

// Gathers work and pays it in batches: with 990 steps waiting, 9 more are only stored, while 10
// more reach 1000 and are all paid.
void Charge(MatchState* ms, long steps) {
    ms->steps += steps;
    if (ms->steps >= kChargeStep) Settle(ms);
}

void Step(MatchState* ms) {
    Charge(ms, 1);
}

// Work on `bytes` bytes of text done in bulk (memcmp, memmem, copies).
void ChargeBytes(MatchState* ms, size_t bytes) {
    // The division is cut to a whole number, so fewer than kBytesPerStep bytes add nothing.
    Charge(ms, static_cast<long>(static_cast<double>(bytes) / kBytesPerStep));
}

// Bytes added to a buffer one at a time.
void ChargeEachByte(MatchState* ms, size_t bytes) {
    Charge(ms, static_cast<long>(static_cast<double>(bytes) * kPerByte));
}

// The end is found from the length, so the subject may contain zero bytes. Patterns have no such
// end pointer: the matcher stops at their first '\0'.
void InitState(MatchState* ms, lua_State* L, const char* s, size_t length) {
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + length;
    ms->level = 0;
    ms->depth = 0;
    ms->steps = 0;
}

// Turns the digit of a back reference into a capture index: '1' becomes 0. "%0" gives -1 and is
// refused, as is a capture not opened yet or still open, such as "(a%1)".
int CheckCapture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// Finds the capture that a ')' closes by searching from the newest down. In "((a)b)" the first ')'
// closes index 1; the second finds that one finished and closes index 0.
int CaptureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after the single-character item at p, where a repetition suffix may
// stand. The item must not be empty: callers handle the pattern's '\0' first. The error calls do
// not return, so no read goes past the terminator.
const char* ClassEnd(MatchState* ms, const char* p) {
    const char* start = p;
    switch (*p++) {
        case kEsc:
            if (*p == '\0') luaL_error(ms->L, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[':
            if (*p == '^') p++;
            // The test comes after the first step, so a ']' directly after "[" or "[^" is an
            // ordinary member: in "[]]" the first ']' is consumed and the second closes the set.
            do {  // look for the closing ']'
                if (*p == '\0') luaL_error(ms->L, "malformed pattern (missing ']')");
                if (*(p++) == kEsc && *p != '\0') p++;  // skip escapes such as "%]"
            } while (*p != ']');
            ChargeBytes(ms, static_cast<size_t>(p - start));
            return p + 1;
        default:
            return p;
    }
}

// Tests c against the letter after '%'. An upper-case letter gives the opposite of its lower-case
// class: for 'D' and '7', isdigit is true and the result is 0. Any other character stands for
// itself, so "%." matches only a dot.
int MatchClass(int c, int cl) {
    int res;
    switch (std::tolower(cl)) {
        case 'a':
            res = std::isalpha(c);
            break;
        case 'c':
            res = std::iscntrl(c);
            break;
        case 'd':
            res = std::isdigit(c);
            break;
        case 'l':
            res = std::islower(c);
            break;
        case 'p':
            res = std::ispunct(c);
            break;
        case 's':
            res = std::isspace(c);
            break;
        case 'u':
            res = std::isupper(c);
            break;
        case 'w':
            res = std::isalnum(c);
            break;
        case 'x':
            res = std::isxdigit(c);
            break;
        case 'z':
            res = (c == 0);
            break;
        default:
            return cl == c;
    }
    return std::islower(cl) ? res : !res;
}

// The class [...] from p to ec (its ']'): every test scans it.
int MatchBracketClass(MatchState* ms, int c, const char* p, const char* ec) {
    ChargeBytes(ms, static_cast<size_t>(ec - p));
    int sig = 1;
    // In a negated set a hit returns 0 and running off the end returns 1, so the loop below serves
    // both kinds.
    if (*(p + 1) == '^') {
        sig = 0;
        p++;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            p++;
            if (MatchClass(c, Uchar(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (Uchar(*(p - 2)) <= c && c <= Uchar(*p)) return sig;
        } else if (Uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

// Tests one character against the item from p to ep, where ep comes from ClassEnd; for a set, ep -
// 1 is therefore its ']'. The caller must first check that the subject has a character left.
int SingleMatch(MatchState* ms, int c, const char* p, const char* ep) {
    switch (*p) {
        case '.':
            return 1;
        case kEsc:
            return MatchClass(c, Uchar(*(p + 1)));
        case '[':
            return MatchBracketClass(ms, c, p, ep - 1);
        default:
            return Uchar(*p) == c;
    }
}

const char* Match(MatchState* ms, const char* s, const char* p);

// Handles "%bxy" with p at x. The count of open pairs starts at 1: for "%b()" on "(a(b)c)" it goes
// 2, 1, 0 and the result is just past the last ')'.
const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
    if (*p == 0 || *(p + 1) == 0) luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    int b = *p;
    int e = *(p + 1);
    int cont = 1;
    while (++s < ms->srcEnd) {
        Step(ms);
        // The closing character is tested first, so with two equal delimiters, as in "%b||", the
        // next one ends the match instead of nesting.
        if (*s == e) {
            if (--cont == 0) return s + 1;
        } else if (*s == b) {
            cont++;
        }
    }
    return nullptr;
}

// Handles '*' and, after one compulsory match, '+'. ep is at the suffix, so the rest of the
// pattern starts at ep + 1. For "a*ab" on "aaab" it counts 3, the rest "ab" fails there, and with
// 2 it matches. The count 0 is tried last.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && SingleMatch(ms, Uchar(*(s + i)), p, ep)) {
        Step(ms);
        i++;
    }
    // Try the rest with the most repetitions first.
    while (i >= 0) {
        const char* res = Match(ms, s + i, ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// Handles the '-' suffix: the rest is tried before each further repetition, so the shortest one
// that lets the whole pattern match wins.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        const char* res = Match(ms, s, ep + 1);
        if (res) return res;
        if (s < ms->srcEnd && SingleMatch(ms, Uchar(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

// Opens a capture and matches the rest of the pattern inside this call, so that a failure can take
// the capture back before the caller tries another way.
const char* StartCapture(MatchState* ms, const char* s, const char* p, int what) {
    int level = ms->level;
    if (level >= LUA_MAXCAPTURES) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = Match(ms, s, p);
    if (!res) ms->level--;
    return res;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p) {
    int l = CaptureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = Match(ms, s, p);
    // Reopens the capture, because an earlier choice may be retried and reach a ')' again, which
    // must find it unfinished.
    if (!res) ms->capture[l].len = kCapUnfinished;
    return res;
}

// Matches the text of an earlier capture again, byte for byte: "(a+)-%1" accepts "aa-aa".
const char* MatchCapture(MatchState* ms, const char* s, int l) {
    l = CheckCapture(ms, l);
    size_t len = static_cast<size_t>(ms->capture[l].len);
    ChargeBytes(ms, len);
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

const char* MatchItems(MatchState* ms, const char* s, const char* p);

// The way into the matcher for all recursion, so that depth counts each nested level. An error
// leaves depth raised, which does no harm because it abandons the whole call.
const char* Match(MatchState* ms, const char* s, const char* p) {
    if (++ms->depth > kMaxMatchDepth) luaL_error(ms->L, "pattern too complex");
    const char* res = MatchItems(ms, s, p);
    ms->depth--;
    return res;
}

// Lua 5.1's matcher: one pattern item after the other, recursing where it must backtrack.
const char* MatchItems(MatchState* ms, const char* s, const char* p) {
    // Items that need no second try go round this loop instead of recursing, so a long literal
    // pattern uses only one level of depth.
    for (;;) {
        Step(ms);
        switch (*p) {
            case '(':
                if (*(p + 1) == ')') return StartCapture(ms, s, p + 2, kCapPosition);
                return StartCapture(ms, s, p + 1, kCapUnfinished);
            case ')':
                return EndCapture(ms, s, p + 1);
            case '\0':
                return s;
            case '$':
                // '$' is an anchor only as the last pattern character; elsewhere it falls through
                // to the single-character code and matches itself.
                if (*(p + 1) == '\0') return s == ms->srcEnd ? s : nullptr;
                break;
            case kEsc:
                if (*(p + 1) == 'b') {
                    s = MatchBalance(ms, s, p + 2);
                    if (!s) return nullptr;
                    // Skips the four characters of "%bxy".
                    p += 4;
                    continue;
                }
                if (*(p + 1) == 'f') {
                    p += 2;
                    if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                    const char* ep = ClassEnd(ms, p);
                    // Taken from the start of the whole subject, not from where the search began,
                    // so a search starting in mid-word still sees the preceding letter. "%f[%a]"
                    // matches where a letter follows a non-letter, and consumes nothing.
                    char previous = (s == ms->srcInit) ? '\0' : *(s - 1);
                    // At the end of the subject the next character reads as '\0' (Lua texts
                    // always end with one).
                    if (MatchBracketClass(ms, Uchar(previous), p, ep - 1) ||
                        !MatchBracketClass(ms, Uchar(*s), p, ep - 1))
                        return nullptr;
                    p = ep;
                    continue;
                }
                if (std::isdigit(Uchar(*(p + 1)))) {
                    s = MatchCapture(ms, s, Uchar(*(p + 1)));
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
        }
        // A single-character item, perhaps with a repetition suffix.
        const char* ep = ClassEnd(ms, p);
        // At the subject's end m is 0 without reading a character; '?', '*' and '-' can still
        // succeed there with no repetition.
        int m = s < ms->srcEnd && SingleMatch(ms, Uchar(*s), p, ep);
        switch (*ep) {
            case '?': {
                const char* res;
                // Only the attempt that takes the character recurses; skipping the item continues
                // in this loop.
                if (m && (res = Match(ms, s + 1, ep + 1)) != nullptr) return res;
                p = ep + 1;
                continue;
            }
            case '*':
                return MaxExpand(ms, s, p, ep);
            case '+':
                return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
            case '-':
                return MinExpand(ms, s, p, ep);
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
        }
    }
}

// Pushes capture i as text, or as a 1-based position for "()": "()ll" in "hello" gives 3. With no
// captures, index 0 means the whole match from s to e, so "%1" in a gsub replacement works without
// parentheses.
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i == 0) {
            ChargeBytes(ms, static_cast<size_t>(e - s));
            lua_pushlstring(ms->L, s, e - s);  // the whole match
        } else {
            luaL_error(ms->L, "invalid capture index");
        }
    } else {
        ptrdiff_t l = ms->capture[i].len;
        if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
        if (l == kCapPosition) {
            lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
        } else {
            ChargeBytes(ms, static_cast<size_t>(l));
            lua_pushlstring(ms->L, ms->capture[i].init, l);
        }
    }
}

// Pushes all captures and returns their number. Without any, the whole match is pushed, unless s
// is null: find passes null because it already reports the match by its positions.
int PushCaptures(MatchState* ms, const char* s, const char* e) {
    int levels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; i++) PushOneCapture(ms, i, s, e);
    return levels;
}

// Turns a negative position into one counted from the end: -3 in a text of 10 gives 8. Positions
// before the start give 0, which FindAux then moves to the first character.
ptrdiff_t RelativePosition(ptrdiff_t pos, size_t len) {
    if (pos < 0) pos += static_cast<ptrdiff_t>(len) + 1;
    return pos >= 0 ? pos : 0;
}

const char* FindPlain(const char* s, size_t ls, const char* p, size_t lp) {
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    const void* found = memmem(s, ls, p, lp);
    return static_cast<const char*>(found);
}

// Shared by find and match. Positions are 1-based in Lua and offsets 0-based here, and a start
// beyond the end is moved to the end, where an empty match is still possible.
int FindAux(lua_State* L, bool find) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init < 0)
        init = 0;
    else if (static_cast<size_t>(init) > ls)
        init = static_cast<ptrdiff_t>(ls);
    MatchState ms;
    InitState(&ms, L, s, ls);
    ChargeBytes(&ms, lp);  // looking for special characters
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
        // Paid in full before the search, since nothing can be charged while memmem runs.
        ChargeBytes(&ms, ls - init + lp);
        Settle(&ms);
        const char* found = FindPlain(s + init, ls - init, p, lp);
        if (found) {
            lua_pushinteger(L, found - s + 1);
            // The end position is inclusive, so an empty pattern found at the start gives 1 and 0.
            lua_pushinteger(L, found - s + lp);
            return 2;
        }
    } else {
        bool anchor = *p == '^';
        if (anchor) p++;
        const char* s1 = s + init;
        do {
            ms.level = 0;
            ms.depth = 0;
            const char* res = Match(&ms, s1, p);
            if (res) {
                int results = 0;
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, res - s);
                    results = PushCaptures(&ms, nullptr, nullptr) + 2;
                } else {
                    results = PushCaptures(&ms, s1, res);
                }
                Settle(&ms);
                return results;
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    Settle(&ms);
    lua_pushnil(L);
    return 1;
}

int StrFind(lua_State* L) {
    return FindAux(L, true);
}

int StrMatch(lua_State* L) {
    return FindAux(L, false);
}

// One step of the gmatch iterator. The closure's upvalues are the subject, the pattern and the
// offset to resume from; they also keep both texts alive between calls. A '^' gets no special
// treatment here and matches itself.
int GmatchAux(lua_State* L) {
    size_t ls;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    MatchState ms;
    InitState(&ms, L, s, ls);
    for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd;
         src++) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, src, p);
        if (e) {
            lua_Integer next = e - s;
            // Without this the next call would find the same empty match again. At the end of the
            // subject the offset becomes length + 1, so the next call skips the loop and returns
            // nothing, which ends a for loop.
            if (e == src) next++;  // an empty match moves on by one
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            int results = PushCaptures(&ms, src, e);
            Settle(&ms);
            return results;
        }
    }
    Settle(&ms);
    return 0;
}

int StrGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops extra arguments so that the offset becomes the third upvalue. The checks above have
    // already turned number arguments into strings in place.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchAux, 3);
    return 1;
}

// Appends the replacement with its escapes expanded: "%0" is the whole match, "%1" to "%9" are
// captures, and '%' before another character gives that character.
void AddReplacementText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    const char* news = lua_tolstring(ms->L, 3, &l);
    ChargeEachByte(ms, l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEsc) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;  // the escape character
        if (!std::isdigit(Uchar(news[i]))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            ChargeEachByte(ms, static_cast<size_t>(e - s));
            luaL_addlstring(b, s, e - s);
        } else {
            PushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

// Appends the replacement for one match. Whatever is pushed here must be gone on return, because
// luaL_Buffer keeps its pieces on the same Lua stack; luaL_addvalue removes the one value left.
void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            AddReplacementText(ms, b, s, e);
            return;
        case LUA_TFUNCTION: {
            Charge(ms, static_cast<long>(kPerCall));
            lua_pushvalue(L, 3);
            int n = PushCaptures(ms, s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            // The key is the first capture, or the whole match when there are none. The lookup
            // honours metamethods, so it may run script code.
            PushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default:
            break;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false keep the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, e - s);
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    // lua_objlen turns a number into its text, so the length charged is that of the bytes added.
    ChargeBytes(ms, lua_objlen(L, -1));
    luaL_addvalue(b);
}

int StrGsub(lua_State* L) {
    size_t srcl;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checkstring(L, 2);
    int tr = lua_type(L, 3);
    // The default cannot cut the work short: a text of n characters has at most n + 1 matches, as
    // when "" matches "abc" before each character and at the end.
    int maxSubstitutions = luaL_optint(L, 4, static_cast<int>(srcl + 1));
    bool anchor = *p == '^';
    if (anchor) p++;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    int n = 0;
    MatchState ms;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    InitState(&ms, L, src, srcl);
    while (n < maxSubstitutions) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, src, p);
        if (e) {
            // Counted even when the replacement is nil or false and the original text stays, so
            // the second result is the number of matches.
            n++;
            AddValue(&ms, &b, src, e);
        }
        // After an empty match or none, one character is copied unchanged so the loop moves on.
        // gsub("abc", "", "-") thus gives "-a-b-c-" and 4.
        if (e && e > src)
            src = e;
        else if (src < ms.srcEnd)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor) break;
    }
    ChargeEachByte(&ms, static_cast<size_t>(ms.srcEnd - src));
    // Appends what was not examined because of the anchor or the substitution limit; with a limit
    // of 0 that is the whole subject.
    luaL_addlstring(&b, src, ms.srcEnd - src);
    luaL_pushresult(&b);
    Settle(&ms);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

// Call it after the string library is opened: without its table nothing is replaced. The entries
// are changed in place, so calls such as s:find(p), which look in the same table, get them too.
void InstallBoundedMatching(lua_State* L) {
    // The library's own table (the global may have been replaced by a script).
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, LUA_STRLIBNAME);
    if (lua_istable(L, -1)) {
        const luaL_Reg functions[] = {{"find", StrFind},
                                      {"match", StrMatch},
                                      {"gmatch", StrGmatch},
                                      {"gsub", StrGsub},
                                      {"gfind", StrGmatch}};
        for (const luaL_Reg& f : functions) {
            lua_getfield(L, -1, f.name);
            bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!present) continue;  // gfind exists only with Lua's compatibility option
            lua_pushcfunction(L, f.func);
            lua_setfield(L, -2, f.name);
        }
    }
    // Removes the string entry, table or not, and the table of loaded libraries, leaving the stack
    // as it was.
    lua_pop(L, 2);
}

}  // namespace LuaPlus::detail
