// Registers sessions on a board from a process of its own, so that tests can
// run several writers against one store at once.
//
//   store_writer BOARD_FILE PREFIX COUNT
//
// registers the sessions PREFIX-0 .. PREFIX-(COUNT-1), one locked update
// each, and exits 0 when every update succeeded.
#include <cstdio>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/store/board_file.h"

int main(int argc, char** argv) {
  using namespace marrowgate;
  if (argc != 4) return 64;
  BoardFile file{std::string(argv[1])};
  std::string prefix = argv[2];
  int count = std::stoi(argv[3]);
  int failures = 0;
  boost::asio::io_context loop;
  boost::asio::co_spawn(
      loop,
      [&]() -> boost::asio::awaitable<void> {
        for (int i = 0; i < count; ++i) {
          std::string id = prefix + "-" + std::to_string(i);
          auto done = co_await file.apply(
              [&](const Board& board) { return board.registerSession(id, prefix, id, DateTime::now()); });
          if (!done) {
            std::fprintf(stderr, "%s\n", done.failure().message.c_str());
            ++failures;
          }
        }
      },
      boost::asio::detached);
  loop.run();
  return failures == 0 ? 0 : 1;
}
