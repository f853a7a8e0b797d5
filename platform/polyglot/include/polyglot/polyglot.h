// polyglot: the language-text library. Turns "LAN_" keys into the user's texts, read from
// the language files of a language folder.
//
// A language folder holds "Language.xml", which names the language definition file in use:
//     <Language><Default>MultiLanDefine_En.xml</Default></Language>
// and that definition file, beside it, with one element per key:
//     <MultiLanDefine>
//       <String Key="LAN_OK">OK</String>
//       <String Key="LAN_PRECTRL_ONCONN_WAIT">Connecting to %s...</String>
//     </MultiLanDefine>
// Files are UTF-8. Texts are returned in the process's ANSI code page (win32/codepage.h), as
// every narrow text of the process is, and otherwise as they stand (they may be printf
// formats). A character the code page cannot hold comes back as '?' (logged once per key).
//
// A key the language has no text for comes back as the key itself, so a missing text is
// visible on screen and in tests; a null or empty key gives "".
//
// Threads: every function may be called from any thread.
#pragma once

#include <string>

// Prepares the library; harmless to call more than once.
void Init_Polyglot();

// Opens a port on a language folder (`\` or `/` separated). Returns the port number (0 or
// more), or -1 when the folder, its "Language.xml" or the definition file is missing or is
// not well-formed (logged). Ports stay open until the process ends.
int CreateLanguagePort(const char* folder);

// The text of `key` in the language of `port`; the key itself when the port has no text for
// it; "" for a null key. An unknown port gives the key itself too.
std::string Polyglot_GetValueEx(int port, const char* key);

// The text-by-key function: the text of `key` from the default language folder, the folder
// "Language/ZEBLanguage" beside this library (opened on first use), with the same rules as
// Polyglot_GetValueEx. Without a readable default folder every key comes back as itself.
std::string Polyglot_GetValue(const char* key);

// Test hooks. A text set here (UTF-8, as in the files) wins over the files, for every port,
// until cleared.
void Polyglot_SetText(const char* key, const char* text);
void Polyglot_ClearTexts();
// Points the default port at another folder (takes effect at the next Polyglot_GetValue).
void Polyglot_SetDefaultFolder(const char* folder);
