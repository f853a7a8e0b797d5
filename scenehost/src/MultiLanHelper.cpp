/*
 * Keeps one Polyglot port number in an atomic, where -1 means that none is open. InitLanguage has
 * to succeed before GetLanText gives any text.
 */
#include "MultiLanHelper.h"

#include "polyglot/polyglot.h"
#include "win32/codepage.h"
#include "win32/paths.h"

CMultiLanHelper* CMultiLanHelper::GetInstance() {
    static CMultiLanHelper instance;
    return &instance;
}

bool CMultiLanHelper::InitLanguage() {
    if (m_port.load() != -1) return true;
    // The folder of the PTZ module when one is loaded, else the program's own.
    wchar_t path[1024] = {};
    GetModuleFileNameW(GetModuleHandleA("ptzdeck.dll"), path, 1023);
    std::string folder = win32::WideToAnsi(path);
    size_t slash = folder.rfind('\\');
    // The backslash is kept: "C:\App\host.exe" gives "C:\App\Language\ZEBLanguage". A path without
    // one gives a folder relative to the working directory.
    folder =
        (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + "Language\\ZEBLanguage";
    Init_Polyglot();
    m_port = CreateLanguagePort(folder.c_str());
    return m_port.load() != -1;
}

std::string CMultiLanHelper::GetLanText(const char* key) {
    int port = m_port.load();
    if (port == -1 || !key) return {};
    return Polyglot_GetValueEx(port, key);
}
