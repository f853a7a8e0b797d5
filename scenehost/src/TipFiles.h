// Opening a tip's file: its folder in the file browser with the file selected, or the file
// itself with the viewer program that ships beside the host. The path is passed as one quoted
// argument (a path cannot hold a quote, so quotes are dropped rather than ending the argument).
#pragma once

#include <string>

namespace tipfiles {

void OpenInFileBrowser(const std::string& path);
// `program` is a file name in the host's own folder.
void OpenWithViewer(const char* program, const std::string& path);

}  // namespace tipfiles
