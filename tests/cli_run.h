// Runs the command line in-process and keeps its status and both outputs.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress_bar.h"

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline CliRun RunCli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  CProgressBar quiet(stderr, false);
  CliContext context {out, err, quiet};
  CliRun run;
  run.status = RunCommandLine(args, context);
  run.out = out.str();
  run.err = err.str();
  return run;
}
