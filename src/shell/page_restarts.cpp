/*
 * Keeps the times of recent reloads, oldest first, and refuses a reload while a full minute's
 * allowance is used up.
 */
#include "shell/page_restarts.h"

bool allow_page_reload(PageRestarts& restarts, std::chrono::steady_clock::time_point now) {
  // With reloads at 0, 10 and 20 s, one at 59 s is refused; at 60 s the first entry drops out and
  // it is allowed.
  while (!restarts.recent.empty() && now - restarts.recent.front() >= std::chrono::minutes(1))
    restarts.recent.pop_front();
  if (restarts.recent.size() >= PAGE_RELOADS_PER_MINUTE) return false;
  restarts.recent.push_back(now);
  return true;
}

std::string page_ended_line(std::string_view reason, bool reloading) {
  std::string line = "page: the page's process ended (" + std::string(reason) + ")";
  line += reloading
              ? "; loading the page again\n"
              : "; not loading it again after " + std::to_string(PAGE_RELOADS_PER_MINUTE) + " times within a minute\n";
  return line;
}
