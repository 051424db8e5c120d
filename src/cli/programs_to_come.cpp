// Programs whose work this build does not carry yet: each says so and ends
// with exit code 2, touching nothing.
#include <fmt/format.h>

#include "cli/entry_routines.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

asio::awaitable<int> notInThisBuild(std::string_view name, Console& console) {
  console.err->writeln(fmt::format("{} is not part of this build yet.", name));
  co_return 2;
}

}  // namespace

asio::awaitable<int> runOrrinUpdate(std::vector<std::string>, Console& console) {
  return notInThisBuild("orrin_update", console);
}

}  // namespace marrowgate::cli
