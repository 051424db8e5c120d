#include "platform/paths.h"

namespace marrowgate::platform {

std::string joinPath(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a);
  out.push_back(kPathSeparator);
  out.append(b);
  return out;
}

std::string joinPath(std::string_view a, std::string_view b, std::string_view c) { return joinPath(joinPath(a, b), c); }

}  // namespace marrowgate::platform
