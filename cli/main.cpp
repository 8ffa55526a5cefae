// varnelle: the command line front end.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal.h"
#include "platform/platform.h"

namespace {

int Run(const std::vector<std::string>& args) {
  InstallInterruptHandler();
  CProgressBar progress(stderr, IsTerminal(stderr));
  CliContext context {std::cout, std::cerr, progress};
  const int status = RunCommandLine(args, context);
  // Results that did not reach their output (a full disk, a closed pipe)
  // are a failure, never a success.
  errno = 0;
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (lost) {
    const int error = errno;
    std::fprintf(stderr, "varnelle: cannot write the output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  }
  return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
