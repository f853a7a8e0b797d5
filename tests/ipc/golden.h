// Reads golden byte files of tests/data: hex bytes separated by blanks; "#" starts a comment.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadGoldenHex(const std::string& name) {
    std::ifstream file(std::string(TEST_DATA_DIR) + "/" + name);
    std::string bytes, line;
    while (std::getline(file, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word) bytes.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
    }
    return bytes;
}
