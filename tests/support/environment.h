#pragma once
// Setting environment variables from tests; one implementation per OS.

#include <string>

void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// Restores a variable's old state when the scope ends.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const char* value);  // nullptr: unset
  ~ScopedEnvironment();

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};
