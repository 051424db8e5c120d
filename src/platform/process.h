// Facts about the running process and its standard streams.
#pragma once

#include <chrono>

#include <string>
#include <string_view>
#include <vector>

namespace marrowgate::platform {

int processId();

// Whether a process of that id runs (one of another user's counts too; one
// that ended but was not yet collected by its parent does not).
bool processRuns(int pid);

// The running processes of this user whose program is that file, one that
// was replaced or deleted since it started included.
std::vector<int> processesRunning(const std::string& program);

// Asks the process to end as a stop of the system would ask it; false when
// it cannot be asked.
bool askToEnd(int pid);

// The full path of the program file that was started, under the name it was
// started by; the empty text when it cannot be told.
std::string executablePath(const char* argv0);

// The file name a program of the given name has on this platform.
std::string programFileName(std::string_view program);

// The separator of the folders in PATH.
extern const char kSearchPathSeparator;
// The file names to look for in each PATH folder for a command, in order.
std::vector<std::string> commandFileNames(std::string_view command);

// The signals by which the system asks a program to stop: a stop of the
// system, a terminal's interrupt, and (where there is one) the terminal
// that went away.
std::vector<int> stopSignals();

// Makes writes to a pipe whose reader went away fail with an error instead of
// ending the process.
void ignoreBrokenPipes();

bool standardInputIsTerminal();

// Raises the limit of open descriptors to the most the system allows this
// process, for a server that holds many connections.
void raiseDescriptorLimit();

// Keeps memory the process freed for its own reuse instead of handing it back
// to the system at once: a process that reads and writes the board again and
// again then stops paying for fresh pages on every round.
void keepFreedMemory();

// Hands the memory the process freed back to the system, for a long-running
// process after a peak.
void returnFreedMemory();
// Makes every large block (1 MiB or more) a mapping of its own, handed back
// to the system the moment it is freed, for a process whose buffers grow
// with its input.
void returnLargeBlocksAtOnce();

// Writes all bytes to a standard stream (1 or 2); false when it failed.
bool writeToStream(int stream, std::string_view bytes);
// The same, waiting for a stream that takes nothing (a pipe nobody reads)
// only until the deadline, and no longer once a handled signal arrives:
// false then too, so that the caller can see to its deadline and signals.
bool writeToStreamBefore(int stream, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

}  // namespace marrowgate::platform
