// The test pack's runner (run-tests.cmd starts it): runs every test program
// of the pack in order, each in its own folder with a time limit, writes each
// program's GoogleTest XML and output and a summary, and exits with 0 only
// when every program passed.
//
// A program, not a script: Windows' cmd and PowerShell differ from Wine's
// (Wine has no PowerShell at all), and the pack is tested here under Wine
// before it reaches a Windows machine.
//
//   run-tests.cmd                 every test, as the user who starts it (administrator)
//   run-tests.cmd /system         the tests that must hold as SYSTEM, through a
//                                 one-shot scheduled task that is removed afterwards
//   /quick                        a quick selection (selection\quick.txt, else
//                                 each program's first suite)
//   /only:NAME[,NAME...]          only these programs
//   /wait:MINUTES                 the time limit of the /system run (default 120)
//
// The pack's files (written by tools/package-tests.sh):
//   pack.ini                 BuiltIn= the build machine's folder that tree\ mirrors
//   programs.txt             name, program under tree\, time limit in seconds (tab-separated)
//   selection\quick.txt      name and GoogleTest filter of the quick selection
//   selection\system.txt     name and filter of what runs as SYSTEM
//   tree\                    the test programs, kits and fixtures
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring Widen(const std::string& Text) {
  if (Text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct HandleCloser {
  void operator()(HANDLE Handle) const {
    if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// What the runner says goes to the console and, in a run as SYSTEM (which
// has no console anyone sees), to the results folder too.
std::ofstream consoleCopy;

void Say(const std::string& Line) {
  std::fputs((Line + "\n").c_str(), stdout);
  std::fflush(stdout);
  if (consoleCopy.is_open()) {
    consoleCopy << Line << "\n";
    consoleCopy.flush();
  }
}

std::string ReadFile(const std::wstring& Path) {
  std::ifstream in(Path.c_str(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::wstring& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Split(const std::string& Line, char Separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = Line.find(Separator, start);
    fields.push_back(Line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

std::wstring PackFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\'));
}

void MakeFolders(const std::wstring& Folder) {
  for (std::size_t at = Folder.find(L'\\', 3); at != std::wstring::npos; at = Folder.find(L'\\', at + 1)) {
    CreateDirectoryW(Folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(Folder.c_str(), nullptr);
}

void RemoveFilesIn(const std::wstring& Folder) {
  WIN32_FIND_DATAW data = {};
  HANDLE find = FindFirstFileW((Folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW((Folder + L"\\" + data.cFileName).c_str());
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

struct Program {
  std::string Name;
  std::wstring Path;  // the program under the pack
  DWORD TimeLimitSeconds = 900;
  std::string Filter;  // empty: every test
};

// name<TAB>filter lines; '#' starts a comment.
std::map<std::string, std::string> ReadSelection(const std::wstring& Path) {
  std::map<std::string, std::string> selection;
  for (const std::string& line : Lines(ReadFile(Path))) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, filter;
    fields >> name >> filter;
    if (!name.empty()) selection[name] = filter.empty() ? "*" : filter;
  }
  return selection;
}

// Runs Command in Directory with its output going to Log, in a job that ends
// whatever is left of it afterwards; the exit code, or none when the time
// limit passed (the tree is ended) or nothing started.
struct RunOutcome {
  bool Started = false;
  bool TimedOut = false;
  DWORD ExitCode = 0;
  DWORD Seconds = 0;
};

RunOutcome RunLogged(const std::wstring& Command, const std::wstring& Directory, const std::wstring& Log,
                     DWORD TimeLimitSeconds) {
  RunOutcome outcome;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  UniqueHandle log(CreateFileW(Log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr));
  if (log.get() == INVALID_HANDLE_VALUE) return outcome;
  // Processes the tests leave behind end with the job; a test that moves
  // its own children out of a job (as the tool does) still may.
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = log.get();
  startup.hStdError = log.get();
  PROCESS_INFORMATION process = {};
  std::wstring command = Command;
  const DWORD start = GetTickCount();
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      Directory.c_str(), &startup, &process)) {
    return outcome;
  }
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle thread(process.hThread);
  AssignProcessToJobObject(job.get(), process.hProcess);
  ResumeThread(process.hThread);
  outcome.Started = true;
  if (WaitForSingleObject(process.hProcess, TimeLimitSeconds * 1000) == WAIT_TIMEOUT) {
    outcome.TimedOut = true;
    TerminateJobObject(job.get(), 1);
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
  }
  GetExitCodeProcess(process.hProcess, &outcome.ExitCode);
  outcome.Seconds = (GetTickCount() - start) / 1000;
  return outcome;
}

std::wstring Quote(const std::wstring& Argument) {
  return L"\"" + Argument + L"\"";
}

// The first suite a program lists: its quick selection when the selection
// file names no filter for it.
std::string FirstSuite(const Program& P, const std::wstring& Results) {
  const std::wstring listing = Results + L"\\" + Widen(P.Name) + L".list.txt";
  const std::wstring folder = P.Path.substr(0, P.Path.find_last_of(L'\\'));
  RunLogged(Quote(P.Path) + L" --gtest_list_tests", folder, listing, 120);
  for (const std::string& line : Lines(ReadFile(listing))) {
    if (!line.empty() && line[0] != ' ' && line.back() == '.') {
      DeleteFileW(listing.c_str());
      return line + "*";
    }
  }
  return "";
}

std::string XmlText(std::string Text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#x0A;", " "}, {"&#x0D;", ""}, {"&amp;", "&"}};
  for (const auto& [entity, text] : entities) {
    for (std::size_t at = Text.find(entity); at != std::string::npos; at = Text.find(entity, at + 1)) {
      Text.replace(at, std::strlen(entity), text);
    }
  }
  return Text;
}

std::string Attribute(const std::string& Element, const std::string& Name) {
  const std::string key = " " + Name + "=\"";
  const std::size_t at = Element.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  return XmlText(Element.substr(start, Element.find('"', start) - start));
}

struct XmlReport {
  bool Read = false;
  int Tests = 0;
  int Failed = 0;
  std::vector<std::string> Skipped;  // "Suite.Test: message"
  std::vector<std::string> Failures;  // "Suite.Test"
};

// GoogleTest's XML: every <testcase>, whether it failed (<failure>) or was
// skipped (result="skipped", <skipped message=...>).
XmlReport ReadReport(const std::wstring& Path) {
  XmlReport report;
  const std::string xml = ReadFile(Path);
  if (xml.find("<testsuites") == std::string::npos) return report;
  report.Read = true;
  for (std::size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
    const std::size_t headEnd = xml.find('>', at);
    const std::string head = xml.substr(at, headEnd - at);
    const bool empty = head.back() == '/';
    const std::size_t end = empty ? headEnd : xml.find("</testcase>", headEnd);
    const std::string body = xml.substr(headEnd, end - headEnd);
    const std::string name = Attribute(head, "classname") + "." + Attribute(head, "name");
    ++report.Tests;
    if (body.find("<failure") != std::string::npos) {
      ++report.Failed;
      report.Failures.push_back(name);
    } else if (Attribute(head, "result") == "skipped" || body.find("<skipped") != std::string::npos) {
      const std::size_t skipped = body.find("<skipped");
      const std::string message =
          skipped == std::string::npos ? "" : Attribute(body.substr(skipped, body.find('>', skipped) - skipped), "message");
      report.Skipped.push_back(name + ": " + message);
    }
  }
  return report;
}

struct Options {
  bool Quick = false;
  bool System = false;
  bool AsSystem = false;  // the run the scheduled task starts
  std::vector<std::string> Only;
  DWORD WaitMinutes = 120;
  std::wstring Results;
};

int Usage() {
  Say("usage: run-tests.cmd [/quick] [/system] [/only:NAME[,NAME...]] [/wait:MINUTES]");
  Say("  run it as administrator; /system then runs what must hold as SYSTEM");
  return 2;
}

bool Elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

// Runs the programs of the pack, as Options select them; 0 when all passed.
int RunPrograms(const std::wstring& Pack, const Options& Chosen) {
  std::string builtIn;
  for (const std::string& line : Lines(ReadFile(Pack + L"\\pack.ini"))) {
    if (line.rfind("BuiltIn=", 0) == 0) builtIn = line.substr(8);
  }
  std::vector<Program> programs;
  for (const std::string& line : Lines(ReadFile(Pack + L"\\programs.txt"))) {
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() < 3 || line[0] == '#') continue;
    Program program;
    program.Name = fields[0];
    program.Path = Pack + L"\\" + Widen(fields[1]);
    program.TimeLimitSeconds = static_cast<DWORD>(std::stoul(fields[2]));
    programs.push_back(program);
  }
  if (builtIn.empty() || programs.empty()) {
    Say("run-tests: pack.ini or programs.txt is missing or empty: the pack is incomplete");
    return 2;
  }
  // The tests find the kits and fixtures in tree\ (tests/common/BuildPath.h).
  SetEnvironmentVariableW(L"BIOSUPDATE_TEST_TREE", (Pack + L"\\tree").c_str());
  SetEnvironmentVariableW(L"BIOSUPDATE_TEST_BUILT_IN", Widen(builtIn).c_str());

  const std::wstring results = Chosen.Results;
  MakeFolders(results);
  // A run as SYSTEM writes into the folder its starter has cleared and is
  // still writing to.
  if (Chosen.AsSystem) {
    consoleCopy.open((results + L"\\runner.log").c_str());
  } else {
    RemoveFilesIn(results);
  }

  const std::map<std::string, std::string> quick = ReadSelection(Pack + L"\\selection\\quick.txt");
  const std::map<std::string, std::string> system = ReadSelection(Pack + L"\\selection\\system.txt");
  for (const auto* selection : {&quick, &system}) {
    for (const auto& entry : *selection) {
      bool known = false;
      for (const Program& program : programs) known = known || program.Name == entry.first;
      if (!known) {
        Say("run-tests: the selection names " + entry.first + ", which the pack does not hold");
        return 2;
      }
    }
  }

  std::vector<Program> chosen;
  for (Program program : programs) {
    if (!Chosen.Only.empty()) {
      bool named = false;
      for (const std::string& name : Chosen.Only) named = named || name == program.Name;
      if (!named) continue;
    }
    if (Chosen.AsSystem) {
      const auto entry = system.find(program.Name);
      if (entry == system.end()) continue;
      program.Filter = entry->second;
    }
    if (Chosen.Quick) {
      const auto entry = quick.find(program.Name);
      program.Filter = entry != quick.end() ? entry->second : FirstSuite(program, results);
    }
    chosen.push_back(program);
  }
  if (chosen.empty()) {
    Say("run-tests: no program chosen");
    return 2;
  }

  const std::string mode = Chosen.AsSystem ? "as SYSTEM" : Elevated() ? "as administrator" : "NOT elevated";
  Say("BIOSUpdate test pack: " + std::to_string(chosen.size()) + " programs, " + mode +
      (Chosen.Quick ? ", quick selection" : ""));
  std::ofstream summary((results + L"\\summary.txt").c_str(), std::ios::binary);
  summary << "BIOSUpdate test pack: " << chosen.size() << " programs, " << mode
          << (Chosen.Quick ? ", quick selection" : "") << "\r\n";
  std::vector<std::string> failed;
  std::vector<std::string> skipped;
  int index = 0;
  for (const Program& program : chosen) {
    ++index;
    const std::wstring name = Widen(program.Name);
    const std::wstring xml = results + L"\\" + name + L".xml";
    std::wstring command = Quote(program.Path) + L" --gtest_brief=1 " + Quote(L"--gtest_output=xml:" + xml);
    if (!program.Filter.empty()) command += L" " + Quote(L"--gtest_filter=" + Widen(program.Filter));
    const std::wstring folder = program.Path.substr(0, program.Path.find_last_of(L'\\'));
    Say("[" + std::to_string(index) + "/" + std::to_string(chosen.size()) + "] " + program.Name +
        (program.Filter.empty() ? "" : " (" + program.Filter + ")"));
    const RunOutcome outcome = RunLogged(command, folder, results + L"\\" + name + L".log", program.TimeLimitSeconds);
    const XmlReport report = ReadReport(xml);
    std::string verdict;
    if (!outcome.Started) {
      verdict = "did not start";
    } else if (outcome.TimedOut) {
      verdict = "passed its time limit of " + std::to_string(program.TimeLimitSeconds) + " s";
    } else if (!report.Read) {
      verdict = "wrote no results (exit code " + std::to_string(outcome.ExitCode) + ")";
    } else if (outcome.ExitCode != 0 || report.Failed != 0) {
      verdict = std::to_string(report.Failed) + " failed (exit code " + std::to_string(outcome.ExitCode) + ")";
    } else if (report.Tests == 0) {
      verdict = "ran no test";
    }
    const bool passed = verdict.empty();
    std::ostringstream line;
    line << (passed ? "PASS  " : "FAIL  ") << program.Name << ": " << report.Tests << " tests, " << report.Failed
         << " failed, " << report.Skipped.size() << " skipped, " << outcome.Seconds << " s";
    if (!passed) line << "; " << verdict;
    Say("      " + line.str());
    summary << line.str() << "\r\n";
    for (const std::string& failure : report.Failures) {
      summary << "      failed: " << failure << "\r\n";
    }
    for (const std::string& skip : report.Skipped) skipped.push_back(program.Name + "  " + skip);
    if (!passed) failed.push_back(program.Name);
  }
  std::ostringstream tail;
  if (!skipped.empty()) {
    tail << "Skipped (" << skipped.size() << "):\r\n";
    for (const std::string& skip : skipped) tail << "  " << skip << "\r\n";
  }
  if (failed.empty()) {
    tail << "RESULT: PASS (" << chosen.size() << " programs)\r\n";
  } else {
    tail << "RESULT: FAIL (" << failed.size() << " of " << chosen.size() << " programs:";
    for (const std::string& name : failed) tail << " " << name;
    tail << ")\r\n";
  }
  summary << tail.str();
  summary.close();
  for (const std::string& line : Lines(tail.str())) Say(line);
  Say("Results: " + Narrow(results));
  return failed.empty() ? 0 : 1;
}

std::wstring XmlEscape(const std::wstring& Text) {
  std::wstring out;
  for (wchar_t c : Text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

DWORD RunQuiet(const std::wstring& Command, const std::wstring& Log) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const RunOutcome outcome = RunLogged(Command, system, Log, 120);
  return outcome.Started && !outcome.TimedOut ? outcome.ExitCode : 0xFFFFFFFF;
}

// The same runner as SYSTEM, as deployment engines run the tool: a
// scheduled task with no trigger, started at once, waited for with a time
// limit and removed afterwards whatever happened.
int RunAsSystem(const std::wstring& Pack, const Options& Chosen) {
  if (!Elevated()) {
    Say("run-tests: /system needs an administrator: start run-tests.cmd from an elevated prompt");
    return 2;
  }
  const std::wstring results = Pack + L"\\results\\system";
  MakeFolders(results);
  RemoveFilesIn(results);
  const std::wstring done = results + L"\\exit-code.txt";

  std::wstring arguments = L"/as-system " + Quote(L"/results:" + results);
  if (Chosen.Quick) arguments += L" /quick";
  if (!Chosen.Only.empty()) {
    std::string only;
    for (const std::string& name : Chosen.Only) only += (only.empty() ? "" : ",") + name;
    arguments += L" /only:" + Widen(only);
  }
  wchar_t self[32768] = {};
  GetModuleFileNameW(nullptr, self, 32768);
  const std::wstring task = L"BIOSUpdate test pack " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount());
  // A task on a laptop starts only on mains power unless told otherwise;
  // its own time limit is the wait's.
  const std::wstring xml =
      L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
      L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
      L"  <RegistrationInfo><Description>BIOSUpdate test pack: one run as SYSTEM; removed when it "
      L"ends.</Description></RegistrationInfo>\r\n"
      L"  <Principals><Principal id=\"Runner\"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel>"
      L"</Principal></Principals>\r\n"
      L"  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"
      L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
      L"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><AllowHardTerminate>true</AllowHardTerminate>"
      L"<AllowStartOnDemand>true</AllowStartOnDemand><Enabled>true</Enabled>"
      L"<ExecutionTimeLimit>PT" + std::to_wstring(Chosen.WaitMinutes) + L"M</ExecutionTimeLimit>"
      L"<Priority>7</Priority></Settings>\r\n"
      L"  <Actions Context=\"Runner\"><Exec><Command>" + XmlEscape(self) + L"</Command><Arguments>" +
      XmlEscape(arguments) + L"</Arguments><WorkingDirectory>" + XmlEscape(Pack) +
      L"</WorkingDirectory></Exec></Actions>\r\n"
      L"</Task>\r\n";
  const std::wstring xmlPath = results + L"\\task.xml";
  {
    std::ofstream out(xmlPath.c_str(), std::ios::binary);
    const wchar_t bom = 0xFEFF;
    out.write(reinterpret_cast<const char*>(&bom), 2);
    out.write(reinterpret_cast<const char*>(xml.data()), static_cast<std::streamsize>(xml.size() * 2));
  }
  const std::wstring schtasks = L"schtasks.exe";
  const std::wstring log = results + L"\\schtasks-";
  if (RunQuiet(schtasks + L" /Create /TN " + Quote(task) + L" /XML " + Quote(xmlPath) + L" /F", log + L"create.log") !=
      0) {
    Say("run-tests: the scheduled task could not be made (" + Narrow(log) + "create.log)");
    return 1;
  }
  Say("run-tests: running as SYSTEM through the scheduled task \"" + Narrow(task) + "\" (at most " +
      std::to_string(Chosen.WaitMinutes) + " minutes)");
  int code = 1;
  if (RunQuiet(schtasks + L" /Run /TN " + Quote(task), log + L"run.log") != 0) {
    Say("run-tests: the scheduled task did not start (" + Narrow(log) + "run.log)");
  } else {
    // The run as SYSTEM names its process first: a run that dies is seen
    // at once, not at the time limit.
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG{Chosen.WaitMinutes} * 60000;
    const ULONGLONG startLimit = GetTickCount64() + 120000;
    const std::wstring pidFile = results + L"\\runner.pid";
    while (!FileExists(pidFile) && GetTickCount64() < startLimit) Sleep(1000);
    Sleep(500);
    UniqueHandle inner(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::atoi(ReadFile(pidFile).c_str()))));
    if (inner == nullptr) {
      Say("run-tests: the run as SYSTEM did not start within two minutes");
    } else {
      const ULONGLONG now = GetTickCount64();
      const DWORD left = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
      if (WaitForSingleObject(inner.get(), left) == WAIT_TIMEOUT) {
        Say("run-tests: the run as SYSTEM passed its time limit; ending it");
        RunQuiet(schtasks + L" /End /TN " + Quote(task), log + L"end.log");
      } else if (!FileExists(done)) {
        Say("run-tests: the run as SYSTEM ended without its results");
      } else {
        code = std::atoi(ReadFile(done).c_str());
      }
    }
  }
  if (RunQuiet(schtasks + L" /Delete /TN " + Quote(task) + L" /F", log + L"delete.log") != 0) {
    Say("run-tests: REMOVE THE SCHEDULED TASK \"" + Narrow(task) + "\" by hand: it could not be deleted");
    code = code == 0 ? 1 : code;
  }
  const std::string summary = ReadFile(results + L"\\summary.txt");
  if (!summary.empty()) {
    for (const std::string& line : Lines(summary)) Say(line);
  }
  Say("Results: " + Narrow(results));
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring pack = PackFolder();
  Options options;
  options.Results = pack + L"\\results\\admin";
  for (int i = 1; i < argc; ++i) {
    std::wstring argument = argv[i];
    std::wstring lower = argument;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    if (lower.size() > 1 && lower[0] == L'-') lower[0] = L'/';
    if (lower == L"/quick") {
      options.Quick = true;
    } else if (lower == L"/system") {
      options.System = true;
    } else if (lower == L"/as-system") {
      options.AsSystem = true;
    } else if (lower.rfind(L"/only:", 0) == 0) {
      options.Only = Split(Narrow(argument.substr(6)), ',');
    } else if (lower.rfind(L"/wait:", 0) == 0) {
      options.WaitMinutes = static_cast<DWORD>(std::wcstoul(argument.c_str() + 6, nullptr, 10));
      if (options.WaitMinutes == 0) return Usage();
    } else if (lower.rfind(L"/results:", 0) == 0) {
      options.Results = argument.substr(9);
    } else {
      return Usage();
    }
  }
  if (options.System) return RunAsSystem(pack, options);
  if (options.AsSystem) {
    MakeFolders(options.Results);
    std::ofstream((options.Results + L"\\runner.pid").c_str()) << GetCurrentProcessId();
  }
  const int code = RunPrograms(pack, options);
  if (options.AsSystem) {
    // The mark the waiting runner looks for, written last.
    std::ofstream((options.Results + L"\\exit-code.txt").c_str()) << code;
  }
  return code;
}
