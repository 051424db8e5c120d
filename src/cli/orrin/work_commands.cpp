// orrin work start, update, queue, begin, requeue, finish, list and estimate.
#include <CLI/CLI.hpp>

#include <fmt/format.h>

#include "cli/orrin/commands.h"
#include "cli/orrin/option_readers.h"
#include "service/api_shapes.h"
#include "util/json_write.h"

namespace marrowgate::cli {

namespace asio = boost::asio;
using Outcome = std::variant<int, UsageError>;

namespace {

constexpr std::string_view kFlairHelp =
    "A short tag beside the title, such as \"On deck\"; up to 4. TAG=#RRGGBB picks its color.";
// The meaning of the range depends on the state of the work, which is why start, queue and update
// can share this one text.
constexpr std::string_view kRangeHelp =
    "The estimate as a range, in whole seconds, such as --eta-range 7200 14400: the time left for running work, the "
    "duration for queued work.";
constexpr std::string_view kKindHelp =
    "What kind of work this is, such as \"build\". With no estimate of its own, the work takes one from past runs of "
    "the kind; finishing it adds to them. At most 40 characters.";

// The options shared by the work commands, read the same way by each.
struct WorkOptions {
  // The parser writes into these fields through references taken in define(), so the struct must
  // stay in place until run() has read them. Numbers are kept as text here and converted in run(),
  // where a bad one becomes a usage error.
  std::optional<std::string> session, title, subtask, words, etaSeconds, kind, progress;
  std::optional<std::string> startEtaSeconds, durationSeconds, notBefore, afterCard;
  // An empty list means the option was not given, which UpdateCommand relies on to tell "leave
  // alone" from "replace".
  std::vector<std::string> flair, range, after, works;
  bool waitsOnUser = false;

  // The help text is a parameter because the same field reads differently by command: what is
  // happening now for running work, what will happen first for queued work.
  void subtaskOption(CLI::App& p, std::string_view help = "What is happening now.") {
    p.add_option("--subtask", subtask, std::string(help));
  }
  void wordsOption(CLI::App& p) { p.add_option("--words", words, "A few lines of plain prose under the title."); }
  void flairOption(CLI::App& p, std::string_view help = kFlairHelp) {
    repeatable(p.add_option("--flair", flair, std::string(help)))->option_text("TAG");
  }
  void estimateOption(CLI::App& p, std::string_view help = "The estimated time left.") {
    p.add_option("--eta-seconds", etaSeconds, std::string(help))->option_text("N");
  }
  // The runner rewrites "--eta-range 7200 14400" as two uses of the option before parsing, so this
  // has to be repeatable, and range then holds "7200" and "14400" in that order.
  void rangeOption(CLI::App& p) {
    repeatable(p.add_option("--eta-range", range, std::string(kRangeHelp)))->option_text("LOW HIGH");
  }
  void kindOption(CLI::App& p) { p.add_option("--kind", kind, std::string(kKindHelp))->option_text("KIND"); }
  // Shared by queue and update. StartCommand does not call this, so the parser refuses these
  // options there.
  void queueOptions(CLI::App& p) {
    p.add_option("--start-eta-seconds", startEtaSeconds, "Queued work: the estimated time until it starts.")
        ->option_text("N");
    p.add_option("--duration-seconds", durationSeconds, "Queued work: the estimated time it takes once begun.")
        ->option_text("N");
    repeatable(p.add_option("--after", after,
                            "Queued work: waits on this work; its start then follows that work's predicted finish. "
                            "Up to 8."))
        ->option_text("ID");
    p.add_option("--not-before", notBefore,
                 "Queued work: starts no sooner than TIME, ISO 8601 or HH:MM for the next such local time.")
        ->option_text("TIME");
    p.add_flag("--waits-on-user", waitsOnUser, "Queued work: blocked on the user; it has no predicted start.");
    p.add_option("--after-card", afterCard,
                 "Queued work: blocked on the user while this card is open; then it follows its other estimates.")
        ->option_text("CARD");
  }
  void workIdArgument(CLI::App& p) { p.add_option("work id", works, "The work item."); }

  // What starting and queueing both take as given: the texts, the tags, the
  // range and the kind.
  void fill(WorkDraft& draft, const EtaRange& given) const {
    // New work has no earlier value to leave alone, so a missing subtask or words gets a default
    // here, while UpdateCommand passes the optionals on as they are.
    draft.subtask = subtask.value_or("");
    draft.words = words.value_or("");
    draft.flair = flairTags(flair);
    // The caller has already parsed the range and checked for errors, so filling the draft cannot
    // fail.
    draft.etaLowSeconds = given.low;
    draft.etaHighSeconds = given.high;
    draft.kind = kind;
  }
};

// Ends start and queue, whose caller does not know the id yet. On failure the exit code comes from
// context.fail, and neither an id is printed nor a session attributed.
int printWorkId(OrrinContext& context, const Result<WorkItem>& item) {
  if (!item) return context.fail(item.failure());
  context.console().out->writeln(item->id);
  context.attribute(item->session);
  return 0;
}

// Ends the commands that are given a work id, so there is nothing to print. They take no
// --session; the session is learned from the item the service returns.
int attributeWork(OrrinContext& context, const Result<WorkItem>& item) {
  if (!item) return context.fail(item.failure());
  context.attribute(item->session);
  return 0;
}

// Starts work that is running from the outset, so its estimate is the time left. The options for
// when queued work may start are not offered.
class StartCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    p.add_option("--session", o.session, "The id of the session doing the work. Required.");
    p.add_option("--title", o.title, "What the work is. Required.");
    o.subtaskOption(p);
    o.wordsOption(p);
    o.flairOption(p);
    o.estimateOption(p);
    o.rangeOption(p);
    o.kindOption(p);
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    // All the readers below report into this one error, and a single check after them returns
    // before the service is called, so a refused argument starts no work.
    std::optional<UsageError> error;
    WorkDraft draft;
    EtaRange range;
    take(error, requiredOption("session", o.session), draft.sessionId);
    take(error, requiredOption("title", o.title), draft.title);
    take(error, wholeNumber("eta-seconds", o.etaSeconds), draft.etaSeconds);
    take(error, etaRange(o.range), range);
    if (error) co_return *error;
    o.fill(draft, range);
    // The draft is a named local that is moved in, which keeps braced temporaries out of the
    // co_await expression.
    co_return printWorkId(context, co_await context.service().startWork(std::move(draft)));
  }

 private:
  WorkOptions o;
};

// Offers no --eta-seconds: for queued work the estimate is split into the time until the start and
// the duration once begun, and --eta-range describes the duration.
class QueueCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    p.add_option("--session", o.session, "The id of the session that will do the work. Required.");
    p.add_option("--title", o.title, "What the work is. Required.");
    o.subtaskOption(p, "What will happen first.");
    o.wordsOption(p);
    o.flairOption(p);
    o.rangeOption(p);
    o.kindOption(p);
    o.queueOptions(p);
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<UsageError> error;
    WorkDraft draft;
    EtaRange range;
    take(error, requiredOption("session", o.session), draft.sessionId);
    take(error, requiredOption("title", o.title), draft.title);
    take(error, wholeNumber("start-eta-seconds", o.startEtaSeconds), draft.startEtaSeconds);
    take(error, wholeNumber("duration-seconds", o.durationSeconds), draft.durationSeconds);
    // The reader needs the clock because a bare HH:MM means the next such local time, which
    // depends on the present moment.
    take(error, notBefore(o.notBefore, context.console().clock()), draft.notBefore);
    take(error, etaRange(o.range), range);
    if (error) co_return *error;
    o.fill(draft, range);
    // These three are set here and not in fill(), since they have no meaning for work that starts
    // at once.
    draft.after = o.after;
    draft.waitsOnUser = o.waitsOnUser;
    draft.afterCard = o.afterCard;
    co_return printWorkId(context, co_await context.service().queueWork(std::move(draft)));
  }

 private:
  WorkOptions o;
};

// Builds a WorkChanges in which an empty optional leaves a setting alone and a filled one replaces
// it. Settings that can be taken away again have a --clear- flag, and replace() merges the flag
// with its option.
class UpdateCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    o.workIdArgument(p);
    p.add_option("--progress", o.progress, "How far along the work is.")->option_text("0..1");
    o.subtaskOption(p);
    o.estimateOption(p);
    o.rangeOption(p);
    p.add_option("--title", o.title, "What the work is.");
    o.wordsOption(p);
    o.flairOption(p, "A short tag beside the title; the tags given replace the old ones. TAG=#RRGGBB picks its color.");
    p.add_flag("--clear-flair", clearFlair_, "Removes every flair tag.");
    o.queueOptions(p);
    p.add_flag("--clear-after", clearAfter_, "Queued work: waits on no other work.");
    p.add_flag("--clear-not-before", clearNotBefore_, "Queued work: drops its earliest start.");
    p.add_flag("--clear-waits-on-user", clearWaits_, "Queued work: no longer blocked on the user.");
    p.add_flag("--clear-after-card", clearAfterCard_, "Queued work: waits on no card.");
    p.footer("Usage: orrin work update ID [arguments]");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<UsageError> error;
    std::string id;
    WorkChanges c;
    EtaRange range;
    take(error, onePositional("work id", o.works), id);
    take(error, progress(o.progress), c.progress);
    take(error, wholeNumber("eta-seconds", o.etaSeconds), c.etaSeconds);
    // The guard is needed because replace() returns an empty optional on success, and assigning
    // that would wipe out an earlier error. After a refused --progress, for example, the update
    // would otherwise go ahead without it.
    if (!error)
      error = replace("flair", o.flair.empty() ? std::nullopt : std::optional(flairTags(o.flair)), clearFlair_,
                      std::vector<Flair>(), c.flair);
    take(error, wholeNumber("start-eta-seconds", o.startEtaSeconds), c.startEtaSeconds);
    take(error, wholeNumber("duration-seconds", o.durationSeconds), c.durationSeconds);
    if (!error)
      error = replace("after", o.after.empty() ? std::nullopt : std::optional(o.after), clearAfter_,
                      std::vector<std::string>(), c.after);
    // The parsed time waits here because it must be weighed against --clear-not-before before it
    // may reach the changes.
    std::optional<std::string> time;
    take(error, notBefore(o.notBefore, context.console().clock()), time);
    if (!error) error = replace("not-before", time, clearNotBefore_, std::string(), c.notBefore);
    // The flag alone cannot say "not given", since its false is also its default. So true comes
    // only from --waits-on-user, false only from --clear-waits-on-user, and with neither the
    // setting is left alone.
    if (!error)
      error = replace("waits-on-user", o.waitsOnUser ? std::optional(true) : std::nullopt, clearWaits_, false,
                      c.waitsOnUser);
    if (!error) error = replace("after-card", o.afterCard, clearAfterCard_, std::string(), c.afterCard);
    take(error, etaRange(o.range), range);
    if (error) co_return *error;
    // Passed on unparsed and still optional, so a text that was not given leaves the stored one as
    // it is.
    c.subtask = o.subtask;
    c.title = o.title;
    c.words = o.words;
    c.etaLowSeconds = range.low;
    c.etaHighSeconds = range.high;
    co_return attributeWork(context, co_await context.service().updateWork(std::move(id), std::move(c)));
  }

 private:
  // A setting given, cleared, or left alone; both at once is refused.
  template <class T>
  static std::optional<UsageError> replace(std::string_view name, std::optional<T> value, bool clear, T cleared,
                                           std::optional<T>& target) {
    // For "after" the message reads "Give --after or --clear-after, not both." The target is not
    // touched in this case.
    if (clear && value) return UsageError{fmt::format("Give --{0} or --clear-{0}, not both.", name)};
    // With "--after A" the target holds a list with A, with --clear-after an empty list, and with
    // neither it stays an empty optional. The empty list and the empty optional must not be
    // confused: one removes, the other keeps.
    target = clear ? std::optional<T>(std::move(cleared)) : std::move(value);
    return std::nullopt;
  }

  WorkOptions o;
  // Kept outside WorkOptions because only updating can clear a setting.
  bool clearFlair_ = false, clearAfter_ = false, clearNotBefore_ = false, clearWaits_ = false, clearAfterCard_ = false;
};

// Moves queued work to running. Its title, tags and kind are not asked for again; only the
// estimate and the subtask can be given at this point.
class BeginCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    o.workIdArgument(p);
    o.estimateOption(p, "The estimated time left. By default, the queued duration.");
    o.subtaskOption(p);
    p.footer("Usage: orrin work begin ID [arguments]");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<UsageError> error;
    std::string id;
    // Stays empty when --eta-seconds is not given, which leaves it to the service to fall back on
    // the queued duration that the help text promises.
    std::optional<std::int64_t> eta;
    take(error, onePositional("work id", o.works), id);
    take(error, wholeNumber("eta-seconds", o.etaSeconds), eta);
    if (error) co_return *error;
    co_return attributeWork(context, co_await context.service().beginWork(std::move(id), eta, o.subtask));
  }

 private:
  WorkOptions o;
};

// The reverse of BeginCommand. Only the subtask can change on the way back, and leaving it out
// passes an empty optional.
class RequeueCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    o.workIdArgument(p);
    o.subtaskOption(p);
    p.footer("Usage: orrin work requeue ID [arguments]");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<UsageError> error;
    std::string id;
    take(error, onePositional("work id", o.works), id);
    if (error) co_return *error;
    co_return attributeWork(context, co_await context.service().requeueWork(std::move(id), o.subtask));
  }

 private:
  WorkOptions o;
};

// Covers both endings with one service call: done unless --failed is given.
class FinishCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    o.workIdArgument(p);
    p.add_flag("--failed", failed_, "The work failed.");
    // Declared here and not through wordsOption() because the help differs: these words tell how
    // the work ended. The value lands in the same field.
    p.add_option("--words", o.words, "One line on how the work ended.");
    p.footer("Usage: orrin work finish ID [arguments]");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<UsageError> error;
    std::string id;
    take(error, onePositional("work id", o.works), id);
    if (error) co_return *error;
    co_return attributeWork(context, co_await context.service().finishWork(std::move(id), failed_, o.words));
  }

 private:
  WorkOptions o;
  bool failed_ = false;
};

class WorkListCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override { p.add_option("--session", session_, "Only this session's work."); }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    std::optional<std::string_view> session;
    // An empty --session is treated as not given, the same rule as in the screenshot list.
    if (session_ && !session_->empty()) session = *session_;
    auto work = context.service().work(session);
    if (!work) co_return context.fail(work.failure());
    for (const auto& item : work.value()) context.console().out->writeln(util::writeJson(workJson(item)));
    // Without a session filter the list belongs to no single session, so the runner prints no
    // notice or unread cards after it.
    if (session) context.attribute(std::string(*session));
    co_return 0;
  }

 private:
  std::optional<std::string> session_;
};

// Looks up past runs by kind alone, so there is no session to attribute and the runner's step
// after the command is skipped.
class EstimateCommand : public OrrinCommand {
 public:
  void define(CLI::App& p) override {
    p.add_option("kind", kinds_, "The kind of work.");
    p.footer("Usage: orrin work estimate KIND");
  }
  asio::awaitable<Outcome> run(OrrinContext& context) override {
    // A kind that contains a space has to be quoted in the shell; otherwise its words arrive as
    // separate entries in kinds_.
    auto kind = onePositional("kind", kinds_);
    if (auto* usage = std::get_if<UsageError>(&kind)) co_return *usage;
    auto estimate = context.service().estimateWork(std::get<std::string>(kind));
    if (!estimate) co_return context.fail(estimate.failure());
    context.console().out->writeln(util::writeJson(workEstimateJson(estimate.value())));
    co_return 0;
  }

 private:
  std::vector<std::string> kinds_;
};

}  // namespace

// These factories are what the work table points at. The runner calls one only when it defines
// that leaf, then calls define() on the new command before parsing and run() at most once after
// it.
std::unique_ptr<OrrinCommand> makeWorkStartCommand() { return std::make_unique<StartCommand>(); }
std::unique_ptr<OrrinCommand> makeWorkUpdateCommand() { return std::make_unique<UpdateCommand>(); }
std::unique_ptr<OrrinCommand> makeWorkQueueCommand() { return std::make_unique<QueueCommand>(); }
std::unique_ptr<OrrinCommand> makeWorkBeginCommand() { return std::make_unique<BeginCommand>(); }
std::unique_ptr<OrrinCommand> makeWorkRequeueCommand() { return std::make_unique<RequeueCommand>(); }
std::unique_ptr<OrrinCommand> makeWorkFinishCommand() { return std::make_unique<FinishCommand>(); }
std::unique_ptr<OrrinCommand> makeWorkListCommand() { return std::make_unique<WorkListCommand>(); }
std::unique_ptr<OrrinCommand> makeWorkEstimateCommand() { return std::make_unique<EstimateCommand>(); }

}  // namespace marrowgate::cli
