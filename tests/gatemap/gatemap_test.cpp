/*
 * Runs the gateway login map against a scripted login client and checks what callers get back,
 * which client calls were made and what was traced. The table test plays short call sequences: the
 * client answers logins from a queue of results first, then with handles counted up from 1, and
 * records its calls. The map and its user count are process-wide, so a test must pair its inits
 * with finis or the next one starts with a map already in place. The other tests cover the trace
 * text, threads that share logins, and keeping the password out of the output.
 */
#include "gatemap/gatemap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qlog/qlog.h"
#include "win32/sysinfo.h"
#include "zul_client/zul_client.h"
#include "zul_client/zul_client_test.h"

namespace {

// The strings are copied with strcpy, which checks no length, so a password passed in must fit
// szPassword together with its terminator.
ZUL_LOGIN_INFO MakeLogin(const char* password = "S3cr3t-Pa55") {
    ZUL_LOGIN_INFO info{};
    strcpy(info.szAddress, "127.0.0.1");
    info.nPort = 7660;
    strcpy(info.szUserName, "operator");
    strcpy(info.szPassword, password);
    return info;
}

// AddNullInfo is an operation of its own because a Step carries only an int and so cannot say that
// the login pointer is null.
enum class Op { Init, Fini, Add, AddNullInfo, Get, Clear, SetInitResult, LogoutsSoFar };

// For Clear and SetInitResult the runner compares nothing, so their expected value is only a
// filler.
struct Step {
    Op op;
    int arg;       // gateway id, or the init result for SetInitResult
    int expected;  // the call's result (LogoutsSoFar: number of logouts made so far)
};

// The counts cover the whole row. init_calls includes client inits that failed and login_calls
// includes refused logins, while logouts lists handles in the order they were given back. traces
// counts one line for an init, failed or not, and one for a fini that had a user to release.
struct Row {
    const char* name;
    int init_result;
    std::vector<int> queued_logins;
    std::vector<Step> steps;  // each row ends with no user left: the state is process-wide
    int init_calls;
    int fini_calls;
    size_t login_calls;
    std::vector<int> logouts;
    size_t traces;
};

// In the ascending-id row, gateways 3, 1 and 2 get the queued handles 10, 30 and 20. The last fini
// walks ids 1, 2, 3 and so logs out 30, 20, 10, which is neither the order of login nor that of
// the handles.
const Row kRows[] = {
    {"second user keeps the map; the last fini logs out",
     0,
     {},
     {{Op::Init, 0, 0},
      {Op::Init, 0, 0},
      {Op::Add, 1, 1},
      {Op::Fini, 0, 0},
      {Op::LogoutsSoFar, 0, 0},
      {Op::Get, 1, 1},
      {Op::Fini, 0, 0},
      {Op::Get, 1, -1}},
     1,
     1,
     1,
     {1},
     4},
    {"fini without a user does nothing", 0, {}, {{Op::Fini, 0, 0}, {Op::Get, 0, -1}}, 0, 0, 0, {}, 0},
    {"same id twice logs in once",
     0,
     {},
     {{Op::Init, 0, 0}, {Op::Add, 5, 1}, {Op::Add, 5, 1}, {Op::Get, 5, 1}, {Op::Fini, 0, 0}},
     1,
     1,
     1,
     {1},
     2},
    {"bad arguments and no map give -1 without a login",
     0,
     {},
     {{Op::Add, 1, -1},
      {Op::Get, 1, -1},
      {Op::Init, 0, 0},
      {Op::Add, -1, -1},
      {Op::AddNullInfo, 2, -1},
      {Op::Get, -1, -1},
      {Op::Fini, 0, 0}},
     1,
     1,
     0,
     {},
     2},
    {"a refused login passes its result through and is not remembered",
     0,
     {0, -5},
     {{Op::Init, 0, 0},
      {Op::Add, 1, 0},
      {Op::Get, 1, -1},
      {Op::Add, 2, -5},
      {Op::Get, 2, -1},
      {Op::Add, 1, 1},
      {Op::Fini, 0, 0}},
     1,
     1,
     3,
     {1},
     2},
    {"last fini logs out in ascending gateway id",
     0,
     {10, 30, 20},
     {{Op::Init, 0, 0}, {Op::Add, 3, 10}, {Op::Add, 1, 30}, {Op::Add, 2, 20}, {Op::Fini, 0, 0}},
     1,
     1,
     3,
     {30, 20, 10},
     2},
    {"failed client init gives -1, counts the user, refuses logins and is retried",
     7,
     {},
     {{Op::Init, 0, -1},
      {Op::Add, 1, -1},
      {Op::SetInitResult, 0, 0},
      {Op::Init, 0, 0},
      {Op::Add, 1, 1},
      {Op::Fini, 0, 0},
      {Op::LogoutsSoFar, 0, 0},  // the user of the failed init still holds the map
      {Op::Fini, 0, 0}},
     2,
     1,
     1,
     {1},
     4},
    {"client never initialised: no client fini at the end",
     7,
     {},
     {{Op::Init, 0, -1}, {Op::Fini, 0, 0}},
     1,
     0,
     0,
     {},
     2},
    {"cleared handles are forgotten and not logged out",
     0,
     {},
     {{Op::Init, 0, 0},
      {Op::Add, 1, 1},
      {Op::Add, 2, 2},
      {Op::Clear, 0, 0},
      {Op::Get, 1, -1},
      {Op::Get, 2, -1},
      {Op::Fini, 0, 0}},
     1,
     1,
     2,
     {},
     2},
    {"init after the last fini initialises the client again",
     0,
     {},
     {{Op::Init, 0, 0},
      {Op::Add, 4, 1},
      {Op::Fini, 0, 0},
      {Op::Init, 0, 0},
      {Op::Get, 4, -1},
      {Op::Fini, 0, 0}},
     2,
     2,
     1,
     {1},
     4},
};

}  // namespace

TEST(Gatemap, CallSequencesGiveTheConventionsResults) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The recorded calls and the handle numbering must start afresh here, since the rows
        // expect totals of their own and a first unqueued handle of 1.
        zul_client_test::Reset();
        zul_client_test::SetInitResult(row.init_result);
        zul_client_test::QueueLoginResults(row.queued_logins);
        // Declared inside the loop so that the capture holds the lines of one row only.
        win32::DebugOutputCapture traces;
        ZUL_LOGIN_INFO login = MakeLogin();
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.op) {
                case Op::Init:
                    EXPECT_EQ(ZULOPerInit(), step.expected);
                    break;
                case Op::Fini:
                    EXPECT_EQ(ZULOPerFini(), step.expected);
                    break;
                case Op::Add:
                    EXPECT_EQ(AddZulInfo(step.arg, &login), step.expected);
                    break;
                case Op::AddNullInfo:
                    EXPECT_EQ(AddZulInfo(step.arg, nullptr), step.expected);
                    break;
                case Op::Get:
                    EXPECT_EQ(GetZulClientHandleByZulId(step.arg), step.expected);
                    break;
                case Op::Clear:
                    ClearZULClientHandleMap();
                    break;
                case Op::SetInitResult:
                    zul_client_test::SetInitResult(step.arg);
                    break;
                case Op::LogoutsSoFar:
                    // Read in mid-sequence, this shows which fini did the logout; the totals after
                    // the loop could not tell an early logout from a late one.
                    EXPECT_EQ(zul_client_test::GetCalls().logouts.size(), static_cast<size_t>(step.expected));
                    break;
            }
        }
        // A copy taken before the closing fini below, so that call cannot alter the totals being
        // compared.
        zul_client_test::Calls calls = zul_client_test::GetCalls();
        EXPECT_EQ(calls.init, row.init_calls);
        EXPECT_EQ(calls.fini, row.fini_calls);
        EXPECT_EQ(calls.logins.size(), row.login_calls);
        EXPECT_EQ(calls.logouts, row.logouts);
        EXPECT_EQ(traces.lines().size(), row.traces);
        EXPECT_EQ(ZULOPerFini(), 0);  // no user left behind for the next row
        EXPECT_EQ(GetZulClientHandleByZulId(0), -1);
    }
}

// The number is the count after the call has changed it, so two inits give 1 and 2 and two finis
// give 1 and 0. The space and newline at the end are part of the expected text.
TEST(Gatemap, TracesTheCallerCountAsWideDebuggerOutput) {
    zul_client_test::Reset();
    win32::DebugOutputCapture traces;
    ZULOPerInit();
    ZULOPerInit();
    ZULOPerFini();
    ZULOPerFini();
    EXPECT_EQ(traces.lines(), (std::vector<std::string>{"m_siInitCount is 1 \n", "m_siInitCount is 2 \n",
                                                        "m_siInitCount is 1 \n", "m_siInitCount is 0 \n"}));
}

// Four threads ask for the same 50 gateways, which makes 200 adds but must lead to only 50 logins.
// None of them calls fini, so the map outlives them and is still there for the checks and for the
// leavers.
TEST(Gatemap, ConcurrentUsersShareOneLoginPerGateway) {
    zul_client_test::Reset();
    constexpr int kThreads = 4, kGateways = 50;
    // Sized in full before the threads start; each thread writes only to its own inner vector, so
    // no lock is needed.
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kGateways));
    std::vector<std::thread> users;
    for (int t = 0; t < kThreads; ++t)
        users.emplace_back([t, &seen] {
            ZUL_LOGIN_INFO login = MakeLogin();
            ASSERT_EQ(ZULOPerInit(), 0);
            for (int i = 0; i < kGateways; ++i) {
                // The starting ids are 0, 13, 26 and 39, so the threads meet new gateways at
                // different moments; thread 3 wraps round to id 0 at i = 11.
                int id = (i + t * 13) % kGateways;  // each thread in its own order
                int handle = AddZulInfo(id, &login);
                EXPECT_GT(handle, 0);
                EXPECT_EQ(GetZulClientHandleByZulId(id), handle);
                seen[t][id] = handle;
            }
        });
    for (auto& u : users) u.join();
    // Equal rows mean that whichever thread logged a gateway in, the others were given that same
    // handle.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(zul_client_test::GetCalls().logins.size(), static_cast<size_t>(kGateways));

    // The users leave on new threads, so a user is a plain count and not tied to the thread that
    // called init. Only the last of the four finis may log out and shut the client down.
    std::vector<std::thread> leavers;
    for (int t = 0; t < kThreads; ++t) leavers.emplace_back([] { ZULOPerFini(); });
    for (auto& l : leavers) l.join();
    zul_client_test::Calls calls = zul_client_test::GetCalls();
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(calls.fini, 1);
    EXPECT_EQ(calls.logouts.size(), static_cast<size_t>(kGateways));
    EXPECT_TRUE(zul_client_test::OpenSessions().empty());
}

TEST(Gatemap, NoLogOrTraceCarriesThePassword) {
    zul_client_test::Reset();
    // With one result queued, the first add is refused with -9 and the second logs in, so both
    // outcomes pass through the captures.
    zul_client_test::QueueLoginResults({-9});  // a refused login logs too
    qlog::Capture log;
    win32::DebugOutputCapture traces;
    ZUL_LOGIN_INFO login = MakeLogin("Xy-very-secret-42");
    ASSERT_EQ(ZULOPerInit(), 0);
    EXPECT_EQ(AddZulInfo(1, &login), -9);
    EXPECT_GT(AddZulInfo(1, &login), 0);
    ZULOPerFini();
    // Without this check the two below would also pass if nothing had been logged at all.
    EXPECT_TRUE(log.contains("operator"));  // the login was logged, by user name
    EXPECT_EQ(log.count("Xy-very-secret-42"), 0u);
    EXPECT_FALSE(traces.contains("Xy-very-secret-42"));
}
