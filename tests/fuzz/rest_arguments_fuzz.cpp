// Reads arbitrary JSON as the arguments of a REST call with every reader.
// A reader either yields a value or refuses with a sentence; a card draft
// it accepts holds what the readers of its parts accept.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/arguments.h"
#include "util/json_parse.h"

namespace {

using namespace marrowgate;

template <class T>
void mustAnswer(const Result<T>& result) {
  if (!result.ok() && result.failure().message.empty()) std::abort();
  if (!result.ok() && result.failure().kind != FailureKind::invalid) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = util::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok() || !parsed.value.is_object()) return 0;
  Arguments arguments(parsed.value.get_object());
  for (const char* key : {"session", "title", "kind", "after", "items", "progress", "eta_seconds", "queued"}) {
    mustAnswer(arguments.string(key));
    mustAnswer(arguments.optionalString(key));
    mustAnswer(arguments.optionalInt(key));
    mustAnswer(arguments.optionalNumber(key));
    mustAnswer(arguments.flag(key));
    mustAnswer(arguments.optionalFlag(key));
    mustAnswer(arguments.optionalStrings(key));
    mustAnswer(arguments.strings(key));
  }
  mustAnswer(arguments.flair());
  mustAnswer(arguments.optionalFlair());
  auto draft = arguments.cardDraft();
  mustAnswer(draft);
  if (draft && !arguments.string("kind").ok()) std::abort();
  mustAnswer(arguments.images());
  return 0;
}
