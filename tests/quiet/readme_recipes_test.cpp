// The README's deployment recipes, read as an engine would run them: every
// command line in a code block of "Rolling out to many PCs" goes through the
// tool's own command-line reader, and every exit code a recipe names must be
// a code of the table. A renamed switch or code breaks this test, not a
// fleet.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BuildPath.h"
#include "quiet/CommandLine.h"
#include "update/ExitCodes.h"

namespace {

// The code blocks of the README's section on rolling out, line by line.
std::vector<std::string> RecipeLines() {
  std::ifstream in(std::filesystem::path(testpaths::HostPath(QUIET_TEST_README)), std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  bool inSection = false;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("## ", 0) == 0) {
      inSection = line == "## Rolling out to many PCs";
      continue;
    }
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      continue;
    }
    if (inBlock) lines.push_back(line);
  }
  return lines;
}

// The tool's part of a recipe line: the PowerShell string after
// -ArgumentList or -Parameters, Ansible's arguments, or what follows the
// program's name on the line. Empty for a line that starts no tool.
std::wstring ToolArguments(const std::string& Line) {
  std::string rest;
  static const std::regex powerShell(R"((-ArgumentList|-Parameters) ')");
  std::smatch found;
  if (std::regex_search(Line, found, powerShell)) {
    rest = Line.substr(static_cast<std::size_t>(found.position(0) + found.length(0)));
    bool quoted = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '"') quoted = !quoted;
      if (rest[i] == '\'' && !quoted) {
        rest.resize(i);
        break;
      }
    }
  } else if (const std::size_t at = Line.find("arguments:"); at != std::string::npos) {
    rest = Line.substr(at + 10);
  } else if (const std::size_t at = Line.find("BIOSUpdate.exe"); at != std::string::npos) {
    rest = Line.substr(at + 14);
    if (!rest.empty() && rest[0] == '"') rest.erase(0, 1);
  }
  rest.erase(0, rest.find_first_not_of(' '));
  return std::wstring(rest.begin(), rest.end());
}

// Split as the system splits the tool's own command line.
std::vector<std::wstring> Split(const std::wstring& Arguments) {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW((L"BIOSUpdate.exe " + Arguments).c_str(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; split != nullptr && i < count; ++i) arguments.emplace_back(split[i]);
  LocalFree(split);
  return arguments;
}

TEST(ReadmeRecipes, EveryCommandLineIsOneTheToolReads) {
  std::set<quiet::Mode> modes;
  int commandLines = 0;
  for (const std::string& line : RecipeLines()) {
    const std::wstring arguments = ToolArguments(line);
    if (arguments.empty()) continue;
    SCOPED_TRACE(line);
    ++commandLines;
    const quiet::ParseResult parsed = quiet::ParseArguments(Split(arguments));
    ASSERT_TRUE(parsed.Parsed.has_value()) << testing::PrintToString(parsed.Error);
    modes.insert(parsed.Parsed->RunMode);
  }
  // Each engine's recipe installs, and the restart story is read by /status.
  EXPECT_GE(commandLines, 5);
  EXPECT_EQ(modes.count(quiet::Mode::Install), 1u);
  EXPECT_EQ(modes.count(quiet::Mode::Status), 1u);
}

// A number in a recipe's line about codes must be a code of the table.
TEST(ReadmeRecipes, EveryExitCodeARecipeNamesIsInTheTable) {
  static const std::regex codeLine(
      R"(expected_return_code|ReturnCode|ExitCodes|ExitCode -(eq|in)|\.rc\b|rc in|returnCode)", std::regex::icase);
  static const std::regex number(R"(\b\d+\b)");
  std::set<std::uint32_t> table;
  for (update::ExitCode code : update::AllExitCodes) table.insert(static_cast<std::uint32_t>(code));
  std::set<std::uint32_t> named;
  for (const std::string& line : RecipeLines()) {
    if (!std::regex_search(line, codeLine)) continue;
    SCOPED_TRACE(line);
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it) {
      const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(it->str()));
      EXPECT_EQ(table.count(value), 1u) << value;
      named.insert(value);
    }
  }
  // The restart codes the engines must hear as "restart" are all named.
  for (std::uint32_t code : {3010u, 1641u, 20u, 21u}) {
    EXPECT_EQ(named.count(code), 1u) << code;
  }
}

}  // namespace
