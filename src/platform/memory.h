#pragma once
// Handing memory the program has freed back to the OS, one implementation per OS.

// Gives back what the allocator holds free (banks let go leave megabytes of
// it behind, which the tray would otherwise keep all day). Cheap when there is
// nothing to give back; never needed for correctness.
void return_free_memory();
