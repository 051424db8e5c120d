// orrin add, list, get, wait and remove.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/orrin/commands.h"
#include "cli/orrin/option_readers.h"
#include "platform/texts.h"
#include "service/api_shapes.h"
#include "util/json_write.h"

namespace marrowgate::cli {

namespace asio = boost::asio;
using Outcome = std::variant<int, UsageError>;

namespace {

// Shared by get and wait, whose report prefers this session over the card's own.
constexpr std::string_view kOwnSessionHelp =
    "Your own session, when the card is another session's, so its answer still reaches its owner.";

// Turns the options into a CardDraft and a list of image sources and hands both to the service.
// The options are bound to members, so define must run, and the parser parse, before run is
// called.
class AddCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override {
    parser.add_option("--session", session_, "The id of the session sending the card. Required.");
    // The names are checked while parsing, so an unknown kind is an argument error and never
    // reaches run.
    parser.add_option("--kind", kind_, "What the card asks of the user. Required.")
        ->check(CLI::IsMember({"question", "launch", "note", "update", "info"}));
    parser.add_option("--title", title_, "One line: the question, or what to start or read. Required.");
    parser.add_option("--words", words_, "A few lines of plain prose.");
    repeatable(parser.add_option("--flair", flair_,
                                 "A short tag beside the title, such as \"On deck\"; up to 4. TAG=#RRGGBB picks its "
                                 "color."))
        ->option_text("TAG");
    repeatable(parser.add_option("--option", options_, "A question's option; give two to four."))
        ->option_text("Label: meaning");
    parser.add_flag("--other", other_, "A question also takes typed words.");
    parser.add_option("--command", command_,
                      fmt::format("A launch's command: one {} line.", platform::texts::kShellName));
    parser.add_option("--cwd", cwd_, "A launch's working folder.")->option_text("DIR");
    repeatable(parser.add_option("--image", images_,
                                 "The absolute path of a local PNG or JPEG file to show on the card; Marrowgate keeps "
                                 "a copy. Up to 8."))
        ->option_text("PATH");
    repeatable(parser.add_option("--caption", captions_, "A caption for an image, paired with --image in order."))
        ->option_text("TEXT");
  }

  asio::awaitable<Outcome> run(OrrinContext& context) override {
    // Required options are checked here one after another, in the order kind, session, title, so
    // the first one missing is the one reported.
    auto kind = requiredOption("kind", kind_);
    if (auto* usage = std::get_if<UsageError>(&kind)) co_return *usage;
    auto session = requiredOption("session", session_);
    if (auto* usage = std::get_if<UsageError>(&session)) co_return *usage;
    auto title = requiredOption("title", title_);
    if (auto* usage = std::get_if<UsageError>(&title)) co_return *usage;
    // Captions are paired with images by index, so a surplus caption would have no image to go
    // with. Fewer captions than images is fine.
    if (captions_.size() > images_.size()) co_return UsageError{"Give each --caption after an --image."};

    CardDraft draft;
    // readKnownEnum reads from a JSON value, so the name is wrapped in one. The fallback to note
    // only matters if the names accepted by define and those in kCardKindNames ever drift apart.
    boost::json::value kindName(std::get<std::string>(kind));
    draft.kind = readKnownEnum<CardKind>(&kindName, kCardKindNames).value_or(CardKind::note);
    draft.sessionId = std::get<std::string>(session);
    draft.title = std::get<std::string>(title);
    draft.words = words_.value_or("");
    draft.flair = flairTags(flair_);
    draft.options = options_;
    draft.other = other_;
    draft.command = command_;
    draft.cwd = cwd_;
    std::vector<CardImageSource> sources;
    // With two images and one caption, the first image gets the caption and the second an empty
    // one.
    for (std::size_t i = 0; i < images_.size(); ++i) {
      sources.push_back({images_[i], i < captions_.size() ? captions_[i] : ""});
    }
    // The draft and the sources are moved into the call and must not be used after it.
    auto card = co_await context.service().addCard(std::move(draft), std::move(sources));
    if (!card) co_return context.fail(card.failure());
    // The id stands alone on the output, so a script can capture it and pass it to get, wait or
    // remove.
    context.console().out->writeln(card->id);
    context.attribute(card->from);
    co_return 0;
  }

 private:
  std::optional<std::string> session_, kind_, title_, words_, command_, cwd_;
  std::vector<std::string> flair_, options_, images_, captions_;
  bool other_ = false;
};

// Prints one line per card with id, kind, status and title separated by tabs. The title comes
// last, so a tab inside it cannot shift the other fields.
class ListCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override { parser.add_option("--session", session_, "Only this session's cards."); }

  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<std::string_view> session;
    // An empty --session counts as none and lists all cards. The view points into session_, which
    // must stay unchanged while the view is in use.
    if (session_ && !session_->empty()) session = *session_;
    auto cards = context.service().cards(session);
    if (!cards) co_return context.fail(cards.failure());
    // One write for the whole list, not one for each card.
    std::string lines;
    for (const auto& card : cards.value()) {
      lines.append(card.id).append("\t").append(nameOf(card.kind)).append("\t").append(nameOf(card.status));
      lines.append("\t").append(card.title).append("\n");
    }
    context.console().out->write(lines);
    // Without a session there is nobody to attribute the call to, as the cards may belong to
    // several.
    if (session) context.attribute(std::string(*session));
    co_return 0;
  }

 private:
  std::optional<std::string> session_;
};

// get and wait: the card as one line of JSON, exit 3 while it is open.
class CardReport {
 protected:
  // Prints the JSON the caller has built and derives the exit code from the card, so get and wait
  // cannot differ on it. A non-empty --session is attributed in place of the card's sender; an
  // empty one counts as not given.
  static int report(OrrinContext& context, const boost::json::object& json, const Card& card,
                    const std::optional<std::string>& ownSession) {
    context.console().out->writeln(util::writeJson(json));
    context.attribute(ownSession && !ownSession->empty() ? *ownSession : card.from);
    return card.status == CardStatus::open ? 3 : 0;
  }
};

class GetCommand : public OrrinCommand, CardReport {
 public:
  void define(CLI::App& parser) override {
    // Taken as a list, so that onePositional can judge how many were given: run needs exactly one
    // id.
    parser.add_option("card", cards_, "The card.");
    parser.add_option("--session", session_, std::string(kOwnSessionHelp));
    parser.footer(std::string("Usage: ") + "orrin get CARD [--session S]");
  }

  asio::awaitable<Outcome> run(OrrinContext& context) override {
    auto id = onePositional("card", cards_);
    if (auto* usage = std::get_if<UsageError>(&id)) co_return *usage;
    // Answers from the card as it is now, without waiting; exit code 3 tells a script that it is
    // still open.
    auto card = context.service().card(std::get<std::string>(id));
    if (!card) co_return context.fail(card.failure());
    co_return report(context, cardJson(card.value()), card.value(), session_);
  }

 private:
  std::vector<std::string> cards_;
  std::optional<std::string> session_;
};

class WaitCommand : public OrrinCommand, CardReport {
 public:
  void define(CLI::App& parser) override {
    parser.add_option("card", cards_, "The card.");
    // default_str only changes what the help shows. The value used comes from the value_or in run,
    // so the two must be kept the same.
    parser.add_option("--timeout", timeout_, "The longest to wait.")->option_text("SECONDS")->default_str("1800");
    parser.add_option("--session", session_, std::string(kOwnSessionHelp));
    parser.footer(std::string("Usage: ") + "orrin wait CARD [--timeout SECONDS] [--session S]");
  }
  // Waiting on a card does not make the waiter its session.
  bool actsAsSession() const override { return session_.has_value(); }

  asio::awaitable<Outcome> run(OrrinContext& context) override {
    auto id = onePositional("card", cards_);
    if (auto* usage = std::get_if<UsageError>(&id)) co_return *usage;
    // A text is always passed, given or default, so once a usage error is ruled out the optional
    // inside is expected to hold a value, and it is dereferenced below without a check.
    auto timeout = seconds("timeout", timeout_.value_or("1800"));
    if (auto* usage = std::get_if<UsageError>(&timeout)) co_return *usage;
    auto wait = co_await context.service().waitForCard(std::get<std::string>(id),
                                                       *std::get<std::optional<std::chrono::milliseconds>>(timeout));
    if (!wait) co_return context.fail(wait.failure());
    // Read after the wait, which may have taken many minutes, and used for both the JSON and the
    // message, so the two agree on the time.
    DateTime now = context.console().clock();
    const CardWait& ended = *wait.value();
    int code = report(context, cardWaitJson(ended, now), ended.card, session_);
    // The notice goes to the error stream, so the output remains the single line of JSON that a
    // script parses. The exit code is still the one taken from the card.
    if (ended.updating) {
      context.console().err->writeln("Marrowgate: " +
                                     std::string(updatingJson(*ended.updating, now).at("message").as_string()));
    }
    co_return code;
  }

 private:
  std::vector<std::string> cards_;
  std::optional<std::string> timeout_, session_;
};

// Prints nothing on success; the exit code alone tells it.
class RemoveCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override {
    parser.add_option("card", cards_, "The card.");
    parser.footer(std::string("Usage: ") + "orrin remove CARD");
  }

  asio::awaitable<Outcome> run(OrrinContext& context) override {
    auto id = onePositional("card", cards_);
    if (auto* usage = std::get_if<UsageError>(&id)) co_return *usage;
    auto removed = co_await context.service().removeCard(std::get<std::string>(id));
    if (!removed) co_return context.fail(removed.failure());
    // The service returns the removed card, which is where its sender can still be read once the
    // card is gone.
    context.attribute(removed->from);
    co_return 0;
  }

 private:
  std::vector<std::string> cards_;
};

}  // namespace

// The command classes are local to this file, so these functions are how other code gets them.
// Each call makes a new object, because the parsed options live in its members and must not carry
// over from one run to the next.
std::unique_ptr<OrrinCommand> makeAddCommand() { return std::make_unique<AddCommand>(); }
std::unique_ptr<OrrinCommand> makeListCommand() { return std::make_unique<ListCommand>(); }
std::unique_ptr<OrrinCommand> makeGetCommand() { return std::make_unique<GetCommand>(); }
std::unique_ptr<OrrinCommand> makeWaitCommand() { return std::make_unique<WaitCommand>(); }
std::unique_ptr<OrrinCommand> makeRemoveCommand() { return std::make_unique<RemoveCommand>(); }

}  // namespace marrowgate::cli
