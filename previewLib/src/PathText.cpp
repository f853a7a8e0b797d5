/*
 * Accepts only names that RemovePathCharacters would leave unchanged.
 */
#include "PathText.h"

#include "FileNameText.h"

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && RemovePathCharacters(name) == name;
}
