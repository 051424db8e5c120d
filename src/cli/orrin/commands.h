// The commands of the tree, each made by its factory for the command table.
#pragma once

#include <memory>

#include "cli/orrin/orrin_command.h"

namespace marrowgate::cli {

// Each factory takes no arguments and returns a new command owned by the caller. That signature
// has to match the make pointer of OrrinCommandEntry, which is a plain function pointer and cannot
// carry any state.
std::unique_ptr<OrrinCommand> makeRegisterCommand();
std::unique_ptr<OrrinCommand> makeGoodbyeCommand();
std::unique_ptr<OrrinCommand> makeConfirmCommand();
std::unique_ptr<OrrinCommand> makeAddCommand();
std::unique_ptr<OrrinCommand> makeListCommand();
std::unique_ptr<OrrinCommand> makeGetCommand();
// Unlike get, this command acts as a session only when --session is given.
std::unique_ptr<OrrinCommand> makeWaitCommand();
std::unique_ptr<OrrinCommand> makeRemoveCommand();
std::unique_ptr<OrrinCommand> makePruneCommand();
std::unique_ptr<OrrinCommand> makeWatchCommand();
std::unique_ptr<OrrinCommand> makeWorkStartCommand();
std::unique_ptr<OrrinCommand> makeWorkUpdateCommand();
std::unique_ptr<OrrinCommand> makeWorkQueueCommand();
std::unique_ptr<OrrinCommand> makeWorkBeginCommand();
std::unique_ptr<OrrinCommand> makeWorkRequeueCommand();
std::unique_ptr<OrrinCommand> makeWorkFinishCommand();
std::unique_ptr<OrrinCommand> makeWorkListCommand();
std::unique_ptr<OrrinCommand> makeWorkEstimateCommand();
std::unique_ptr<OrrinCommand> makeScreenshotListCommand();
std::unique_ptr<OrrinCommand> makeScreenshotDeliverCommand();
// This command and connect neither act as a session nor let the calling agent be linked to a lane.
std::unique_ptr<OrrinCommand> makeInstallCommand();
std::unique_ptr<OrrinCommand> makeConnectCommand();

}  // namespace marrowgate::cli
