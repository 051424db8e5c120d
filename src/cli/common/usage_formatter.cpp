/*
 * Lays out the command list of a usage text. make_subcommands first gathers the group names, then
 * goes through the commands once for each group, and make_subcommand writes each one as a name
 * column with its description beside it. Lower-cased keys tie the two passes together.
 */
#include "cli/common/usage_formatter.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace marrowgate::cli {

std::string UsageFormatter::make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const {
  std::string out;
  const std::vector<const CLI::App*> subcommands = app->get_subcommands({});

  // The groups in the order first seen, told apart regardless of case.
  std::vector<std::string> groups;
  std::vector<std::string> keys;
  for (const CLI::App* sub : subcommands) {
    // A subcommand without a name is an option group: it is expanded in place, ahead of the named
    // groups, and left out of the second pass.
    if (sub->get_name().empty()) {
      if (!sub->get_group().empty()) out += make_expanded(sub);
      continue;
    }
    const std::string& group = sub->get_group();
    std::string key = util::asciiLower(group);
    // "Tools" and "tools" share one heading, spelled as first seen. A command with an empty group
    // gets no heading and so is not listed.
    if (!group.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
      groups.push_back(group);
      keys.push_back(std::move(key));
    }
  }

  // groups and keys grow together, so index i names the same group in both.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    out.append("\n").append(groups[i]).append(":\n");
    for (const CLI::App* sub : subcommands) {
      if (sub->get_name().empty() || util::asciiLower(sub->get_group()) != keys[i]) continue;
      if (mode != CLI::AppFormatMode::All) {
        out += make_subcommand(sub);
      } else {
        out.append(sub->help(sub->get_name(), CLI::AppFormatMode::Sub)).append("\n");
      }
    }
  }
  return out;
}

// The name padded to the column, then the description, each of its further
// lines indented to the column.
std::string UsageFormatter::make_subcommand(const CLI::App* sub) const {
  const std::string name = "  " + sub->get_display_name(true);
  const std::string& description = sub->get_description();
  std::string out = name;
  if (out.size() < column_width_) out.append(column_width_ - out.size(), ' ');
  if (!description.empty()) {
    // A name that reaches the column leaves no gap, so its description starts on the next line.
    // With a column of 30, a 29-character name gets one space and a 30-character name a line
    // break.
    if (name.size() >= column_width_) out.append("\n").append(column_width_, ' ');
    for (char c : description) {
      out.push_back(c);
      if (c == '\n') out.append(column_width_, ' ');
    }
  }
  out.push_back('\n');
  return out;
}

}  // namespace marrowgate::cli
