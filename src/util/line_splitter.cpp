#include "util/line_splitter.h"

#include "util/text.h"

namespace marrowgate::util {

void LineSplitter::pass(std::string_view line) { onLine_(replaceMalformedUtf8(line)); }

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
  std::string rest = buffer_.substr(consumed_);
  buffer_.clear();
  consumed_ = 0;
  if (!rest.empty()) pass(rest);
}

}  // namespace marrowgate::util
