// orrin register, goodbye and confirm.
#include "cli/orrin/commands.h"

#include "claude/agent_lanes.h"
#include "cli/orrin/option_readers.h"
#include "platform/environment.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

// The parser does not enforce the options marked Required. run() checks them, the project before
// the name, and a missing one comes back as a usage error, which the runner prints with this
// command's help and exit code 2.
class RegisterCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override {
    parser.add_option("--project", project_, "The project's name. Required.");
    parser.add_option("--name", name_, "The session's name. Required.");
    parser.add_option("--session", session_, "The session id. By default, made from the project and name.")
        ->option_text("ID");
    parser.add_option("--checkout", checkout_, "The project's folder.")->option_text("DIR");
    parser.add_option("--color", color_, "The project's color.")->option_text("#rrggbb");
    parser
        .add_option("--slots", slots_,
                    "How many pieces of work the session runs at once: queued work then starts as the next slot "
                    "frees up. 0 clears it.")
        ->option_text("N");
  }

  asio::awaitable<std::variant<int, UsageError>> run(OrrinContext& context) override {
    auto project = requiredOption("project", project_);
    if (auto* usage = std::get_if<UsageError>(&project)) co_return *usage;
    auto name = requiredOption("name", name_);
    if (auto* usage = std::get_if<UsageError>(&name)) co_return *usage;
    // The value stays optional on its way to the service, so leaving out --slots and giving 0,
    // which clears it, remain different requests.
    auto slots = wholeNumber("slots", slots_);
    if (auto* usage = std::get_if<UsageError>(&slots)) co_return *usage;
    // A named value, not a braced temporary: GCC 12 destroys aggregate
    // temporaries of a co_await expression twice.
    SessionRegistration registration{std::get<std::string>(project),
                                     std::get<std::string>(name),
                                     checkout_,
                                     color_,
                                     std::get<std::optional<std::int64_t>>(slots),
                                     session_};
    auto session = co_await context.service().registerSession(std::move(registration));
    if (!session) co_return context.fail(session.failure());
    context.console().out->writeln(session.value());
    // Uses the id the service returned and not session_, which is empty when the id is made from
    // the project and name.
    context.attribute(session.value());
    co_return 0;
  }

 private:
  // Even the slots are kept as text, so that wholeNumber can refuse a bad number with a usage
  // error. An empty optional means the option was not given.
  std::optional<std::string> project_, name_, session_, checkout_, color_, slots_;
};

class GoodbyeCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override {
    parser.add_option("session", sessions_, "The session.");
    parser.footer(std::string("Usage: ") + "orrin goodbye SESSION");
  }
  // Without this the runner could link the agent to the lane again right after run() has unlinked
  // it.
  bool linksLane() const override { return false; }

  asio::awaitable<std::variant<int, UsageError>> run(OrrinContext& context) override {
    auto session = onePositional("session", sessions_);
    if (auto* usage = std::get_if<UsageError>(&session)) co_return *usage;
    // A reference into the local result, which lives in the coroutine until it returns, so the id
    // is still valid after the co_await below.
    const std::string& id = std::get<std::string>(session);
    // The link is dropped before the service is asked, so this step does not depend on the outcome
    // of goodbye. With the variable unset or empty there is no agent to unlink.
    if (auto agent = platform::nonEmptyVariable(context.console().environment, "CLAUDE_CODE_SESSION_ID")) {
      unlinkAgentLane(context.location().home(), *agent, id);
    }
    auto done = co_await context.service().goodbye(id);
    if (!done) co_return context.fail(done.failure());
    // The session is attributed although it is leaving, so its unread cards and any liveness
    // notice are still printed once more.
    context.attribute(id);
    co_return 0;
  }

 private:
  std::vector<std::string> sessions_;
};

// Answers the notice that the runner prints on the error stream after an attributed command, when
// the service has one for the session.
class ConfirmCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override {
    parser.add_option("--session", session_, "The session answering. Required.");
    parser.add_option("items", items_, "The items still live.");
    parser.footer(std::string("Usage: ") + "orrin confirm --session S [ITEM]...");
  }

  asio::awaitable<std::variant<int, UsageError>> run(OrrinContext& context) override {
    auto session = requiredOption("session", session_);
    if (auto* usage = std::get_if<UsageError>(&session)) co_return *usage;
    std::optional<std::vector<std::string>> items;
    // No items given means every item asked about, so that case is passed as an empty optional and
    // never as an empty list. "confirm --session S" passes no list, while "confirm --session S a
    // b" passes a and b.
    if (!items_.empty()) items = items_;
    auto confirmed = co_await context.service().confirmLive(std::get<std::string>(session), items);
    if (!confirmed) co_return context.fail(confirmed.failure());
    // Prints the ids the service confirmed, not the ones typed, so the output is also useful when
    // no item was named.
    for (const auto& id : confirmed.value()) context.console().out->writeln(id);
    context.attribute(std::get<std::string>(session));
    co_return 0;
  }

 private:
  std::optional<std::string> session_;
  std::vector<std::string> items_;
};

}  // namespace

// The runner can build its command tree more than once in a run. A new object from each factory
// call keeps options read by an earlier parse from carrying over.
std::unique_ptr<OrrinCommand> makeRegisterCommand() { return std::make_unique<RegisterCommand>(); }
std::unique_ptr<OrrinCommand> makeGoodbyeCommand() { return std::make_unique<GoodbyeCommand>(); }
std::unique_ptr<OrrinCommand> makeConfirmCommand() { return std::make_unique<ConfirmCommand>(); }

}  // namespace marrowgate::cli
