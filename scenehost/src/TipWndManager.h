// CTipWndManager: the tips shown over the live view (snapshot, record and PTZ messages).
//
// For now each tip is logged and kept as the last tip of its kind; the tip windows, their
// placement and their buttons come with the tip windows' own work.
//
// Threads: the UI thread.
#pragma once

#include <string>

class CTipWndManager {
  public:
    explicit CTipWndManager(void* skin) : skin_(skin) {}

    void AddSnapTip(int key, const std::string& text) { Add("snapshot", key, text); }
    void AddRecordTip(int key, const std::string& text) { Add("record", key, text); }
    void AddPTZTip(int key, const std::string& text) { Add("PTZ", key, text); }
    void DestroyAll() { last_.clear(); }

    // "<kind>: <text>" of the last tip shown.
    const std::string& last() const { return last_; }
    int count() const { return count_; }

  private:
    void Add(const char* kind, int key, const std::string& text);

    void* skin_;
    std::string last_;
    int count_ = 0;
};
