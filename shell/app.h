#pragma once

namespace quillmere::shell {

// Starts the application and runs it until the main window closes. Returns the process's exit
// status: 0 after a normal end, 101 when the application cannot start.
int run(int argc, char** argv);

} // namespace quillmere::shell
