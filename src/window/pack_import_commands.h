#pragma once
// The page's commands that bring a sound pack in (PACK_IMPORT_COMMANDS),
// answered by the window process itself, which decodes the pack so that the
// resident never holds a decoder or the pack's original files:
//   pack_upload {upload, name, data}: appends base64 bytes to the file
//     `name` of the upload `upload` (a zip's name, or a folder's files by
//     their paths inside it); answers true.
//   pack_import {upload}: imports, converts and stores the uploaded pack on a
//     thread of its own, telling the page `pack-import-progress` {upload, done,
//     total} meanwhile; then tells the resident (packs_changed) and answers
//     {pack, notes}, or one sentence.
// Main thread only, but for the import's own thread.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "packs/pack_files.h"
#include "vocabulary/page_calls.h"
#include "window/dialog_commands.h"
#include "window/window_shell.h"

struct PackImports {
  AskResident ask;
  std::filesystem::path folder;  // where packs are stored; empty: the data folder could not be found
  // By the page's token: the one being sent, the others let go. Main thread only.
  std::map<std::string, PackFiles, std::less<>> uploads;
  bool importing = false;  // main thread only
};

void run_pack_import_command(WindowShell& shell, const std::shared_ptr<PackImports>& imports, const CommandCall& call,
                             AnswerCall answer);
