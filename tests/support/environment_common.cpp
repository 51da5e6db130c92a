/*
 * Remembers a variable's value, telling unset apart from empty, before setting or unsetting it,
 * and puts that state back on destruction.
 */
#include <cstdlib>

#include "support/environment.h"

ScopedEnvironment::ScopedEnvironment(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_value_ = true;
    old_value_ = old;
  }
  if (value)
    set_environment(name_, value);
  else
    unset_environment(name_);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_value_)
    set_environment(name_, old_value_);
  else
    unset_environment(name_);
}
