/*
 * Installs, updates and deletes copies of the shipped skill folders, telling by size and SHA-256
 * whether a copy still holds what was written. readShippedSkill lists and checks the source,
 * inspectSkill compares a copy first with its own marker and then with that source, and writeSkill
 * and removeOwnedSkill act only on the state inspectSkill gives. No state is kept in memory
 * between calls: the marker file inside each copy is the whole record. refreshMarrowgateSkills
 * runs this over each known config folder and passes what happened to its report callback.
 */
#include "claude/skills.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "claude/claude_settings.h"
#include "core/base/file_error.h"
#include "core/release/file_hash.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"
#include "util/text.h"

namespace marrowgate::claude {

namespace fs = std::filesystem;

namespace {

// The listing limit is twice the shipped one, so a shipped folder of 65 to 128 files is still
// listed and then refused by readShippedSkill for its count.
constexpr std::size_t kMostListed = 128;
constexpr std::size_t kMostShippedFiles = 64;
constexpr std::uint64_t kLargestShippedSkill = 1048576;
// A marker holds at most 64 file lines with paths of at most 200 characters, so 65536 bytes leaves
// ample room for one that markerText wrote.
constexpr std::size_t kLargestMarker = 65536;

// The first character must be a letter or digit, which rules out "..", ".git" and "-x". A trailing
// dot or space is refused because Windows drops them from names, so "notes." and "notes" would
// meet in one file. Only ASCII passes.
bool isPlainPart(std::string_view part) {
  if (part.empty() || part.ends_with('.') || part.ends_with(' ')) return false;
  auto isAlnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!isAlnum(part.front())) return false;
  return std::all_of(part.begin(), part.end(),
                     [&](char c) { return isAlnum(c) || c == '.' || c == '_' || c == ' ' || c == '-'; });
}

// Folding ASCII letters is enough for skill paths, since isPlainRelativePath lets no other letters
// through.
bool samePathIgnoringCase(std::string_view a, std::string_view b) { return util::asciiLower(a) == util::asciiLower(b); }

// The files of a folder, sorted by path; nothing when the folder holds a
// link, a name that is not plain, anything but folders and files, or more
// than 128 files.
Result<std::optional<std::vector<SkillFile>>> listFiles(const std::string& folder, bool skipMarker) {
  using Listing = std::optional<std::vector<SkillFile>>;
  // An I/O error gives a Failure, while a folder whose content is not acceptable gives an empty
  // optional. Callers treat the two differently: inspectSkill calls the first unreadable and the
  // second edited.
  std::vector<SkillFile> files;
  std::error_code error;
  fs::recursive_directory_iterator entries(util::pathOf(folder), fs::directory_options::none, error);
  for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::string relative = util::textOf(entry.path().lexically_relative(util::pathOf(folder)));
    // Windows separators become "/", the form that markers and isPlainRelativePath use; a
    // backslash would fail the plain name check.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::file_status status = entry.symlink_status(error);
    if (error) break;
    // symlink_status looks at the link itself, so a link is refused here rather than hashed as the
    // file it points to.
    if (status.type() == fs::file_type::symlink || !isPlainRelativePath(relative)) return Listing();
    // Folders have their names checked but are not recorded, so an added empty folder does not
    // make a copy count as edited.
    if (status.type() == fs::file_type::directory) continue;
    if (status.type() != fs::file_type::regular) return Listing();
    // Only the marker at the top of the folder is skipped. One deeper down, such as
    // "a/.marrowgate-skill", has already failed the name check, because its last part starts with
    // a dot.
    if (skipMarker && relative == kMarkerName) continue;
    // Tested before the file is added, so 128 files pass and the 129th ends the listing.
    if (files.size() == kMostListed) return Listing();
    Result<std::string> digest = sha256OfFile(util::textOf(entry.path()));
    if (!digest) return digest.failure();
    std::uint64_t size = entry.file_size(error);
    if (error) break;
    files.push_back({relative, size, *digest});
  }
  // The loop also ends when the iterator could not be opened or advanced, so the error has to be
  // looked at before the list counts as complete.
  if (error) return fileFailure(fmt::format("Could not read {}", folder), error);
  // Directory iteration has no set order; sorting gives the same marker text for the same files.
  std::sort(files.begin(), files.end(), [](const SkillFile& a, const SkillFile& b) { return a.path < b.path; });
  return Listing(std::move(files));
}

// Every one of a equal to one of b, and as many.
bool sameFiles(const std::vector<SkillFile>& a, const std::vector<SkillFile>& b) {
  // The order of the two lists does not matter, because each file is searched for. Letter case in
  // paths is ignored through SkillFile's operator==.
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(),
                     [&](const SkillFile& file) { return std::find(b.begin(), b.end(), file) != b.end(); });
}

// Uppercase digits are refused because digests are compared as exact text.
bool isHexDigest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The files a marker lists, or nothing when it cannot be read as one.
std::optional<std::vector<SkillFile>> readMarker(const std::string& path) {
  std::string text;
  std::error_code error = platform::readAtMost(path, kLargestMarker, text);
  // Nothing is parsed from an oversized marker, so a cut-off list can never pass for a whole one.
  if (error || text.size() > kLargestMarker) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    lines.push_back(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The first line must match exactly. A marker saved with "\r\n" line ends fails here, since its
  // first line then ends in "\r".
  if (lines.front() != kMarkerFormat) return std::nullopt;
  std::vector<SkillFile> files;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // markerText ends each line with "\n", so splitting leaves an empty last line, which is passed
    // over.
    if (line.empty()) continue;
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      std::size_t end = line.find(' ', start);
      parts.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // A single bad line rejects the whole marker. Leaving it out instead would give a shorter list
    // that the folder might be wrongly judged by.
    if (parts.size() < 4 || parts[0] != "file" || !isHexDigest(parts[1])) return std::nullopt;
    std::uint64_t size = 0;
    auto [end, failed] = std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), size);
    // The number must use up the whole field: "12x" stops early and is refused, as is a value too
    // large for 64 bits.
    if (parts[2].empty() || failed != std::errc() || end != parts[2].data() + parts[2].size()) return std::nullopt;
    // The path comes last on the line because it may contain spaces, and the split pieces are
    // joined again. For "file <digest> 12 my notes.md" the parts from index 3 on are "my" and
    // "notes.md", giving "my notes.md". Two spaces in a row leave an empty part between them, so
    // they survive too.
    std::string relative(parts[3]);
    for (std::size_t k = 4; k < parts.size(); ++k) relative += " " + std::string(parts[k]);
    // Two entries differing only in letter case would be equal paths to sameFiles, so a repeat
    // makes the marker invalid.
    bool repeat = std::any_of(files.begin(), files.end(),
                              [&](const SkillFile& f) { return samePathIgnoringCase(f.path, relative); });
    if (!isPlainRelativePath(relative) || repeat) return std::nullopt;
    files.push_back({relative, size, std::string(parts[1])});
    // The same limit as for a shipped skill: a 65th entry rejects the marker.
    if (files.size() > kMostShippedFiles) return std::nullopt;
  }
  return files;
}

// The line format must stay in step with readMarker, or copies written from then on would be
// judged unreadable and never updated or removed.
std::string markerText(const ShippedSkill& skill) {
  std::string text = std::string(kMarkerFormat) + "\n";
  for (const SkillFile& file : skill.files) text += fmt::format("file {} {} {}\n", file.sha256, file.size, file.path);
  return text;
}

// Used for temporary folders, where a failed cleanup must not replace the result or error the
// caller is about to return. A folder that does not exist is no error.
void removeQuietly(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(util::pathOf(folder), ignored);
}

}  // namespace

// The cheap size comparison comes first. Digests are compared exactly, which works because both
// sides are lowercase.
bool SkillFile::operator==(const SkillFile& other) const {
  return size == other.size && sha256 == other.sha256 && samePathIgnoringCase(path, other.path);
}

std::optional<std::string> SkillStatus::leftAloneReason() const {
  switch (state) {
    case SkillState::edited:
      return fmt::format(
          "The skill {} has changed since Marrowgate wrote it, so it is left alone. Delete it and run orrin connect "
          "again for this version's.",
          folder);
    case SkillState::notOurs:
      return fmt::format("The skill {} was not written by Marrowgate, so it is left alone.", folder);
    case SkillState::unreadable:
      return fmt::format("The skill {} is not a plain folder Marrowgate can read, so it is left alone.", folder);
    // The remaining states are missing, owned, current and outdated, in which the copy is absent
    // or unchanged, so there is nothing to explain.
    default: return std::nullopt;
  }
}

std::string_view nameOf(SkillState state) {
  switch (state) {
    case SkillState::missing: return "missing";
    case SkillState::notOurs: return "not_ours";
    case SkillState::unreadable: return "unreadable";
    case SkillState::edited: return "edited";
    case SkillState::owned: return "owned";
    case SkillState::current: return "current";
    case SkillState::outdated: return "outdated";
  }
  // Reached only by a value outside the enumeration. With no default case above, compilers can
  // warn when a new state has no name.
  return "unreadable";
}

std::string skillsFolderOf(std::string_view configFolder) { return platform::joinPath(configFolder, "skills"); }

bool isPlainRelativePath(std::string_view path) {
  // The marker's name starts with a dot and would fail isPlainPart, so it is let through by
  // itself. That lets readShippedSkill list such a file and refuse it with its own message.
  if (path == kMarkerName) return true;
  std::size_t characters = util::utf16Length(path);
  if (characters < 1 || characters > 200) return false;
  // Each part between slashes must be plain. "/a", "a//b" and "a/" contain an empty part and
  // "a/../b" contains "..", so all of them are refused, and a path that passes cannot lead out of
  // its folder.
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('/', start);
    if (!isPlainPart(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

Result<ShippedSkill> readShippedSkill(const std::string& shippedFolder, std::string_view name) {
  std::string folder = platform::joinPath(shippedFolder, name);
  auto refuse = [&](std::string_view reason) {
    return Failure::unreadable(fmt::format("The shipped skill {} {}, so it is not used.", folder, reason));
  };
  std::error_code error;
  // A link to a folder is refused as well, because symlink_status reports the link and not its
  // target.
  if (fs::symlink_status(util::pathOf(folder), error).type() != fs::file_type::directory) return refuse("is not there");
  auto listing = listFiles(folder, false);
  if (!listing) return refuse("cannot be read");
  if (!*listing) return refuse("holds a link or a name that is not plain");
  std::vector<SkillFile>& files = *listing.value();
  if (files.size() > kMostShippedFiles) return refuse("holds too many files");
  std::uint64_t total = 0;
  for (const SkillFile& file : files) total += file.size;
  if (total > kLargestShippedSkill) return refuse("is larger than 1 MB");
  auto has = [&](std::string_view path) {
    return std::any_of(files.begin(), files.end(), [&](const SkillFile& f) { return f.path == path; });
  };
  if (!has("SKILL.md")) return refuse("has no SKILL.md");
  // writeSkill puts its own marker at this path, and inspectSkill leaves the marker out of its
  // listing. A shipped one would be named in the marker yet missing from the listing, so each copy
  // would look edited.
  if (has(kMarkerName)) return refuse("holds a .marrowgate-skill of its own");
  return ShippedSkill{std::string(name), folder, std::move(files)};
}

// The order of the tests decides the state. The copy is held against its own marker before the
// shipped files, which separates a user's change from an older version. If the marker says 900
// bytes, the disk has the same 900 and the shipped file has 950, the copy is outdated; if the disk
// has 910, it is edited, whatever is shipped.
SkillStatus inspectSkill(const std::string& skillsFolder, std::string_view name, const ShippedSkill* shipped) {
  SkillStatus status{std::string(name), platform::joinPath(skillsFolder, name), SkillState::missing};
  std::error_code error;
  fs::file_type type = fs::symlink_status(util::pathOf(status.folder), error).type();
  // Only a path that does not exist counts as missing. Other failures to look at it yield a type
  // that is not directory, and so unreadable, which keeps writeSkill from treating the place as
  // free.
  if (type == fs::file_type::not_found) return status;
  auto is = [&](SkillState state) {
    status.state = state;
    return status;
  };
  if (type != fs::file_type::directory) return is(SkillState::unreadable);
  std::string marker = platform::joinPath(status.folder, kMarkerName);
  fs::file_type markerType = fs::symlink_status(util::pathOf(marker), error).type();
  if (markerType == fs::file_type::not_found) return is(SkillState::notOurs);
  if (markerType != fs::file_type::regular) return is(SkillState::unreadable);
  auto listed = readMarker(marker);
  if (!listed) return is(SkillState::unreadable);
  auto listing = listFiles(status.folder, true);
  if (!listing) return is(SkillState::unreadable);
  // An empty listing means a link, an odd name or too many files. None of these can come from a
  // written copy, so it counts as edited.
  if (!*listing || !sameFiles(**listing, *listed)) return is(SkillState::edited);
  if (shipped == nullptr) return is(SkillState::owned);
  return is(sameFiles(**listing, shipped->files) ? SkillState::current : SkillState::outdated);
}

// Builds the new copy in a hidden folder beside the target and then swaps it in by rename, so the
// target never holds a half-copied skill. The status returned carries the state found before the
// write: outdated then stands for a replaced copy and missing for a created one. With writeMissing
// false, a missing copy is returned as missing and nothing is created.
Result<SkillStatus> writeSkill(const std::string& skillsFolder, const ShippedSkill& shipped, bool writeMissing) {
  SkillStatus found = inspectSkill(skillsFolder, shipped.name, &shipped);
  bool writes = found.state == SkillState::outdated || (found.state == SkillState::missing && writeMissing);
  if (!writes) return found;

  std::string target = found.folder;
  // Both temporary folders sit in the skills folder itself, because a rename works only within one
  // file system. The process id keeps two processes from sharing them.
  std::string fresh = platform::joinPath(skillsFolder, fmt::format(".{}.{}.new", shipped.name, platform::processId()));
  std::string parked = platform::joinPath(skillsFolder, fmt::format(".{}.{}.old", shipped.name, platform::processId()));
  auto failed = [&](const std::error_code& error) {
    removeQuietly(fresh);
    return Failure::io(describeFileError(fmt::format("Could not write {}", target), error) + " It was not changed.");
  };
  // Clears what an earlier run with the same process id may have left, since copy_file fails on a
  // file that already exists.
  removeQuietly(fresh);
  std::error_code error;
  fs::create_directories(util::pathOf(fresh), error);
  if (error) return failed(error);
  for (const SkillFile& file : shipped.files) {
    fs::path to = util::pathOf(fresh) / util::pathOf(file.path);
    fs::create_directories(to.parent_path(), error);
    if (!error) fs::copy_file(util::pathOf(shipped.folder) / util::pathOf(file.path), to, error);
    if (error) return failed(error);
    // The copy is hashed, not the source, so both a damaged copy and a source changed since
    // readShippedSkill are caught. The marker takes its digests from shipped.files and would
    // otherwise not match the folder it describes.
    Result<std::string> digest = sha256OfFile(util::textOf(to));
    std::uint64_t size = fs::file_size(to, error);
    if (error) return failed(error);
    if (!digest || *digest != file.sha256 || size != file.size) {
      removeQuietly(fresh);
      return Failure::invalid(fmt::format("The shipped skill {} changed while it was copied, so {} was not changed.",
                                          shipped.folder, target));
    }
  }
  // Written into the temporary folder, so the rename brings files and marker into place together.
  // A copy without its marker would be taken for notOurs and never updated again.
  error = platform::writeFileAtomically(platform::joinPath(fresh, kMarkerName), markerText(shipped));
  if (error) return failed(error);

  // Copying takes time in which the target can change, so it is inspected again just before the
  // swap. If an outdated copy was edited meanwhile, the state is now edited, and the user's change
  // is kept.
  SkillStatus now = inspectSkill(skillsFolder, shipped.name, &shipped);
  if (now.state != found.state) {
    removeQuietly(fresh);
    return now;  // changed by someone else meanwhile
  }
  if (found.state == SkillState::missing) {
    fs::rename(util::pathOf(fresh), util::pathOf(target), error);
    if (error) return failed(error);
    return found;
  }
  // A rename cannot replace a folder that has content, so the old copy is moved aside first. It is
  // deleted only once the new one is in place.
  fs::rename(util::pathOf(target), util::pathOf(parked), error);
  if (error) return failed(error);
  fs::rename(util::pathOf(fresh), util::pathOf(target), error);
  if (error) {
    std::error_code ignored;
    // Moves the old copy back. Its own error goes to a separate variable, so that the message
    // still names the first failure.
    fs::rename(util::pathOf(parked), util::pathOf(target), ignored);
    return failed(error);
  }
  removeQuietly(parked);
  return found;
}

Result<SkillStatus> removeOwnedSkill(const std::string& skillsFolder, std::string_view name) {
  // No shipped skill is passed, so an unchanged copy is reported as owned whatever its version,
  // and removal works without the release's files at hand.
  SkillStatus found = inspectSkill(skillsFolder, name, nullptr);
  bool ours =
      found.state == SkillState::current || found.state == SkillState::outdated || found.state == SkillState::owned;
  // The status goes back with nothing deleted, and the caller can get the reason from
  // leftAloneReason.
  if (!ours) return found;
  std::error_code error;
  fs::remove_all(util::pathOf(found.folder), error);
  if (error) return fileFailure(fmt::format("Could not delete {}", found.folder), error);
  return found;
}

void refreshMarrowgateSkills(const std::string& shippedRoot, const platform::Environment& environment,
                             const StoreLocation& store, const std::function<void(std::string)>& report) {
  std::vector<std::string> folders;
  if (auto own = claudeConfigFolder(environment)) folders.push_back(*own);
  for (std::string& folder : readClaudeConfigFoldersFile(store.settingsFile())) folders.push_back(std::move(folder));
  std::vector<std::string> seen;
  std::string shipped = platform::joinPath(shippedRoot, "skills");
  for (const std::string& config : folders) {
    // The program's own config folder may also be in the settings file. The first spelling is
    // kept, so each folder is handled and reported once.
    if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return samePathIgnoringCase(s, config); })) {
      continue;
    }
    seen.push_back(config);
    std::string skills = skillsFolderOf(config);
    for (std::string_view name : kSkillNames) {
      std::error_code error;
      // Skips a skill that is absent, or that is a link, without a report. It also means the
      // shipped files are read and hashed only where a copy exists.
      if (fs::symlink_status(util::pathOf(platform::joinPath(skills, name)), error).type() != fs::file_type::directory)
        continue;
      Result<ShippedSkill> skill = readShippedSkill(shipped, name);
      if (!skill) {
        report(skill.failure().message);
        continue;
      }
      // Passing false covers a copy deleted since the check above: it is not created again. A
      // failure is reported and the loop goes on with the other skills and folders.
      Result<SkillStatus> written = writeSkill(skills, *skill, false);
      if (!written) {
        report(written.failure().message);
      } else if (written->state == SkillState::outdated) {
        // With writeMissing false, outdated comes back only after the replacement succeeded; a
        // copy that changed during the write comes back with its new state. A current copy reaches
        // neither branch and is not reported.
        report(fmt::format("updated the skill {} in {}", name, config));
      } else if (auto reason = written->leftAloneReason()) {
        report(*reason);
      }
    }
  }
}

}  // namespace marrowgate::claude
