#pragma once
// The error codes this OS reports for the failures the tests provoke.

struct OsCodes {
  int something_in_the_way;  // creating a file where a folder with files in it stands
  int folder_under_a_file;   // creating a folder below a plain file
};

extern const OsCodes OS_CODES;
