/*
 * Asks the C runtime to give unused heap memory back to Windows.
 */
#include <malloc.h>

#include "platform/memory.h"

void return_free_memory() { _heapmin(); }
