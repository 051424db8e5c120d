// orrin watch: one line per change to the cards and the work, until stopped.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cli/orrin/board_snapshot.h"
#include "cli/orrin/commands.h"
#include "cli/orrin/option_readers.h"

namespace marrowgate::cli {

namespace asio = boost::asio;
using Outcome = std::variant<int, UsageError>;

namespace {

// Polls the store's stamp and reads the board only when the stamp has moved, then prints the
// differences from the last snapshot. Only a usage error makes run return.
class WatchCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    p.add_option("--every", every_, "How often to look at the store.")->option_text("SECONDS")->default_str("2");
  }

  asio::awaitable<Outcome> run(OrrinContext& context) override {
    auto every = seconds("every", every_.value_or("2"));
    if (auto* usage = std::get_if<UsageError>(&every)) co_return *usage;
    auto interval = *std::get<std::optional<std::chrono::milliseconds>>(every);
    // A zero wait would expire at once and turn the loop into a busy spin.
    if (interval.count() == 0) co_return UsageError{"--every is above zero."};

    // The context keeps its service for the whole run, so this reference stays good while the loop
    // lasts.
    const BoardFile& file = context.service().boardFile();
    // The stamp is taken before the read: a change landing between the two leaves an older stamp
    // here, so the next look reads again rather than missing it.
    auto stamp = file.store().stamp();
    auto first = file.read();
    BoardSnapshot last = first ? BoardSnapshot::of(first.value()) : BoardSnapshot{};
    asio::steady_timer pause(co_await asio::this_coro::executor);
    // Runs until the process is stopped.
    for (;;) {
      pause.expires_after(interval);
      co_await pause.async_wait(asio::use_awaitable);
      auto now = file.store().stamp();
      if (now == stamp) continue;
      stamp = now;
      auto board = file.read();
      // After a failed read, last is left alone, so the next successful read is compared with the
      // last board seen.
      if (!board) continue;
      BoardSnapshot next = BoardSnapshot::of(board.value());
      for (const auto& line : changesBetween(last, next)) context.console().out->writeln(line);
      last = std::move(next);
    }
  }

 private:
  std::optional<std::string> every_;
};

}  // namespace

std::unique_ptr<OrrinCommand> makeWatchCommand() { return std::make_unique<WatchCommand>(); }

}  // namespace marrowgate::cli
