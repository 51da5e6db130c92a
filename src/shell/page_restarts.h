#pragma once
// When the page's process dies (killed, crashed, out of memory) the shell
// loads the page again, but a page that keeps dying is not reloaded for ever:
// at most three times a minute, then the window says so in plain words.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

struct PageRestarts {
  std::deque<std::chrono::steady_clock::time_point> recent;  // reloads within the last minute
};

inline constexpr int PAGE_RELOADS_PER_MINUTE = 3;

// Whether the page may be loaded again now; counts the reload when it may.
bool allow_page_reload(PageRestarts& restarts, std::chrono::steady_clock::time_point now);

// The "page: " line for a page process that ended for `reason`, reloaded or not.
std::string page_ended_line(std::string_view reason, bool reloading);
