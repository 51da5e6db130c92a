#include <pthread.h>

#include <string>

#include "platform/thread_name.h"

void name_this_thread(std::string_view name) {
  // The kernel's limit is 16 bytes with the terminating null, which this copy supplies.
  const std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}
