// A program's file details in the layout of the Windows version resource
// (VS_VERSION_INFO), encoded whole and decoded for what the details need;
// and a program's bytes marked for the windowed subsystem.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/release/program_details.h"

namespace marrowgate {

std::string encodeVersionInfo(const VersionInfo& info);
Result<VersionInfo> decodeVersionInfo(std::string_view resource);

// The bytes of a Windows program with its optional header's subsystem set
// to 2 (the Windows GUI: no console window at its start); no other byte
// changes, the header checksum included.
Result<std::string> markedWindowed(std::string program);

}  // namespace marrowgate
