// Texts of the system that name a thing of the platform (an environment
// variable, a folder, an example path or the shell), each written once here.
#pragma once

#include <string_view>

namespace marrowgate::platform::texts {

// Help text of the --store option.
extern const std::string_view kStoreOptionHelp;

// Help text of orrin add's --command option.
extern const std::string_view kLaunchCommandHelp;

// Why an image path is refused, after "Image {n} ".
extern const std::string_view kNotLocalImagePath;

// The refusal of an "images" argument that is not a list of images.
extern const std::string_view kImagesArgumentMessage;

// The shell a launch card's command runs in, as the tool texts name it.
extern const std::string_view kShellName;

// The variable that names the user's folder ("USERPROFILE" on Windows).
extern const std::string_view kUserFolderVariable;

// The example image path of the tool texts.
extern const std::string_view kExampleImagePath;

}  // namespace marrowgate::platform::texts
