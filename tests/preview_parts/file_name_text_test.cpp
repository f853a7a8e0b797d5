// Names from outside text lose every character that could lead out of their folder.
#include <gtest/gtest.h>

#include "FileNameText.h"

namespace {

TEST(FileNameText, RemovesTheNineCharactersAFileNameCannotHold) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Gate1", "Gate1"},
        {"..\\..\\x", "....x"},
        {"../etc/passwd", "..etcpasswd"},
        {"a:b*c?d\"e<f>g|h", "abcdefgh"},
        {std::string("nul\0byte", 8), "nulbyte"},
        {"\xe5\x8c\x97\xe9\x97\xa8 1", "\xe5\x8c\x97\xe9\x97\xa8 1"},  // other text is kept as it is
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RemovePathCharacters(c.in), c.out) << c.in;
}

}  // namespace
