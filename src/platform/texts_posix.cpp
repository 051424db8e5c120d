#include "platform/texts.h"

namespace marrowgate::platform::texts {

const std::string_view kStoreOptionHelp =
    "The store file. By default, board.json in $MARROWGATE_HOME, else in ~/.marrowgate.";

}  // namespace marrowgate::platform::texts
