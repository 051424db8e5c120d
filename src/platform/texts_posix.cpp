#include "platform/texts.h"

namespace marrowgate::platform::texts {

const std::string_view kStoreOptionHelp =
    "The store file. By default, board.json in $MARROWGATE_HOME, else in ~/.marrowgate.";

const std::string_view kLaunchCommandHelp = "A launch's command: one shell line.";

const std::string_view kNotLocalImagePath = "is not an absolute path on a local drive, such as /home/you/a.png";

const std::string_view kImagesArgumentMessage =
    "\"images\" is a list of images, each {\"path\", \"caption\"} with the path of a local PNG or JPEG file, "
    "such as /home/you/work/plate.png.";

const std::string_view kShellName = "shell";

const std::string_view kUserFolderVariable = "HOME";

const std::string_view kExampleImagePath = "/home/you/work/plate.png";

}  // namespace marrowgate::platform::texts
