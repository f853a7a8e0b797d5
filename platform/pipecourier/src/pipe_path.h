// Where a pipe's socket lives: its opened folder and its name there.
#pragma once

#include <string>

#include "sockfolder/sockfolder.h"

namespace ipc::pipecourier {

struct PipePlace {
    sockfolder::Folder folder;  // the private pipe folder, opened
    std::string name;           // the socket's name in it
    std::string path;           // the socket's full path, for messages
};

// Checks the pipe name and opens its folder (created when `create_folder`). False when the
// name or the folder is refused (logged with the reason) or, for a client (`create_folder`
// false), when the folder does not exist: nothing serves then, which is not logged here
// (`place->folder.error_number()` is ENOENT).
bool OpenPipePlace(const char* pipe_name, bool create_folder, PipePlace* place);

}  // namespace ipc::pipecourier
