#include "cli/orrin/commands.h"

namespace marrowgate::cli {

namespace {

// In the order of the usage text. prune, work, screenshot, watch, install
// and connect join as they are built.
const OrrinCommandEntry kCommands[] = {
    {"register", "Registers a session and prints its id.", &makeRegisterCommand},
    {"goodbye", "Marks a session as gone; its lane folds away.", &makeGoodbyeCommand},
    {"add", "Adds a card to a session's lane and prints its id.", &makeAddCommand},
    {"list", "Lists the cards: id, kind, state and title, tab-separated.", &makeListCommand},
    {"get", "Prints a card as JSON. Exits 3 while it is still open.", &makeGetCommand},
    {"wait", "Waits for the user to act on a card, then prints it as JSON. Exits 3 if it is still open at the timeout.",
     &makeWaitCommand},
    {"remove", "Removes a card from the board.", &makeRemoveCommand},
    {"confirm",
     "Answers Marrowgate's liveness check: the items given are still live, or every item asked about when none is "
     "given. Prints the ids confirmed.",
     &makeConfirmCommand},
};

}  // namespace

std::span<const OrrinCommandEntry> orrinCommands() { return kCommands; }

}  // namespace marrowgate::cli
