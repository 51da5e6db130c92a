#pragma once
// The machine's processes as /proc shows them, for the end-to-end tests and
// the footprint benchmark, which find the program's own by parent id.

#include <map>
#include <set>
#include <string>

// Each live process's parent; zombies are left out.
std::map<int, int> process_parents();

// `root` and every live process below it.
std::set<int> process_tree(int root);

// The command name (/proc/PID/comm); empty once the process has gone.
std::string process_name(int pid);

// The web engine's libraries (WebKitGTK, JavaScriptCore, EGL) mapped into
// `pid`, by file name; empty when none is, or the process has gone.
std::set<std::string> web_engine_libraries(int pid);
