/*
 * Checks that qlog formats lines, filters them by level and removes URL queries. Most tests read
 * the lines back from a Capture object that lives as long as the test. The file test instead
 * writes a properties file, starts the log from it, and reads the log file after stop.
 */
#include "qlog/qlog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(Qlog, CaptureRecordsFormattedLinesFromManyThreads) {
    qlog::Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) qlog::log(3, "mod", "<%d>\t<%s>,line %d", t, "T::f", i);
        });
    for (auto& th : threads) th.join();
    // Four threads with 50 lines each; a lost line would make the count smaller.
    EXPECT_EQ(capture.lines().size(), 200u);
    EXPECT_TRUE(capture.contains("<2>\t<T::f>,line 49", 3));
    EXPECT_EQ(capture.lines()[0].module, "mod");
}

TEST(Qlog, StartWritesFileAtThresholdAndStopCloses) {
    char dir[] = "/tmp/qlogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string props = std::string(dir) + "/log4cxx.properties";
    std::string logfile = std::string(dir) + "/out.log";
    // The temporary stream closes at the end of the statement, so the text is on disk before start
    // reads it.
    std::ofstream(props) << "# comment\nlog4j.rootLogger=WARN, R\nlog4j.appender.R.File=" << logfile << "\n";
    ASSERT_TRUE(qlog::start(props.c_str(), 0));
    // With the threshold at WARN, level 3 is dropped and level 5 is written.
    qlog::log(3, "m", "filtered %d", 1);
    qlog::log(5, "m", "kept %s", "error");
    qlog::stop();
    qlog::log(5, "m", "after stop");  // goes to stderr, not the file
    std::stringstream text;
    text << std::ifstream(logfile).rdbuf();
    EXPECT_EQ(text.str().find("filtered"), std::string::npos);
    EXPECT_NE(text.str().find("kept error"), std::string::npos);
    EXPECT_EQ(text.str().find("after stop"), std::string::npos);
    EXPECT_FALSE(qlog::start((std::string(dir) + "/missing").c_str()));
    // A log file that cannot be opened is reported, not taken silently.
    std::ofstream(props) << "log4j.rootLogger=INFO, R\nlog4j.appender.R.File=" << dir
                         << "/no/such/folder/x.log\n";
    EXPECT_FALSE(qlog::start(props.c_str(), 0));
    std::remove(logfile.c_str());
    std::remove(props.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(dir);
}

TEST(Qlog, LongLinesAreNotCut) {
    qlog::Capture capture;
    std::string big(5000, 'x');
    qlog::log(4, "", "%s!", big.c_str());
    ASSERT_EQ(capture.lines().size(), 1u);
    // 5000 characters plus the exclamation mark.
    EXPECT_EQ(capture.lines()[0].text.size(), 5001u);
}

TEST(Qlog, UrlQueriesAndFragmentsAreLeftOutOfLogTexts) {
    struct Case {
        const char* text;
        const char* logged;
    } cases[] = {
        {R"({"URL":"http://h/up?token=s3cret#f","monitorNo":"C1"} and https://x/y?a=b)",
         R"({"URL":"http://h/up","monitorNo":"C1"} and https://x/y)"},
        {"<u>HTTPS://h/p?k=v</u> 'http://a?b' rest?x", "<u>HTTPS://h/p</u> 'http://a' rest?x"},
        {"no address? here#", "no address? here#"},
        {"http://", "http://"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(qlog::WithoutUrlQueries(c.text), c.logged) << c.text;
}
