/*
 * Turns the named arguments of a call into the typed structs for registering a session, posting a
 * card, and starting, queueing, changing and ending work. Most readers declare one empty failure,
 * pass it through a run of read() calls and test it once at the end, returning either the filled
 * struct or the first refusal. Starting and queueing share two helpers, so both take the same
 * basic fields. Rules between fields are not checked here.
 */
#include "server/call_arguments.h"

namespace marrowgate {

namespace {

// Reads one argument into target; the first refusal is kept in failure.
template <class T>
bool read(std::optional<Failure>& failure, Result<T> result, T& target) {
  // The argument was already parsed by the time read() is called, but once a failure is kept its
  // result is dropped. If "title" and "eta_seconds" are both bad, the caller hears about the
  // title, so the order of the calls sets which refusal is reported.
  if (failure) return false;
  if (!result) {
    failure = result.failure();
    return false;
  }
  target = std::move(result).value();
  return true;
}

// What starting and queueing work both read first: the session, the title,
// the subtask and words ("" when absent) and the flair.
void readWorkBasics(const Arguments& args, std::optional<Failure>& failure, WorkDraft& draft) {
  // The draft's subtask and words are plain strings, so these optionals take the results first and
  // an absent argument becomes "" below. After a failure they are empty too, which does no harm
  // because the caller then discards the draft.
  std::optional<std::string> subtask, words;
  read(failure, args.string("session"), draft.sessionId);
  read(failure, args.string("title"), draft.title);
  read(failure, args.optionalString("subtask"), subtask);
  read(failure, args.optionalString("words"), words);
  read(failure, args.flair(), draft.flair);
  draft.subtask = subtask.value_or("");
  draft.words = words.value_or("");
}

// What starting and queueing work both read last: the range of the
// estimate and the kind.
void readRangeAndKind(const Arguments& args, std::optional<Failure>& failure, WorkDraft& draft) {
  // The two bounds are read independently: one may come without the other, and their order is not
  // compared here.
  read(failure, args.optionalInt("eta_low_seconds"), draft.etaLowSeconds);
  read(failure, args.optionalInt("eta_high_seconds"), draft.etaHighSeconds);
  read(failure, args.optionalString("kind"), draft.kind);
}

}  // namespace

// Only project and name are required; the others stay empty when not given.
Result<SessionRegistration> readRegistration(const Arguments& args) {
  std::optional<Failure> failure;
  SessionRegistration r;
  read(failure, args.string("project"), r.project);
  read(failure, args.string("name"), r.name);
  read(failure, args.optionalString("checkout"), r.checkout);
  read(failure, args.optionalString("color"), r.color);
  read(failure, args.optionalInt("slots"), r.slots);
  if (failure) return *failure;
  return r;
}

// Returns at the first refusal without the shared failure, so the images are not read when the
// draft is refused.
Result<CardPosting> readCardPosting(const Arguments& args) {
  auto draft = args.cardDraft();
  if (!draft) return draft.failure();
  auto images = args.images();
  if (!images) return images.failure();
  return CardPosting{std::move(draft).value(), std::move(images).value()};
}

Result<WorkDraft> readStartedWork(const Arguments& args) {
  std::optional<Failure> failure;
  WorkDraft draft;
  readWorkBasics(args, failure, draft);
  read(failure, args.optionalInt("eta_seconds"), draft.etaSeconds);
  readRangeAndKind(args, failure, draft);
  if (failure) return *failure;
  return draft;
}

// Takes a start forecast, a duration and what the item waits for, where started work takes
// "eta_seconds". An "eta_seconds" sent here is not read.
Result<WorkDraft> readQueuedWork(const Arguments& args) {
  std::optional<Failure> failure;
  WorkDraft draft;
  readWorkBasics(args, failure, draft);
  read(failure, args.optionalInt("start_eta_seconds"), draft.startEtaSeconds);
  read(failure, args.optionalInt("duration_seconds"), draft.durationSeconds);
  // Read with strings(), not optionalStrings(), so the draft holds a plain list, whereas a change
  // below must tell a list not given from an empty one.
  read(failure, args.strings("after"), draft.after);
  read(failure, args.optionalString("not_before"), draft.notBefore);
  read(failure, args.flag("waits_on_user"), draft.waitsOnUser);
  read(failure, args.optionalString("after_card"), draft.afterCard);
  readRangeAndKind(args, failure, draft);
  if (failure) return *failure;
  return draft;
}

// Each field is read as optional, so that an absent one can be told from one given: {"progress"}
// alone fills progress and leaves the rest empty. An empty set of changes is not refused here.
Result<WorkChanges> readWorkChanges(const Arguments& args) {
  std::optional<Failure> failure;
  WorkChanges c;
  read(failure, args.optionalNumber("progress"), c.progress);
  read(failure, args.optionalString("subtask"), c.subtask);
  read(failure, args.optionalInt("eta_seconds"), c.etaSeconds);
  read(failure, args.optionalString("title"), c.title);
  read(failure, args.optionalString("words"), c.words);
  read(failure, args.optionalFlair(), c.flair);
  read(failure, args.optionalInt("start_eta_seconds"), c.startEtaSeconds);
  read(failure, args.optionalInt("duration_seconds"), c.durationSeconds);
  read(failure, args.optionalStrings("after"), c.after);
  read(failure, args.optionalString("not_before"), c.notBefore);
  read(failure, args.optionalFlag("waits_on_user"), c.waitsOnUser);
  read(failure, args.optionalString("after_card"), c.afterCard);
  read(failure, args.optionalInt("eta_low_seconds"), c.etaLowSeconds);
  read(failure, args.optionalInt("eta_high_seconds"), c.etaHighSeconds);
  if (failure) return *failure;
  return c;
}

Result<WorkBeginning> readWorkBeginning(const Arguments& args) {
  std::optional<Failure> failure;
  WorkBeginning beginning;
  read(failure, args.optionalInt("eta_seconds"), beginning.etaSeconds);
  read(failure, args.optionalString("subtask"), beginning.subtask);
  if (failure) return *failure;
  return beginning;
}

// A single argument needs no kept failure: the Result is passed on as it is, holding a refusal, an
// absent subtask or the given one.
Result<std::optional<std::string>> readRequeueing(const Arguments& args) { return args.optionalString("subtask"); }

Result<WorkEnding> readWorkEnding(const Arguments& args) {
  std::optional<Failure> failure;
  WorkEnding ending;
  // Uses flag(), which yields a plain value, so the ending always states failed or not; words may
  // stay empty.
  read(failure, args.flag("failed"), ending.failed);
  read(failure, args.optionalString("words"), ending.words);
  if (failure) return *failure;
  return ending;
}

// Keeps "items" left out apart from an empty list, so the caller can treat the two differently.
Result<std::optional<std::vector<std::string>>> readLiveItems(const Arguments& args) {
  return args.optionalStrings("items");
}

}  // namespace marrowgate
