// The arguments of the calls the endpoints share, each read from its JSON
// object in one place, a reader per call: the first argument of a wrong
// type refuses the call with its exact message. The endpoints read the
// ids their paths or tools name, and then run the call with what was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/board/board.h"
#include "service/arguments.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

// A card to add and the images to copy in with it.
struct CardPosting {
  CardDraft draft;
  std::vector<CardImageSource> images;
};

// Queued work begun: its time left, by default its duration, and a subtask.
struct WorkBeginning {
  std::optional<std::int64_t> etaSeconds;
  std::optional<std::string> subtask;
};

// Work ended: done, or failed, with a line on how.
struct WorkEnding {
  bool failed = false;
  std::optional<std::string> words;
};

Result<SessionRegistration> readRegistration(const Arguments& args);
Result<CardPosting> readCardPosting(const Arguments& args);
Result<WorkDraft> readStartedWork(const Arguments& args);
Result<WorkDraft> readQueuedWork(const Arguments& args);
Result<WorkChanges> readWorkChanges(const Arguments& args);
Result<WorkBeginning> readWorkBeginning(const Arguments& args);
// Running work put back on deck: a subtask saying what it waits on.
Result<std::optional<std::string>> readRequeueing(const Arguments& args);
Result<WorkEnding> readWorkEnding(const Arguments& args);
// The items a liveness check is answered for; all of those asked about
// when absent.
Result<std::optional<std::vector<std::string>>> readLiveItems(const Arguments& args);

}  // namespace marrowgate
