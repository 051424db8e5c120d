// A build tool for Windows: gives the quiet runner's windowed copy of the
// programs its own file details, as a build from a checkout gives them.
//   windowed_details_tool PROGRAM VERSION
#include <cstdio>
#include <string>

#include "core/release/program_details.h"
#include "core/release/version_resource.h"
#include "platform/version_resource.h"

int main(int argc, char** argv) {
  using namespace marrowgate;
  if (argc != 3) {
    std::fputs("usage: windowed_details_tool PROGRAM VERSION\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  auto info = programVersionInfo(programDescription("orrin_quietw.exe"), "orrin_quietw.exe", argv[2]);
  if (!info) {
    std::fprintf(stderr, "%s\n", info.failure().message.c_str());
    return 1;
  }
  if (auto fault = platform::replaceVersionResource(path, encodeVersionInfo(*info))) {
    std::fprintf(stderr, "Could not write the file details of %s (Win32 %u).\n", path.c_str(),
                 static_cast<unsigned>(fault->code));
    return 1;
  }
  return 0;
}
