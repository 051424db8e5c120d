// orrin screenshot list and deliver, and orrin prune.
#include <fmt/format.h>

#include "cli/orrin/commands.h"
#include "cli/orrin/option_readers.h"
#include "service/api_shapes.h"
#include "util/json_write.h"

namespace marrowgate::cli {

namespace asio = boost::asio;
using Outcome = std::variant<int, UsageError>;

namespace {

// Both filters go to the service, which picks the screenshots. Listing makes no call that marks
// one delivered; that takes the deliver command.
class ScreenshotListCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    p.add_option("--session", session_, "Only this session's screenshots.");
    p.add_flag("--undelivered", undelivered_, "Only screenshots not yet marked delivered.");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<std::string_view> session;
    // An empty --session counts as none given: no filter is passed, and the run is not attributed
    // to a session below. The view points into session_, which outlives it.
    if (session_ && !session_->empty()) session = *session_;
    auto shots = context.service().screenshots(session, undelivered_);
    if (!shots) co_return context.fail(shots.failure());
    for (const auto& shot : shots.value()) {
      context.console().out->writeln(util::writeJson(screenshotJson(shot, context.service().screenshotPath(shot))));
    }
    // The runner prints the liveness notice and unread cards for an attributed session. A failed
    // listing has already returned, so it skips that step.
    if (session) context.attribute(std::string(*session));
    co_return 0;
  }

 private:
  std::optional<std::string> session_;
  bool undelivered_ = false;
};

class ScreenshotDeliverCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    p.add_option("screenshot id", ids_, "The screenshot.");
    p.footer("Usage: orrin screenshot deliver ID");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    // The parser accepts no id or several, since ids_ is a vector, and leaves the judgement to
    // onePositional.
    auto id = onePositional("screenshot id", ids_);
    if (auto* usage = std::get_if<UsageError>(&id)) co_return *usage;
    auto shot = co_await context.service().markScreenshotDelivered(std::get<std::string>(id));
    if (!shot) co_return context.fail(shot.failure());
    // The command takes no --session, so the session comes from the screenshot the service
    // returns.
    context.attribute(shot->session);
    co_return 0;
  }

 private:
  std::vector<std::string> ids_;
};

class PruneCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    // default_str only sets what the help shows. The default in force is the value_or in run(), so
    // the two change together.
    p.add_option("--keep-days", days_, "How long finished things are kept.")->option_text("DAYS")->default_str("7");
    p.footer("Usage: orrin prune [--keep-days DAYS]");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    auto days = wholeNumber("keep-days", days_.value_or("7"));
    if (auto* usage = std::get_if<UsageError>(&days)) co_return *usage;
    // The reader always gets a text here, given or default, so the optional is taken as filled.
    std::int64_t keep = *std::get<std::optional<std::int64_t>>(days);
    // Zero is allowed and becomes an age of zero seconds. The check comes before the cap below,
    // which limits only large values.
    if (keep < 0) co_return UsageError{"--keep-days is 0 or more."};
    // Days beyond what seconds can count keep everything.
    keep = std::min<std::int64_t>(keep, INT64_MAX / 86400);
    // The default of 7 days gives 7 * 86400 = 604800 seconds. The cap above is 106751991167300
    // days, the largest count whose product still fits 64 bits.
    auto counts = co_await context.service().prune(std::chrono::seconds(keep * 86400));
    if (!counts) co_return context.fail(counts.failure());
    const PruneCounts& c = counts.value();
    // Pruning is not tied to one session, so nothing is attributed and the runner's step after the
    // command is skipped.
    context.console().out->writeln(
        fmt::format("removed {} cards, {} work items, {} screenshots, {} sessions and {} projects", c.cards, c.work,
                    c.screenshots, c.sessions, c.projects));
    co_return 0;
  }

 private:
  std::optional<std::string> days_;
};

}  // namespace

std::unique_ptr<OrrinCommand> makeScreenshotListCommand() { return std::make_unique<ScreenshotListCommand>(); }
std::unique_ptr<OrrinCommand> makeScreenshotDeliverCommand() { return std::make_unique<ScreenshotDeliverCommand>(); }
std::unique_ptr<OrrinCommand> makePruneCommand() { return std::make_unique<PruneCommand>(); }

}  // namespace marrowgate::cli
