// The command line's words: which command, its options and its operands.
#pragma once

#include <set>
#include <string>
#include <vector>

enum class CliCommand { None, Help, Recover, Scan, Info, Disks, Image };

struct CliOptions {
  CliCommand command = CliCommand::None;
  // Help for `command` (None: the general help) instead of running it.
  bool help = false;
  // --version: the program's name and version instead of a command.
  bool version = false;
  bool deep = false;
  bool json = false;
  bool flat = false;
  // --types all: every file found, of any type.
  bool allTypes = false;
  // recover: also the files whose data is overwritten (skipped by default).
  bool includeOverwritten = false;
  // recover: write into DEST even when it lies on the source being recovered.
  bool destinationOnSource = false;
  bool fresh = false;  // --fresh: discard a stopped or finished deep scan of the source
  // recover: copy even when DEST seems to lack the room for the selection.
  bool skipSpaceCheck = false;
  // image: write over an existing OUT.
  bool force = false;
  // image: read again the sectors that the map beside OUT has as unreadable.
  bool retryBad = false;
  // recover: write a JSON report of every file to this path (empty: none).
  std::string reportPath;
  // recover: only this file, or the files in this folder, of the listing.
  std::string onlyPath;
  // recover: each file keeps its folders below its kind folder.
  bool keepFolders = false;
  // The selected type keys; empty: every photo, audio and video type.
  std::set<std::u16string> typeKeys;
  std::string source;
  std::string destination;
};

struct ParsedCommandLine {
  bool ok = false;
  std::string error;  // what was wrong, for "varnelle: <error>"
  CliOptions options;
};

// Parses the arguments after the program name. "-h"/"--help" anywhere asks
// for the help of the command given (or the general help); "--version" in
// place of a command asks for the version; "--" ends the
// options. Unknown options, missing or extra operands, unknown type keys and
// options that do not belong to the command are errors.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The selection "--types" names: keys separated by commas, any case, spaces
// around them ignored; "jpeg", "tiff", "midi", ... count as the key they are
// grouped under. "all" alone selects every type. False with a message for an
// empty list or an unknown key.
bool ParseTypeList(const std::string& text, CliOptions* options, std::string* error);

const char* CommandName(CliCommand command);
