// Linked into every test program. Without the sanitizer concerned a function is never called.
//
// LeakSanitizer:
//  - Fontconfig (under cairo's text drawing) keeps process-lifetime caches that it never
//    frees; LeakSanitizer would report them as leaks of every test that draws text.
//  - libavformat 5.1's RTP reader stamps the sender's wall-clock time on the packet as side
//    data even when the payload reader has just refused a damaged packet; the RTSP reader
//    then reads the next packet into the same, still empty packet, which drops that side
//    data without freeing it (about a hundred bytes per damaged packet, once the camera's
//    first sender report is in). The recorded stack of that array ends in the library's
//    av_packet_add_side_data (its callers keep no frame pointers); nothing in this project
//    adds packet side data, so only that library leak matches, and the side data's payload,
//    reachable only from the array, goes with it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:av_packet_add_side_data\n";
}

// ThreadSanitizer:
//  - A window's surface is a cairo image surface that a play port keeps a reference to while
//    it draws. When the window is resized, the UI thread drops the window's reference and the
//    memory is freed by pixman once the port has dropped its own; that hand-over goes through
//    cairo's atomic reference count, which ThreadSanitizer does not see (the library is not
//    built with it), so it took the free for a race with the port's last picture. Reports
//    whose stacks pass through pixman are left out.
//  - cairo keeps pools of freed objects (patterns and the like) that any thread takes from and
//    gives back to through atomic operations, equally unseen: an object a port's drawing
//    thread had used and the UI thread's painting took next looked like a race. Reports whose
//    stacks pass through cairo are left out. (Not recording the two libraries' calls instead
//    would also hide their locks and allocations, and so make up races elsewhere.)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpixman-1.so.0\n"
           "race:libcairo.so.2\n";
}
