/*
 * Reads /proc afresh on each call and keeps no state, so every answer is a snapshot. process_tree
 * works on the parent map from process_parents, while the other lookups open one process's file
 * directly. A process gone before its file is opened reads as empty text, not as an error.
 */
#include "shell/linux/processes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::map<int, int> process_parents() {
  std::map<int, int> parents;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const std::string line = first_line(entry.path() / "stat");
    // The last parenthesis ends the command: "42 (a) b) S 7" leaves " S 7", so state S and parent
    // 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || state == 'Z') continue;
    parents[std::stoi(name)] = parent;
  }
  return parents;
}

std::set<int> process_tree(int root) {
  const std::map<int, int> parents = process_parents();
  std::set<int> tree;
  if (!parents.contains(root)) return tree;
  tree.insert(root);
  // The map runs in pid order and a child may have a lower pid than its parent, so passes repeat
  // until one adds nothing. With 60 under root 50 and 40 under 60, the first pass adds 60 and the
  // second adds 40.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents)
      if (tree.contains(parent) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

std::string process_name(int pid) { return first_line("/proc/" + std::to_string(pid) + "/comm"); }

std::set<std::string> web_engine_libraries(int pid) {
  std::set<std::string> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // Anonymous mappings have no slash; the set folds a library's several mappings into one name.
    const std::size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    for (const char* name : {"libwebkit2gtk", "libjavascriptcoregtk", "libEGL", "libWPE", "libwpe"})
      if (file.starts_with(name)) found.insert(file);
  }
  return found;
}
