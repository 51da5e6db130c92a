#pragma once
// The error codes this OS reports for the failures the tests provoke.

struct OsCodes {
  int file_where_folder_is;  // opening a folder for writing as if it were a file
  int folder_under_a_file;   // creating a folder below a plain file
};

extern const OsCodes OS_CODES;
