// orrin: the command tree, with orrin install handed to the installer as
// orrin_install, before the tree reads anything.
#include "cli/entry_routines.h"
#include "cli/orrin/orrin_runner.h"

namespace marrowgate::cli {

boost::asio::awaitable<int> runOrrin(std::vector<std::string> arguments, Console& console) {
  if (!arguments.empty() && arguments.front() == "install") {
    arguments.erase(arguments.begin());
    co_return co_await runOrrinInstall(std::move(arguments), console);
  }
  co_return co_await runOrrinTree(std::move(arguments), console, &runOrrinInstall);
}

}  // namespace marrowgate::cli
