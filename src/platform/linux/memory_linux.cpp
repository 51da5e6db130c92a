/*
 * Asks glibc to trim its heap, with no slack kept on top.
 */
#include <malloc.h>

#include "platform/memory.h"

void return_free_memory() { malloc_trim(0); }
