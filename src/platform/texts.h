// Texts of the system that name a thing of the platform (an environment
// variable, a folder, an example path or the shell), each written once here.
#pragma once

#include <string_view>

namespace marrowgate::platform::texts {

// Help text of the --store option.
extern const std::string_view kStoreOptionHelp;

// Why an image path is refused, after "Image {n} ".
extern const std::string_view kNotLocalImagePath;

}  // namespace marrowgate::platform::texts
