#include "util/line_splitter.h"

#include <utility>

#include "util/text.h"

namespace marrowgate::util {

// Valid text is passed as it stands: a long line is never held twice.
void LineSplitter::pass(std::string_view line) {
  if (isValidUtf8(line)) {
    onLine_(line);
  } else {
    onLine_(replaceMalformedUtf8(line));
  }
}

void LineSplitter::append(std::string_view bytes) {
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  buffer_.append(bytes);
  for (std::size_t end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', consumed_)) {
    std::string_view line(buffer_.data() + consumed_, end - consumed_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Counted before the call, so a line whose callback fails is not passed
    // again by a later flush.
    consumed_ = end + 1;
    pass(line);
  }
}

void LineSplitter::flush() {
  std::string rest = std::move(buffer_);
  std::size_t from = std::exchange(consumed_, 0);
  buffer_.clear();
  if (rest.size() > from) pass(std::string_view(rest).substr(from));
}

}  // namespace marrowgate::util
