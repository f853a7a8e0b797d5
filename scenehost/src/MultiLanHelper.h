// CMultiLanHelper: the process's access to the language texts. It opens one language port on
// the folder "Language\ZEBLanguage" beside the program and gives the text of a "LAN_" key.
//
// Threads: GetInstance and InitLanguage first run on the UI thread before other threads
// exist; GetLanText may be called from any thread.
#pragma once

#include <atomic>
#include <string>

class CMultiLanHelper {
  public:
    static CMultiLanHelper* GetInstance();
    virtual ~CMultiLanHelper() = default;
    CMultiLanHelper(const CMultiLanHelper&) = delete;
    CMultiLanHelper& operator=(const CMultiLanHelper&) = delete;

    // Opens the language port unless one is open; true when one is open afterwards.
    bool InitLanguage();
    // The key's text; "" when no port is open or the key is null.
    std::string GetLanText(const char* key);

  private:
    CMultiLanHelper() = default;
    std::atomic<int> m_port{-1};
};
