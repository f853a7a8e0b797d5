// The language switch: rewrites the language settings files found below the program's folder
// so that the next start uses the chosen language. The running program's texts stay as they
// are. No process-wide locale is touched; each file is rewritten through a temporary file and
// a rename (a failed write leaves the old file whole) and keeps its XML declaration, comments
// and byte-order mark. Runs on any thread; two switches must not run at once on one folder.
#pragma once

#include <string>
#include <vector>

enum class LanguageKind { English, Chinese };

// Appends the paths (narrow, native separators) of every file named exactly "Language.xml"
// or "languageConfig.xml" below `folder`, depth first; symbolic links are not followed.
void SearchLanguageFiles(const std::string& folder, std::vector<std::string>* list);
// Sets the text of Language/Default ("MultiLanDefine_En.xml" or "MultiLanDefine_Zh.xml").
// False when the file cannot be read, parsed or written, or lacks the elements (then it is
// left unchanged).
bool SetDefaultLanguage(const std::string& path, LanguageKind language);
// Sets the existing "name" and "languageFilePath" attributes of the top-level "culture".
bool SetLanguageCulture(const std::string& path, LanguageKind language);
// Finds the files below `programFolder` and rewrites each; a file that fails is logged and
// the others are still done.
void SwitchLanguage(const std::string& programFolder, LanguageKind language);
