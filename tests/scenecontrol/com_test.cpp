// The COM stand-in's own pieces: texts, values, GUIDs and the registry file.
#include "com/com.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Checks the COM layer's conversions by sending values out and back: UTF-8 text through BSTR,
// Variant and UTF-16, a GUID through its text form, and registry values through a file on disk.
// Table-driven cases carry their expected result beside the input, and SCOPED_TRACE names the
// failing one. The tests share no state, and the registry test alone touches the file system.
TEST(ComValues, TextsSurviveBstrAndVariantRoundTrips) {
    struct Case {
        std::string utf8;
        size_t utf16_length;
    } cases[] = {{"", 0},
                 {"abc", 3},
                 {"d\xC3\xA9j\xC3\xA0", 4},
                 {"\xE4\xB8\xAD\xE6\x96\x87", 2},
                 {"\xF0\x9F\x8E\xA5 cam", 6},
                 {std::string("a\0b", 3), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        BSTR text = com::AllocBstr(c.utf8);
        // The length counts UTF-16 units, not bytes or characters: the four-byte character in the
        // " cam" case takes a surrogate pair, so 2 + 4 = 6. The "a\0b" case gives 3 because the
        // stored length, not a terminator, ends a BSTR.
        EXPECT_EQ(SysStringLen(text), c.utf16_length);
        EXPECT_EQ(com::Utf8FromBstr(text), c.utf8);
        com::Variant value(c.utf8);
        com::Variant copy = value;
        EXPECT_EQ(copy.ToText(), c.utf8);
        SysFreeString(text);
    }
    // Neither byte forms a character: FF can't start one and C3 lacks its second byte, so each
    // becomes its own U+FFFD, EF BF BD in UTF-8.
    EXPECT_EQ(com::Utf8FromUtf16(com::Utf16FromUtf8("\xFF\xC3")), "\xEF\xBF\xBD\xEF\xBF\xBD") << "bad bytes";
    EXPECT_EQ(com::Variant(LONG(-7)).ToText(), "-7");
    EXPECT_EQ(com::Variant().ToText(), "empty");
}

TEST(ComValues, GuidTextsParseOnlyInTheirOneForm) {
    GUID guid = {0x6B3A9E21, 0x4C1D, 0x4F7A, {0x9B, 0x52, 0x3E, 0x8D, 0x0C, 0x7A, 0x1F, 0x01}};
    OLECHAR text[39];
    // 39 is the 38 visible characters plus the terminating null, so a buffer of 38 below is one
    // short and yields 0.
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    EXPECT_EQ(com::Utf8FromUtf16(text), "{6B3A9E21-4C1D-4F7A-9B52-3E8D0C7A1F01}");
    EXPECT_EQ(StringFromGUID2(guid, text, 38), 0);
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"{6B3A9E21-4C1D-4F7A-9B52-3E8D0C7A1F01}", true},  {"{6b3a9e21-4c1d-4f7a-9b52-3e8d0c7a1f01}", true},
        {"6B3A9E21-4C1D-4F7A-9B52-3E8D0C7A1F01", false},   {"{6B3A9E21-4C1D-4F7A-9B52-3E8D0C7A1F0G}", false},
        {"{6B3A9E214C1D-4F7A-9B52-3E8D0C7A1F01-}", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GUID parsed = {};
        std::u16string wide = com::Utf16FromUtf8(c.text);
        EXPECT_EQ(SUCCEEDED(CLSIDFromString(wide.c_str(), &parsed)), c.valid);
        if (c.valid) {
            EXPECT_EQ(parsed, guid);
        }
    }
}

TEST(ComRegistry, ValuesSurviveTheFileAndTreesGoWhole) {
    // The process id keeps test runs that overlap from sharing a file.
    std::string path = testing::TempDir() + "com-registry-" + std::to_string(getpid());
    com::Registry registry;
    ASSERT_TRUE(registry.Load(path));  // missing: empty
    registry.SetValue("CLSID\\{A}", "", "name\twith tab\nand line \\ back");
    registry.SetValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment");
    registry.SetValue("CLSID\\{AB}", "", "neighbour");
    ASSERT_TRUE(registry.Save());
    // A second object, so the values read below can only have come from the file.
    com::Registry loaded;
    ASSERT_TRUE(loaded.Load(path));
    std::string value;
    ASSERT_TRUE(loaded.GetValue("clsid\\{a}", "", &value)) << "keys compare without case";
    EXPECT_EQ(value, "name\twith tab\nand line \\ back");
    loaded.DeleteTree("CLSID\\{A}");
    EXPECT_FALSE(loaded.HasKey("CLSID\\{A}\\InprocServer32"));
    EXPECT_TRUE(loaded.GetValue("CLSID\\{AB}", "", &value)) << "a key that only starts alike stays";
    // A damaged file is refused rather than half read.
    std::ofstream(path) << "key without fields\n";
    // The temporary stream closes at the end of its statement, so the damaged text is on disk
    // before this load.
    EXPECT_FALSE(loaded.Load(path));
    std::filesystem::remove(path);
}

}  // namespace
