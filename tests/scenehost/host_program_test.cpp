// The real host program against the control's end of the pipe: hand-shake and placement,
// the numbered commands and their answers, events back, hostile command texts, language
// switching, and either side going away.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>

#include "host_fixture.h"
#include "platform_server/SamplePlatformServer.h"
#include "sample_camera_process.h"
#include "upload_server.h"

namespace hosttest {
namespace {

// A complete start-preview text that command 1 answers with ERROR_SUCC: the addresses are strings,
// the ports plain numbers. The same text with a quoted port is refused in the table of bad texts
// below.
const char kPreview[] =
    R"({"monitorName":"Gate 1","monitorNo":"C001","DXWIP":"10.1.2.3","DXWPort":7000,"mediaIP":"10.1.2.4","mediaPort":554})";
// A well-formed snapshot text for tests in which no window plays, so the upload fails for want of
// a picture and not because of the text.
const char kSnap[] =
    R"({"URL":"http://127.0.0.1:9/upload?token=secret","monitorNo":"C001","monitorName":"../Gate 1","accountId":"a","randomPatrolId":"p","gatewayNo":"g"})";

// Plain ints, so that they compare directly with the type that Command writes through its int
// pointer. ERROR_UNKNOWN is also what Command yields when an answer carries no type, so below it
// is the ordinary result of the commands other than 1.
constexpr int kUnknown = oc::ERROR_UNKNOWN;
constexpr int kFail = oc::ERROR_FAIL;
constexpr int kSucc = oc::ERROR_SUCC;

// Takes no lock itself. Code that polls the events on its own must lock the recorder's mutex
// first, as the preview effect below does; predicates given to Wait call it directly.
int CountEvents(unsigned type) {
    int n = 0;
    for (auto& e : ControlRecorder::Get().events) n += e.type == type;
    return n;
}

TEST_F(HostProgramTest, HandShakeAnnouncesTheWindowAndPlacesTheHostInTheControlsWindow) {
    StartConnectedHost();
    {
        // The lock ends with this block, so it is not held during the calls to the host that
        // follow.
        std::lock_guard<std::mutex> lock(recorder().mutex);
        ASSERT_EQ(recorder().exe_windows.size(), 1u);
        EXPECT_NE(recorder().exe_windows[0], 0);
    }
    // The window was announced before start-up reported success.
    std::string log = Log();
    EXPECT_NE(log.find("CScenehostDlg::OnCreate>,OnCreate success"), std::string::npos);

    ASSERT_FALSE(SendControlWindow(7995393).Failed());
    EXPECT_TRUE(WaitLog("inside window 7995393"));
    ASSERT_FALSE(SendControlSize(10, 20, 300, 200).Failed());
    EXPECT_TRUE(WaitLog("placed at 10,20 size 300x200"));
    EXPECT_TRUE(WaitLog("live view 300x200")) << "the live-view dialog fills the host";
    ASSERT_FALSE(SendControlSize(0, 0, 800, 600).Failed());
    EXPECT_TRUE(WaitLog("live view 800x600"));

    // A null window is answered and changes nothing.
    ASSERT_FALSE(SendControlWindow(0).Failed());
    ASSERT_FALSE(Command(0, "").Failed());  // a round trip after it
    // The one line is that of window 7995393; a second would mean that the null window was taken.
    // CountLog reads the log once without waiting, which is why a round trip comes first.
    EXPECT_EQ(CountLog("inside window"), 1u);
}

TEST_F(HostProgramTest, HostThatCannotReachAControlEndsWithoutAWindow) {
    // A pipe name without a listener, a quoted program path and an empty string. StartHost passes
    // each as the sole argument, so the host has to treat all three as a pipe it cannot connect
    // to.
    struct Case {
        const char* command_line;
    } cases[] = {{"{no-control-listens-here}"}, {"\"/opt/scenehost/scenehost.exe\""}, {""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command_line);
        // The three runs share one working folder. A log left by the run before would already hold
        // the failure line and satisfy the check for this one.
        std::filesystem::remove(work_dir_ / "host.log");
        StartHost(c.command_line);
        // WaitExit also reaps the child and zeroes host_, so the log is complete when it is read
        // and host_ is free for the next turn.
        EXPECT_EQ(WaitExit(20000), 0);
        EXPECT_NE(Log().find(" InitTransfer fail"), std::string::npos);
        EXPECT_EQ(Log().find("CScenehostDlg::OnCreate>,OnCreate success"), std::string::npos);
    }
    // Looked at after all three runs have ended, so a window announced late in any of them would
    // be seen too.
    std::lock_guard<std::mutex> lock(recorder().mutex);
    EXPECT_TRUE(recorder().exe_windows.empty());
}

// Polls `done` until it holds or `timeout_ms` have passed.
bool PollUntil(const std::function<bool()>& done, int timeout_ms) {
    // Only the sleeps are counted, so the time spent inside `done` comes on top: 60000 ms means
    // 3001 turns of 20 ms plus whatever the calls take.
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, for an effect that arrived during the final sleep.
    return done();
}

TEST_F(HostProgramTest, EachCommandHasItsEffectAndItsAnswer) {
    // The sample camera behind the sample platform server and an upload server, all on loopback.
    platform_server::SamplePlatformServer platform;
    // Port 0 lets the system pick a free port, so the command text below has to be built from
    // port() after this call.
    ASSERT_TRUE(platform.Start(0, "127.0.0.1"));
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    uploadtest::UploadServer uploads;
    uploads.Answer(200, "stored");
    // Has to come before the host starts, since it puts the wall's skins, scripts and settings
    // into the folder the program runs from.
    UseWallResources();
    StartConnectedHost();
    const std::string start = R"({"monitorName":"Gate 1","monitorNo":"C001","DXWIP":"127.0.0.1","DXWPort":)" +
                              std::to_string(platform.port()) + R"(,"mediaIP":"127.0.0.1","mediaPort":)" +
                              std::to_string(camera.port()) + "}";
    // The token in the address is there for the end of the test, which searches the host's whole
    // log for "secret".
    const std::string snap = R"({"URL":")" + uploads.Url() +
                             R"(?token=secret","monitorNo":"C001","monitorName":"Gate 1","accountId":"a",)"
                             R"("randomPatrolId":"p","gatewayNo":"g"})";
    // Makes an effect that holds once the log contains `line`. The closure keeps just the pointer,
    // so pass string literals, which outlive the table.
    auto logged = [this](const char* line) {
        return [this, line] { return Log().find(line) != std::string::npos; };
    };
    // The order of the rows matters: the snapshot of command 8 needs the tile that command 1
    // started. `type` and `reason` are compared with the immediate answer, while `effect` is
    // polled afterwards.
    struct Case {
        int cmd;
        std::string text;
        int type;
        const char* reason;
        std::function<bool()> effect;  // null: the command has none
    } cases[] = {
        // A tile plays the camera and the control hears of it.
        {1, start, kSucc, "<absent>",
         [] {
             std::lock_guard<std::mutex> lock(recorder().mutex);
             return CountEvents(oc::EVENT_PREVIEW_SUC) >= 1;
         }},
        // The PTZ settings and the tip stay inside the host: what it logs of them.
        {2, R"(<ptz3dMode cameraSysCode="C001" open3d="1"/>)", kUnknown, "<absent>",
         logged("camera C001 3D mode 1")},
        {3, R"(<ptzSpeed cameraSysCode="C001" speed="5"/>)", kUnknown, "<absent>",
         logged("camera C001 speed 5")},
        {4, R"(<exceptionInfo cameraSysCode="C001" content="Lens &amp; cover"/>)", kUnknown, "<absent>",
         logged("tip shown: Lens & cover")},
        {5,
         R"(<ptzSetResult><camera sysCode="C001"/><ptzset typename="cruise" index="3" name="Round"/></ptzSetResult>)",
         kUnknown, "<absent>", logged("camera C001 cruise 3 \"Round\"\n")},
        // The snapshot reaches the upload server and its success reaches the control. Until the
        // tile has shown a picture there is none to take, so the page asks again meanwhile: after
        // a few seconds without an upload (an ask answered with a picture is uploaded well
        // within them, even on a loaded machine), and never while one may still be on its way.
        {8, snap, kUnknown, "<absent>",
         [&, lastAsk = std::chrono::steady_clock::time_point()]() mutable {
             // lastAsk lives in the closure and keeps its value between polls, because PollUntil
             // takes the std::function by reference.
             const auto now = std::chrono::steady_clock::now();
             // The first poll comes right after the table's own command, so it starts the clock.
             // With no upload after more than 3 seconds the command is sent again and the clock
             // restarts.
             if (lastAsk == std::chrono::steady_clock::time_point()) lastAsk = now;  // the table's ask
             if (uploads.Requests().empty() && now - lastAsk > std::chrono::seconds(3)) {
                 Command(8, snap);
                 lastAsk = now;
             }
             // Locked after the repeated command above, so the mutex is not held while Command
             // waits for the host.
             std::lock_guard<std::mutex> lock(recorder().mutex);
             // Asks made before there was a picture may leave results with int_param 0, which are
             // passed over. A success counts only with exactly one upload: with two requests this
             // stays false until the time runs out.
             for (auto& e : recorder().events)
                 if (e.type == oc::EVENT_UPLOADRESULT && e.int_param == 1)
                     return uploads.Requests().size() == 1;
             return false;
         }},
        {0, start, kUnknown, "<absent>", nullptr},
        {6, start, kUnknown, "<absent>", nullptr},
        {9, start, kUnknown, "<absent>", nullptr},
        {-1, start, kUnknown, "<absent>", nullptr},
    };
    // Commands 0, 6, 9 and -1 carry the complete start-preview text on purpose: had one of them
    // started a preview, the count of "handed on" after the loop would exceed 1.
    for (const Case& c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.cmd));
        int type = -1;
        std::string reason;
        auto outcome = Command(c.cmd, c.text, &type, &reason);
        // Failed() tells whether the call itself went through, not whether the host liked the
        // text; without an answer, type and reason mean nothing, so the test stops here.
        ASSERT_FALSE(outcome.Failed()) << outcome.ErrorText();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(reason, c.reason);
        if (c.effect) {
            EXPECT_TRUE(PollUntil(c.effect, 60000)) << Log();
        }
    }
    // Only the start-preview command starts anything, and the upload token is not logged.
    EXPECT_EQ(CountLog("handed on"), 1u);
    EXPECT_EQ(Log().find("secret"), std::string::npos);
    std::lock_guard<std::mutex> lock(recorder().mutex);
    for (auto& e : recorder().events) EXPECT_NE(e.type, static_cast<unsigned>(oc::EVENT_PREVIEW_FAIL));
}

TEST_F(HostProgramTest, AStartedPreviewIsReportedToTheControl) {
    // The sample camera behind the sample platform server, both on loopback.
    platform_server::SamplePlatformServer platform;
    ASSERT_TRUE(platform.Start(0, "127.0.0.1"));
    SampleCameraProcess camera;
    ASSERT_TRUE(camera.ok()) << camera.error();
    UseWallResources();
    StartConnectedHost();
    const std::string start = R"({"monitorName":"Gate 1","monitorNo":"C001","DXWIP":"127.0.0.1","DXWPort":)" +
                              std::to_string(platform.port()) + R"(,"mediaIP":"127.0.0.1","mediaPort":)" +
                              std::to_string(camera.port()) + "}";
    int type = -1;
    ASSERT_FALSE(Command(1, start, &type).Failed());
    EXPECT_EQ(type, kSucc);
    // The ERROR_SUCC above is just the answer to the command. Whether the camera plays arrives
    // later as an event, so it is waited for separately, for up to 60 seconds.
    ASSERT_TRUE(recorder().Wait([] { return CountEvents(oc::EVENT_PREVIEW_SUC) >= 1; }, 60000)) << Log();
    std::lock_guard<std::mutex> lock(recorder().mutex);
    for (auto& e : recorder().events) {
        EXPECT_NE(e.type, static_cast<unsigned>(oc::EVENT_PREVIEW_FAIL));
        if (e.type == oc::EVENT_PREVIEW_SUC) {
            // For this event int_param is a window number counted from 0, unlike the upload
            // result, where 1 stands for success and 0 for failure.
            EXPECT_EQ(e.int_param, 0) << "the window that started";
        }
    }
}

TEST_F(HostProgramTest, HostileCommandTextsAreRefusedWithoutHarm) {
    StartConnectedHost();
    const std::string deep(50000, '[');
    // The length is given because the text holds a zero byte: without it the string would end
    // after three bytes, before the brace and the quote.
    std::string binary("\x01\xff<\0{\"", 6);
    struct Case {
        int cmd;
        std::string text;
        int type;
        const char* log;  // the refusal the host logs, if any
    } cases[] = {
        {1, "", kFail, "parse preview json parameters fail"},
        {1, "monitorNo=C001", kFail, "parse preview json parameters fail"},
        {1, deep, kFail, "parse preview json parameters fail"},
        {1, binary, kFail, nullptr},
        {1, "[1,2,3]", kFail, "validate preview parameter fail"},
        {1, R"({"monitorNo":"C1","DXWIP":"10.1.2.3","DXWPort":"7000","mediaIP":"10.1.2.4","mediaPort":554})",
         kFail, "exception detected when parsing preview json parameters"},
        {1,
         R"({"monitorName":{"a":1},"DXWIP":"10.1.2.3","DXWPort":7000,"mediaIP":"10.1.2.4","mediaPort":554})",
         kFail, "exception detected when parsing preview json parameters"},
        {1, R"({"DXWIP":"10.1.2.3","DXWPort":1e300,"mediaIP":"10.1.2.4","mediaPort":554})", kFail,
         "exception detected when parsing preview json parameters"},
        {1, R"({"DXWIP":"10.01.2.3","DXWPort":7000,"mediaIP":"10.1.2.4","mediaPort":554})", kFail,
         "validate preview parameter fail"},
        {1, R"({"DXWIP":"10.1.2.3","DXWPort":7000,"mediaIP":"10.1.2.4","mediaPort":65536})", kFail,
         "validate preview parameter fail"},
        {2, "", kUnknown, nullptr},
        {2, "<ptz3dMode cameraSysCode='C1'", kUnknown, nullptr},
        {2, "<ptz3dMode open3d='1'/>", kUnknown, nullptr},
        {2, binary, kUnknown, nullptr},
        {3, "<ptzSpeed cameraSysCode='C9' speed='99999999999999999999'/>", kUnknown,
         "camera C9 speed 2147483647"},
        {3, "<root><ptzSpeed cameraSysCode='C1' speed='1'/></root>", kUnknown, nullptr},
        {4, "<exceptionInfo cameraSysCode='C1'/>", kUnknown, nullptr},
        {4, "<!DOCTYPE x [<!ENTITY a 'b'>]><exceptionInfo cameraSysCode='C1' content='&a;&a;'/>", kUnknown,
         "tip shown: &a;&a;"},
        {5, "<ptzSetResult><camera/><ptzset typename='preset' index='1' name='x'/></ptzSetResult>", kUnknown,
         nullptr},
        {5, "<ptzSetResult><ptzset typename='preset' index='-99999999999' name='x'/></ptzSetResult>",
         kUnknown, "preset -2147483648"},
        {8, "", kUnknown, "parase json fail"},
        {8, deep, kUnknown, "parase json fail"},
        {8, R"({"URL":"file:///etc/passwd","monitorName":"x"})", kUnknown, "upload address refused"},
        {8, R"({"URL":"gopher://127.0.0.1:25/"})", kUnknown, "upload address refused"},
        {8, R"({"URL":"http://h/u","monitorNo":5})", kUnknown,
         "exception detected when parsing snap json parameters"},
    };
    // Bad texts for commands 2 to 5 are dropped without an error answer. Numbers too large for an
    // int are clamped, not refused: speed 99999999999999999999 is logged as 2147483647 and index
    // -99999999999 as -2147483648.
    for (const Case& c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.cmd) + ": " + c.text.substr(0, 60));
        int type = -1;
        std::string reason;
        auto outcome = Command(c.cmd, c.text, &type, &reason);
        ASSERT_FALSE(outcome.Failed()) << outcome.ErrorText();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(reason, c.type == kFail ? "call SetRealPlayInfo fails" : "<absent>");
        if (c.log) {
            EXPECT_TRUE(WaitLog(c.log));
        }
    }
    // Nothing bad reached the live view, and the host still serves.
    EXPECT_EQ(CountLog("handed on"), 0u);
    EXPECT_EQ(CountLog("3D mode"), 0u);
    EXPECT_EQ(CountLog("tip shown"), 1u) << "only the text whose own entities are not expanded";
    // The empty, nested, file: and gopher: texts are turned down before this line is logged.
    EXPECT_EQ(CountLog("snapshot "), 1u) << "only the http address with a wrong-typed member";
    int type = -1;
    // Has to follow the counts above, because this valid text is itself handed on.
    ASSERT_FALSE(Command(1, kPreview, &type).Failed());
    EXPECT_EQ(type, kSucc);
    // A time of 0 makes WaitExit check once without blocking and return -1 if the host has not
    // ended; host_ stays set, so TearDown still ends it.
    EXPECT_EQ(WaitExit(0), -1) << "the host is still running";
}

TEST_F(HostProgramTest, DeeplyNestedXmlTextsGetAnErrorAnswerAndTheHostServesOn) {
    StartConnectedHost();
    // Each row below carries 100000 opening tags, 300000 characters; the first four add 400000
    // characters of closing tags and are well-formed.
    std::string opens, closes;
    for (int i = 0; i < 100000; ++i) {
        opens += "<a>";
        closes += "</a>";
    }
    // The first four rows nest the levels below each command's own root element. The last three
    // put an instruction, a DOCTYPE, a CDATA section or a comment in front, whose angle brackets
    // are not element levels, and leave the levels open.
    struct Case {
        int cmd;
        std::string text;
    } cases[] = {
        {2, "<ptz3dMode>" + opens + closes + "</ptz3dMode>"},
        {3, "<ptzSpeed>" + opens + closes + "</ptzSpeed>"},
        {4, "<exceptionInfo>" + opens + closes + "</exceptionInfo>"},
        {5, "<ptzSetResult>" + opens + closes + "</ptzSetResult>"},
        // An instruction read to the next "?>", then the levels, never closed.
        {3, "<?> ?>" + opens},
        {4, "<?> ?>" + opens},
        {4, "<!DOCTYPE a [<!ELEMENT a (a)>]><![CDATA[<a>]]><!-- <a> -->" + opens},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cmd " + std::to_string(c.cmd) + ": " + c.text.substr(0, 40));
        const std::string& text = c.text;
        int type = -1;
        std::string reason;
        auto outcome = Command(c.cmd, text, &type, &reason);
        ASSERT_FALSE(outcome.Failed()) << outcome.ErrorText() << "\n" << Log();
        // Unlike other malformed texts for these commands, which are answered with ERROR_UNKNOWN,
        // too much depth is reported as a failure with its own reason.
        EXPECT_EQ(type, kFail);
        EXPECT_EQ(reason, "text nested too deeply");
    }
    EXPECT_EQ(WaitExit(0), -1) << "the host is still running";
    int type = -1;
    // ERROR_UNKNOWN is the normal answer to command 3, so the log line is what proves that the
    // command took effect after the refusals.
    ASSERT_FALSE(Command(3, R"(<ptzSpeed cameraSysCode="C001" speed="7"/>)", &type).Failed());
    EXPECT_EQ(type, kUnknown);
    EXPECT_TRUE(WaitLog("camera C001 speed 7")) << Log();
}

TEST_F(HostProgramTest, LanguageCommandRewritesTheLanguageFilesBelowTheProgram) {
    WriteFile(program_dir_ / "config/languageConfig.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- kept -->\n<culture name=\"en-US\" "
              "languageFilePath=\"language\\StringResource.en-US.xaml\"/>\n");
    // Holds the same Default entry as the Language.xml that is rewritten, so a match ignoring
    // letter case would show up as a change here.
    WriteFile(program_dir_ / "config/language.xml",
              "<Language><Default>MultiLanDefine_En.xml</Default></Language>");
    StartConnectedHost();
    ASSERT_FALSE(Command(7, "").Failed());

    // Read right after the answer without waiting, so the host has to finish rewriting the files
    // before it answers command 7.
    std::string language = ReadFile(program_dir_ / "Language/ZEBLanguage/Language.xml");
    EXPECT_NE(language.find("<Default>MultiLanDefine_Zh.xml</Default>"), std::string::npos) << language;
    std::string culture = ReadFile(program_dir_ / "config/languageConfig.xml");
    // Compared byte for byte: the culture changes in both attributes, the XML comment stays, each
    // line feed becomes CR LF, and one more CR LF is added at the end.
    EXPECT_EQ(culture,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- kept -->\r\n<culture name=\"zh-CN\" "
              "languageFilePath=\"language\\StringResource.zh-CN.xaml\"/>\r\n\r\n");
    EXPECT_EQ(ReadFile(program_dir_ / "config/language.xml"),
              "<Language><Default>MultiLanDefine_En.xml</Default></Language>")
        << "names differing in letter case are not settings files";
}

TEST_F(HostProgramTest, CommandsAndEventsCrossWithoutEitherSideHanging) {
    StartConnectedHost();
    // No window plays, so every snap command comes back at once as a failed upload, sent by
    // the host's UI thread while the commands still arrive.
    constexpr int kSnappers = 4, kSpeeders = 2, kCalls = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSnappers + kSpeeders; ++t) {
        // `t` is copied because the loop goes on changing it while the threads start; the other
        // locals are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Threads 0 to 3 send snapshots, 4 and 5 send speeds; both commands are answered
                // with ERROR_UNKNOWN.
                bool snapper = t < kSnappers;
                int type = -1;
                auto outcome = snapper ? Command(8, kSnap, &type)
                                       : Command(3, "<ptzSpeed cameraSysCode='C001' speed='2'/>", &type);
                if (outcome.Failed() || type != kUnknown) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // One result is due for each snapshot, 4 * 25 = 100. They may still be arriving after the last
    // answer, hence the wait.
    EXPECT_TRUE(
        recorder().Wait([] { return CountEvents(oc::EVENT_UPLOADRESULT) == kSnappers * kCalls; }, 20000));
    std::lock_guard<std::mutex> lock(recorder().mutex);
    for (auto& e : recorder().events) EXPECT_EQ(e.int_param, 0);
}

TEST_F(HostProgramTest, HostKilledMidCallFailsTheControlsCallsAtOnce) {
    StartConnectedHost();
    // Far above the 10 seconds allowed below, so calls that end in time cannot have ended by
    // timing out.
    control_.SetCallTimeout(60000);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            while (!stop) {
                auto outcome = Command(1, kPreview);
                if (outcome.Failed()) {
                    // The kill can catch a call at different moments, so either text is accepted;
                    // any other is counted, and the thread ends at its first failed call in both
                    // cases.
                    if (outcome.ErrorText() != "Pipe closed!" && outcome.ErrorText() != "Send failed!")
                        ++unexpected;
                    return;
                }
            }
        });
    }
    // Gives the three threads time to have calls under way when the host is killed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto killed_at = std::chrono::steady_clock::now();
    kill(host_, SIGKILL);
    // Joined before `stop` is set, so a caller can get here only through a failed call.
    for (auto& caller : callers) caller.join();
    stop = true;
    EXPECT_LT(std::chrono::steady_clock::now() - killed_at, std::chrono::seconds(10))
        << "woken by the close, not by the time-out";
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(WaitExit(5000), 128 + SIGKILL);
}

TEST_F(HostProgramTest, HostEndsWhenTheControlsEndGoesAway) {
    StartConnectedHost();
    // Gives the host a preview to deal with, so that it does not shut down from an idle state.
    ASSERT_FALSE(Command(1, kPreview).Failed());
    control_.FiniTransfer();
    // Status 0 means that the host ended by itself; an end by a signal would give 128 or more.
    EXPECT_EQ(WaitExit(15000), 0);
    EXPECT_TRUE(WaitLog("the control closed the pipe"));
    EXPECT_TRUE(WaitLog("live view closed")) << "the live view shut down before the log stopped";
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// A second host started on the pipe of a control that already serves one is closed at once,
// as the control refuses it, and ends; the first host is still served.
TEST_F(HostProgramTest, ASecondHostOnTheSamePipeEndsAtOnce) {
    // The control is stopped and started again around SetAcceptFunc, so the function is in place
    // before the first host connects.
    control_.FiniTransfer();
    void* served = nullptr;
    // The first connection is remembered and accepted; while `served` is set, each further one is
    // refused.
    control_.SetAcceptFunc([&served](void* connection) {
        if (served) return false;
        served = connection;
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(StartControl());
    StartConnectedHost();
    // The fixture keeps a single process id, which the next StartHost overwrites.
    const pid_t first = host_;

    // Plain StartHost, since this host is to be refused: the hand-shake wait would be met at once
    // by the first host's window, which is already recorded.
    StartHost(guid_);
    const auto started = std::chrono::steady_clock::now();
    const int second_exit = WaitExit(15000);
    // WaitExit waited for the second host and zeroed host_ when it ended; without this line
    // TearDown would leave the first one running.
    host_ = first;  // ended by the fixture
    EXPECT_NE(second_exit, -1) << "the second host should end once the control closes on it";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // connection_ still belongs to the first host, as the second start did not touch it.
    EXPECT_FALSE(Command(1, kPreview).Failed()) << "the first host is still served";
}

}  // namespace
}  // namespace hosttest
