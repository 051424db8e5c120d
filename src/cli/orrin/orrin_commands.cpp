/*
 * Gives the orrin command line its shape as static tables: an entry pairs a name and its help text
 * with a factory, or with a nested table when the factory is null. The runner reads them through
 * orrinCommands(), first to match the words of the command line and then to build parsers, and it
 * calls a factory only for a leaf it defines. The null factory is what marks a group, so a new
 * leaf needs a factory here and a new group needs nullptr and a table of children.
 */
#include "cli/orrin/commands.h"

namespace marrowgate::cli {

namespace {

// The work group in kCommands points at this table, so it has to be defined first. For "work
// start" the runner matches "work" at the top level, goes on in this table, matches "start" and
// stops there because that entry has a factory.
const OrrinCommandEntry kWorkCommands[] = {
    {"start", "Starts work in a session's lane and prints its id.", &makeWorkStartCommand},
    {"update",
     "Moves running or queued work on. --start-eta-seconds, --duration-seconds, --after, --not-before, "
     "--waits-on-user and --after-card are for queued work.",
     &makeWorkUpdateCommand},
    {"queue", "Puts work on deck in a session's lane, not yet begun, and prints its id.", &makeWorkQueueCommand},
    {"begin", "Starts queued work: it is running from now.", &makeWorkBeginCommand},
    {"requeue", "Puts running work back on deck, keeping its start and kind.", &makeWorkRequeueCommand},
    {"finish", "Ends work, running or queued: done or failed.", &makeWorkFinishCommand},
    {"list",
     "Prints each work item as one line of JSON. Queued work has predicted_start_at when an honest time is known, "
     "and start_note when it is not.",
     &makeWorkListCommand},
    {"estimate",
     "Prints what past runs of a kind of work took, across every project, as JSON: the sample count and the median "
     "seconds.",
     &makeWorkEstimateCommand},
};

// A name has to be unique only within its own table: "list" is here, in the work table and at the
// top level, and the runner tells them apart by the table it has reached.
const OrrinCommandEntry kScreenshotCommands[] = {
    {"list", "Prints each screenshot as one line of JSON, with the absolute path of its PNG file.",
     &makeScreenshotListCommand},
    {"deliver", "Marks a screenshot delivered, so it is not reported again.", &makeScreenshotDeliverCommand},
};

// In the order of the usage text.
const OrrinCommandEntry kCommands[] = {
    {"register", "Registers a session and prints its id.", &makeRegisterCommand},
    {"goodbye", "Marks a session as gone; its lane folds away.", &makeGoodbyeCommand},
    {"add", "Adds a card to a session's lane and prints its id.", &makeAddCommand},
    {"list", "Lists the cards: id, kind, state and title, tab-separated.", &makeListCommand},
    {"get", "Prints a card as JSON. Exits 3 while it is still open.", &makeGetCommand},
    {"wait", "Waits for the user to act on a card, then prints it as JSON. Exits 3 if it is still open at the timeout.",
     &makeWaitCommand},
    {"remove", "Removes a card from the board.", &makeRemoveCommand},
    {"prune",
     "Removes cards the user acted on, ended work and empty gone lanes, once they are older than the given number of "
     "days.",
     &makePruneCommand},
    {"work", "Shows work in flight: start, update, queue, begin, finish, list, estimate.", nullptr, kWorkCommands},
    {"screenshot", "Reads the screenshots the user sent: list, deliver.", nullptr, kScreenshotCommands},
    {"confirm",
     "Answers Marrowgate's liveness check: the items given are still live, or every item asked about when none is "
     "given. Prints the ids confirmed.",
     &makeConfirmCommand},
    {"watch", "Prints one line per change to the cards and the work, until stopped.", &makeWatchCommand},
    {"install",
     "Installs Marrowgate from a release folder, or removes it with --uninstall. Run \"orrin install --help\" for "
     "its options.",
     &makeInstallCommand},
    {"connect",
     "Connects Claude Code to Marrowgate: registers the MCP server, allows its tools, adds the wake hook and writes "
     "the skills, after showing what will change and asking.",
     &makeConnectCommand},
};

}  // namespace

// The span views a static table, so it stays valid for the whole run, as do the names in it that
// the runner keeps as string views.
std::span<const OrrinCommandEntry> orrinCommands() { return kCommands; }

}  // namespace marrowgate::cli
