#pragma once
// Names the calling thread as debuggers and system monitors show it.

#include <string_view>

// Linux keeps at most 15 characters; longer names are cut.
void name_this_thread(std::string_view name);
