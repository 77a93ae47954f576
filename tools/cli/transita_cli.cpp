// transita-cli: every task of the program from the command line, for scripts and schedules.
// It reads the settings files of the program directory, connects as the Connect command does,
// queues the same task records the Migrate command queues and runs them on the same task
// runner with the same procedures, so a run here and a run in the window give the same
// workbook and the same log lines. See transita-cli.1 for the whole interface.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Converters/Conditions.h"
#include "Converters/MigrateCommand.h"
#include "Converters/MigrationProcedures.h"
#include "backup/Backup.h"
#include "backup/BackupCommand.h"
#include "backup/BackupDirectory.h"
#include "backup/Restore.h"
#include "config/ConnectionDialogLogic.h"
#include "dataaccess/QueryReport.h"
#include "drivercheck/ProviderProbe.h"
#include "excel/provider/JetProvider.h"
#include "platform/SettingsLocation.h"
#include "session/ObjectRequests.h"
#include "tools/cli/CliController.h"
#include "tools/cli/CliSettings.h"
#include "util/Digits.h"
#include "xls/FileIo.h"

namespace transita::cli {
namespace {

// Turns a command line into one subcommand, its output and an exit status. Run dispatches;
// migrate, backup and restore each load settings, connect through ConnectSides, build task records
// and hand them to RunAndReport, which polls the runner until it is done and sums up. Usage and
// settings faults travel as UsageError to main, other failures are said through Failure, and both
// leave their text in g_run for the JSON error object. The signal handler and the polling loop
// share three atomics, and the pointer among them must be cleared before the controller is
// destroyed.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// After Ctrl-C (SIGINT) 130, after SIGTERM 143: 128 + the signal (InterruptedStatus).

// ---- Ctrl-C and SIGTERM ---------------------------------------------------------------------
// The first interrupt (Ctrl-C, or SIGTERM from a service manager or kill) asks for the stop as
// Stop All does; a second one ends the process at once (the workbook keeps its last save, which
// is always whole). The exit status is 128 + the first signal's number.
std::atomic<int> g_interrupts{0};
// Preset to SIGINT so InterruptedStatus has a valid number at any time. It is meant to be read
// once g_interrupts is above zero.
std::atomic<int> g_firstSignal{SIGINT};
// The controller state of the tasks running now: the first interrupt requests their stop at
// once (a lock-free atomic store, safe in a signal handler), so the copy in hand sees it at its
// next row instead of after the progress loop's next turn.
std::atomic<std::atomic<RunnerState>*> g_stopState{nullptr};
// A signal handler may touch only lock-free atomics: with a lock inside, it could wait for the
// very thread it interrupted. A platform without them has to fail the build here.
static_assert(std::atomic<RunnerState>::is_always_lock_free &&
              std::atomic<std::atomic<RunnerState>*>::is_always_lock_free);

int InterruptedStatus() { return 128 + g_firstSignal.load(); }

void OnInterrupt(int signal) {
  // The second interrupt ends the run at once, however long after the first it comes: a
  // source that stopped answering never lets the first one be seen.
  if (g_interrupts.load() > 0) {
    static const char kText[] = "\ntransita-cli: interrupted again: ending now (the workbook keeps its last save)\n";
    // write may be called in a signal handler, the stdio functions may not: the interrupted thread
    // could hold the lock of stderr. The size less one leaves out the closing zero byte.
    const ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)ignored;
    // No destructor runs: the workbooks' lock files go here (the file keeps its last save).
    xls::WriterLock::RemoveHeldLockFilesNow();
    // exit would run the atexit handlers and static destructors in the middle of interrupted work.
    // The status still follows the first signal: Ctrl-C and then SIGTERM ends with 130.
    _exit(InterruptedStatus());
  }
  // Stored before the counter goes up, so code that sees an interrupt also reads the signal that
  // caused it.
  g_firstSignal = signal;
  ++g_interrupts;
  // The pointer is null until RunAndReport starts the tasks. Before that an interrupt is only
  // counted, and the commands look at the counter between their steps.
  if (std::atomic<RunnerState>* state = g_stopState.load()) state->store(RunnerState::StopRequested);
}

void InstallInterruptHandler() {
  // Zeroed flags matter twice: without SA_RESETHAND the handler stays in place for the second
  // signal, and without SA_RESTART a blocking system call may return early with EINTR instead of
  // going on.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // Nothing more is masked while the handler runs: the signal being handled is held back by
  // default, but a SIGTERM can still arrive during the handling of a SIGINT.
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// ---- Command line ---------------------------------------------------------------------------
struct Options {
  // The first argument that is not an option; it stays empty when there is none, which Run answers
  // with the main help or a failure.
  std::string command;
  // The bare arguments after the command. Their meaning and their allowed number are up to each
  // command.
  std::vector<std::string> positional;
  SettingOverrides overrides;
  std::optional<std::string> home;
  // The raw "TABLE=WHERE TEXT" values in the order given; RunConditions splits and checks them.
  std::vector<std::string> conditions;
  // Made absolute while parsing, as is the workbook in into, so later steps do not depend on the
  // current directory.
  std::optional<std::string> dir;
  std::optional<std::string> into;
  bool json = false;
  bool help = false;
  bool version = false;
  Verbosity verbosity = Verbosity::Normal;
  // migrate takes exactly one of these four or table names. backup reads only tables and views,
  // and accepts at most one of them.
  bool all = false;
  bool tables = false;
  bool views = false;
  bool clone = false;
};

// One row of the help: the main help prints name and summary, COMMAND --help prints usage as it
// stands, so usage needs its own line ends.
struct CommandHelp {
  const char* name;
  const char* summary;
  const char* usage;
};

// FindCommand accepts exactly the names in this table. Run sends a listed name that has no branch
// of its own to Migrate, so a new row needs a new branch there as well.
const CommandHelp kCommands[] = {
    {"check", "the driver and provider check of both sides",
     "usage: transita-cli check [--home DIR]\n\n"
     "Shows which providers and drivers each side needs, whether they are installed and usable.\n"
     "Exit status 0 when both sides have a usable provider, 1 otherwise.\n"},
    {"tree", "the schema tree of the source, the target or both",
     "usage: transita-cli tree [source|target] [SETTINGS]\n\n"
     "Connects and prints the tree as the window shows it: the data source, its databases, the\n"
     "current database's Tables and Views with each table's Fields and Indexes, indented.\n"},
    {"migrate", "migrate tables, a database's tables or views, or clone a database",
     "usage: transita-cli migrate TABLE... [SETTINGS] [--condition \"TABLE=WHERE TEXT\"]... [--typed]\n"
     "                            [--if-exists fail|replace|append] [--no-data-cache] [--json]\n"
     "       transita-cli migrate --all | --tables | --views | --clone [SETTINGS] [--typed]\n"
     "                            [--if-exists fail|replace|append] [--no-data-cache] [--json]\n\n"
     "TABLE...   each table (or view) of the source database into the target workbook, one\n"
     "           task each\n"
     "--all      the whole source database into the target workbook\n"
     "--tables   the source database's tables into the target workbook\n"
     "--views    the source database's views (a workbook holds none: each is reported)\n"
     "--clone    a new workbook named after the source database, beside the target, with all\n"
     "           of its tables\n"
     "--condition \"TABLE=WHERE TEXT\"\n"
     "           copies only the rows of TABLE that the condition selects, for this run only\n"
     "           (Condition.cfg is not changed); may be given for several tables\n"
     "--typed    numbers, dates and yes/no values become typed cells (as \"Keep number and\n"
     "           date types\" of the connection dialog); without it, as migrator.cfg says\n"
     "--if-exists fail|replace|append\n"
     "           what becomes of a table whose sheet the workbook holds already, for this run\n"
     "           (as \"If the sheet exists\" of the connection dialog; without it, as IfExists in\n"
     "           migrator.cfg says, by default fail): fail ends its task in failure (\"already\n"
     "           exists\"); replace drops the sheet and makes it again in its place with the\n"
     "           source's rows; append adds the rows below the sheet's own when its header row\n"
     "           names the same columns, else its task fails naming the columns that differ\n"
     "--no-data-cache\n"
     "           writes no copy of the rows into data_cache (TABLE.data), for this run (as\n"
     "           DataCache = false in migrator.cfg; by default the copy is written)\n"

     "--json     prints a summary object on standard output at the end: each task and each of\n"
     "           its tables with the rows written, refused and cut, the state and the first reason\n\n"
     "Exit status 0 when every task ended SUCCESS, 1 when one failed, 2 for bad usage or\n"
     "settings, 130 after Ctrl-C and 143 after SIGTERM (the first asks for the stop, as Stop\n"
     "All does: the table in hand keeps its rows so far; a second one within two seconds ends\n"
     "at once).\n"},
    {"backup", "back a workbook, a table or a view of the target up as scripts",
     "usage: transita-cli backup [OBJECT] --dir DIR [--tables | --views] [--target WORKBOOK] [--json]\n\n"
     "Backs the target workbook up below DIR as the Backup command does: a folder named after\n"
     "the workbook with TABLES/ (a create script per table) and DATA/ (the rows as inserts).\n"
     "OBJECT       one table (worksheet) or view of the workbook; without it the whole workbook\n"
     "--tables     the workbook's tables only\n"
     "--views      the workbook's views only\n"
     "--dir DIR    where the backup goes (a file-system root gets a Backup.Script folder)\n"
     "Exit status as for migrate.\n"},
    {"restore", "restore a backup folder into a workbook",
     "usage: transita-cli restore BACKUP --into WORKBOOK [--json]\n\n"
     "Restores the backup folder BACKUP (a database folder holding TABLES/ and DATA/, or a folder\n"
     "holding one such folder) into WORKBOOK, which is created when it does not exist, with the\n"
     "RESTORE task of the window's Restore Backup command. Exit status as for migrate.\n"},
    {"test", "Test Connections: open and close each side",
     "usage: transita-cli test [SETTINGS]\n\n"
     "Opens each side with the settings as the connection dialog's Test Connections does and\n"
     "prints each side's message. Exit status 0 when both connected, 1 otherwise.\n"},
    {"setup", "write migrator.cfg from the options, after testing both sides",
     "usage: transita-cli setup --provider NAME --source-name NAME --user NAME --database NAME\n"
     "                          --target WORKBOOK [--typed] [--if-exists fail|replace|append]\n"
     "                          [--home DIR]\n\n"
     "Tests both sides (the workbook is created when missing) and, when both connect, writes\n"
     "the settings into migrator.cfg of the settings folder (below), the password protected. The\n"
     "password comes from TRANSITA_SOURCE_PASSWORD or a prompt (without a terminal the variable\n"
     "must be set). --typed and --if-exists are\n"
     "stored as TypedCells and IfExists for every later run (see \"transita-cli migrate --help\").\n"},
};

// Shared by the main help and the help of each command but check, which reads no connection
// settings.
const char* kSettingsHelp =
    "SETTINGS (override single values of migrator.cfg for the run; the file is not changed):\n"
    "  --home DIR           the folder of the settings files and work folders, as TRANSITA_HOME\n"
    "  --source-name NAME   the source server or data source\n"
    "  --database NAME      the source database\n"
    "  --user NAME          the source login\n"
    "  --target WORKBOOK    the target workbook (.xls; created when missing)\n"
    "The password is never taken from the command line: it is the one stored in migrator.cfg,\n"
    "or TRANSITA_SOURCE_PASSWORD, or asked for without echo when a terminal is attached.\n";

// Where this run's settings are: the folders SettingsLocation.h finds for this user.
void PrintSettingsLocation() {
  // Asks for the location at the time of the call, so Run has to apply --home first or the help
  // would name other folders.
  std::printf(
      "\n%s\n(TRANSITA_HOME or --home put everything in one folder; an installed program keeps them in\n"
      "$XDG_CONFIG_HOME/transita and $XDG_DATA_HOME/transita.)\n",
      SettingsLocationText(CurrentSettingsLocation()).c_str());
}

void PrintMainHelp() {
  std::printf("usage: transita-cli COMMAND [OPTIONS]\n\nCommands:\n");
  for (const CommandHelp& c : kCommands) std::printf("  %-9s %s\n", c.name, c.summary);
  std::printf("\n%s", kSettingsHelp);
  PrintSettingsLocation();
  std::printf(
      "\nEvery command: --json (one object on standard output, also for an error), -q (only error\n"
      "lines), -v (the copies' progress lines too, which otherwise only a terminal shows).\n"
      "--version prints the version.\n"
      "\nLog lines go to standard error; \"transita-cli COMMAND --help\" describes a command.\n");
}

// Compares exactly, including case. Null means an unknown name, which Run turns into a UsageError.
const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// Options may stand before or after the command and between table names. A repeated option with a
// value keeps its last one, except --condition, whose values add up. Nothing is checked here for
// fitting the command; Run and the commands do that.
Options ParseArguments(int argc, char** argv) {
  Options options;
  // Takes the index by reference and moves it on, so the loop does not read the value again as an
  // argument. The next argument is taken whatever it looks like: "--user --json" makes "--json"
  // the user.
  auto value = [&](int& i, const std::string& name) -> std::string {
    if (i + 1 >= argc) throw UsageError{name + " needs a value"};
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    // Only the first equals sign splits, so --condition=Orders=ID=5 leaves "Orders=ID=5" as the
    // value. Arguments with a single dash are not split.
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      inlineValue = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
    }
    // One way to get a value for both spellings: --user=ann uses the inline text, "--user ann" the
    // next argument.
    auto take = [&](const std::string& name) { return inlineValue ? *inlineValue : value(i, name); };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.verbosity = Verbosity::Quiet;
    } else if (arg == "-v" || arg == "--verbose") {
      options.verbosity = Verbosity::Verbose;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--all") {
      options.all = true;
    } else if (arg == "--tables") {
      options.tables = true;
    } else if (arg == "--views") {
      options.views = true;
    } else if (arg == "--clone") {
      options.clone = true;
    } else if (arg == "--typed") {
      options.overrides.typed = true;
    } else if (arg == "--no-data-cache") {
      options.overrides.noDataCache = true;
    } else if (arg == "--if-exists") {
      const std::string rule = take(arg);
      options.overrides.ifExists = ParseIfSheetExists(rule);
      // No value from the parser means an unknown word; it is refused here, before any settings
      // are read.
      if (!options.overrides.ifExists)
        throw UsageError{"--if-exists takes fail, replace or append, not \"" + rule + "\""};
    } else if (arg == "--home") {
      options.home = take(arg);
    } else if (arg == "--provider") {
      options.overrides.provider = take(arg);
    } else if (arg == "--source-name") {
      options.overrides.sourceName = take(arg);
    } else if (arg == "--database") {
      options.overrides.database = take(arg);
    } else if (arg == "--user") {
      options.overrides.user = take(arg);
    } else if (arg == "--target") {
      const std::string target = take(arg);
      // Refused before WorkbookPath sees it, since that function makes a file name of what it is
      // given.
      if (target.empty()) throw UsageError{"--target needs a workbook"};
      options.overrides.target = WorkbookPath(target);
    } else if (arg == "--dir") {
      options.dir = std::filesystem::absolute(take(arg)).lexically_normal().string();
    } else if (arg == "--into") {
      const std::string into = take(arg);
      if (into.empty()) throw UsageError{"--into needs a workbook"};
      options.into = WorkbookPath(into);
    } else if (arg == "--condition") {
      options.conditions.push_back(take(arg));
    } else if (arg == "--password" || arg == "-p") {
      // The form --password=TEXT ends here too, because the name was split off above. The message
      // does not repeat the value.
      throw UsageError{
          "the password is never taken from the command line (it would show in the process list): "
          "set TRANSITA_SOURCE_PASSWORD, store it with \"transita-cli setup\", or type it at the prompt"};
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is only one character long, so it is taken as a command or a plain argument
      // instead.
      throw UsageError{"unknown option " + arg};
    } else if (options.command.empty()) {
      options.command = arg;
    } else {
      options.positional.push_back(arg);
    }
  }
  return options;
}

// ---- JSON and failures ----------------------------------------------------------------------
// With --json every command prints one object on standard output, also when it fails
// (tools/cli/transita-cli.schema.json describes them all): "command" and "exit_status", then the
// command's own fields, or "error" with the message and the exit status.
struct RunContext {
  std::string command;
  bool json = false;
  bool printed = false;  // the object is out
  std::string failure;   // the first failure said, for the error object
};
// Global so that Failure and the JSON printers need no extra argument in each command. Run fills
// in command and json, and main sets json and failure itself when a UsageError arrives.
RunContext g_run;

// Declared ahead because the JSON printers just below need it before its definition.
std::string JsonText(const std::string& text);

// Says why the command fails, on standard error; the error object repeats it, with `reason`
// (the log's last error line, say) after it.
void Failure(const std::string& text, const std::string& reason = std::string()) {
  std::fprintf(stderr, "transita-cli: %s\n", text.c_str());
  // Later failures are still printed, but the error object keeps the first, which is nearest to
  // the cause. The callers pass the log's last error as reason; it is left out of the line above
  // because the log has shown it already.
  if (g_run.failure.empty()) g_run.failure = reason.empty() ? text : text + ": " + reason;
}

// Prints the command's object: `fields` are its own, each beginning ", ".
void PrintJsonObject(int status, const std::string& fields) {
  // Commands may call this without asking whether --json was given. The printed flag keeps
  // standard output at a single object, so main adds no error object after a command has printed
  // its own.
  if (!g_run.json || g_run.printed) return;
  // The command is null when the arguments failed to parse or named none, because g_run.command is
  // still empty then.
  std::printf("{\"command\": %s, \"exit_status\": %d%s}\n",
              g_run.command.empty() ? "null" : JsonText(g_run.command).c_str(), status, fields.c_str());
  std::fflush(stdout);
  g_run.printed = true;
}

// Goes through PrintJsonObject, so the status stands both at the top level and inside "error", and
// the rule of one object per run holds here too.
void PrintJsonError(int status, const std::string& message) {
  PrintJsonObject(
      status, ", \"error\": {\"message\": " + JsonText(message) + ", \"exit_status\": " + std::to_string(status) + "}");
}

// ---- Shared steps ---------------------------------------------------------------------------
bool HasPositionals(const Options& options, size_t most) { return options.positional.size() > most; }

// Names the first argument too many: with most = 1 and the arguments "a b c" the text quotes "b",
// at index 1.
void RefuseExtraArguments(const Options& options, size_t most) {
  if (HasPositionals(options, most))
    throw UsageError{"unexpected argument \"" + options.positional[most] + "\" for " + options.command};
}

// Connects the named sides with the settings, as the Connect command does (source first). The
// target workbook is created when it is missing and its folder exists. Returns false (after
// saying why) when a side could not be connected.
bool ConnectSides(CliController& controller, const ConfigFileState& state, bool source, bool target) {
  // Looked up before anything connects, so a wrong folder is reported at once and without waiting
  // for the source. An existing workbook skips the folder check.
  const bool newWorkbook = target && !std::filesystem::exists(state.Target.SourceName);
  if (newWorkbook) {
    const std::filesystem::path folder = std::filesystem::path(state.Target.SourceName).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder))
      throw UsageError{"the target's folder " + folder.string() + " does not exist"};
  }
  // The settings go in before the connect calls, which take none as arguments. Migrate calls this
  // function twice, once per side, and they are set anew each time.
  controller.SetSettings(AcceptedCopy(state));
  // The source first: a source that cannot be connected (a database the server does not know)
  // leaves no new, empty workbook behind.
  if (source) {
    controller.ConnectSource();
    // Success is read from the session: a source side without one was not connected.
    if (!controller.SideSession(kSourceSide)) {
      Failure("the source could not be connected", controller.LastError());
      return false;
    }
  }
  // Has to come before ConnectTarget, which needs a workbook to open. An existing workbook never
  // reaches the create call, as newWorkbook is false for it.
  if (newWorkbook && !MSEXCEL_CreateDatabase(controller, state.Target.SourceName, CreateDatabaseMode::ByName)) {
    Failure("the workbook " + state.Target.SourceName + " could not be created", controller.LastError());
    return false;
  }
  if (target && !controller.ConnectTarget()) {
    Failure("the target could not be connected", controller.LastError());
    return false;
  }
  return true;
}

// Drops both sides' connections, so the workbook session is released and saved.
void ReleaseSides(CliController& controller) {
  // The runner stops first, so no task is still working on a session when the sides are dropped.
  // The target goes before the source.
  controller.ShutdownRunner();
  controller.ReleaseSideConnection(kTargetSide);
  controller.ReleaseSideConnection(kSourceSide);
}

// Escapes what JSON forbids inside a string and adds the quotes. Bytes from 0x80 up pass through
// unchanged, so UTF-8 text stays UTF-8.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  // Unsigned on purpose: as a signed char a UTF-8 byte would be negative, pass the test against
  // 0x20 and be escaped as a control character.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// These names appear in the log titles and as "kind" in the JSON summary, so changing one changes
// what scripts read. The switch has no default, which lets the compiler warn about a kind that was
// added and not named here.
const char* KindName(TaskKind kind) {
  switch (kind) {
    case TaskKind::CloneDatabase:
      return "CloneDatabase";
    case TaskKind::ConvertDatabase:
      return "ConvertDatabase";
    case TaskKind::ConvertTables:
      return "ConvertTables";
    case TaskKind::ConvertViews:
      return "ConvertViews";
    case TaskKind::ConvertTable:
      return "ConvertTable";
    case TaskKind::ConvertView:
      return "ConvertView";
    case TaskKind::BackupDatabase:
      return "BackupDatabase";
    case TaskKind::BackupObject:
      return "BackupObject";
    case TaskKind::RestoreBackup:
      return "RestoreBackup";
  }
  return "Unknown";
}

// ---- check ----------------------------------------------------------------------------------
std::string JsonList(const std::vector<std::string>& texts) {
  // An empty list gives "[]"; the separator goes before each text but the first.
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + JsonText(texts[i]);
  return out + "]";
}

// Needs neither settings nor a controller, so it works before anything is set up. Each entry is
// added to the JSON text and, without --json, printed as a table row in the same pass.
int Check() {
  const DriverCheckResult result = RunDriverCheck();
  if (!g_run.json) std::printf("%-7s %-46s %-14s %s\n", "SIDE", "PROVIDER", "INSTALLED", "USABLE");
  bool sourceUsable = false;
  bool targetUsable = false;
  std::string entries;
  auto print = [&entries](const char* side, const ProbeEntry& entry) {
    entries += std::string(entries.empty() ? "" : ",") + "\n  {\"side\": " + JsonText(side) +
               ", \"provider\": " + JsonText(entry.name) + ", \"installed\": " + JsonText(entry.installed) +
               ", \"usable\": " + JsonText(entry.usable) + ", \"missing\": " + JsonList(entry.missing) + "}";
    if (g_run.json) return;
    std::printf("%-7s %-46s %-14s %s\n", side, entry.name.c_str(), entry.installed.c_str(), entry.usable.c_str());
    for (const std::string& why : entry.missing) std::printf("%-7s   %s\n", "", why.c_str());
  };
  for (const ProbeEntry& entry : result.source) {
    print("source", entry);
    // An entry of kind Connection is listed but does not make the source side usable by itself; it
    // takes a usable entry of another kind.
    if (entry.kind != ProbeEntryKind::Connection && entry.IsUsable()) sourceUsable = true;
  }
  for (const ProbeEntry& entry : result.target) {
    print("target", entry);
    if (entry.IsUsable()) targetUsable = true;
  }
  if (!sourceUsable) Failure("the source side has no usable provider");
  if (!targetUsable) Failure("the target side has no usable provider");
  const int status = sourceUsable && targetUsable ? kExitSuccess : kExitFailure;
  // Printed for status 1 as well, so a failed check gives the full provider list instead of main's
  // bare error object.
  PrintJsonObject(status, ", \"providers\": [" + entries + "]");
  return status;
}

// ---- tree -----------------------------------------------------------------------------------
void PrintItem(const TreeItems& items, int id, int depth) {
  // Prints an item and then its children, two spaces deeper per level: depth 3 starts after six
  // spaces. An id that is not in the tree prints nothing.
  const TreeItem* item = items.Find(id);
  if (!item) return;
  std::printf("%s%s\n", std::string(static_cast<size_t>(depth) * 2, ' ').c_str(), item->text.c_str());
  for (int child : item->children) PrintItem(items, child, depth + 1);
}

// An item and its children as a JSON object: {"text": ..., "children": [...]}.
std::string JsonItem(const TreeItems& items, int id) {
  const TreeItem* item = items.Find(id);
  // An unknown id becomes null, which keeps the surrounding array valid.
  if (!item) return "null";
  std::string children;
  for (int child : item->children) children += (children.empty() ? "" : ", ") + JsonItem(items, child);
  return "{\"text\": " + JsonText(item->text) + ", \"children\": [" + children + "]}";
}

int Tree(CliController& controller, const Options& options) {
  // At most one argument, the side; without it both sides are shown.
  RefuseExtraArguments(options, 1);
  const std::string which = options.positional.empty() ? "" : options.positional[0];
  if (!which.empty() && which != "source" && which != "target")
    throw UsageError{"tree shows \"source\" or \"target\", not \"" + which + "\""};
  // Each side is on unless the other one was named, so an empty word turns both on.
  const bool source = which != "target";
  const bool target = which != "source";
  const ConfigFileState state = LoadRunSettings(controller, options.overrides);
  if (!ConnectSides(controller, state, source, target)) return kExitFailure;
  std::string trees;
  for (Side side : {kSourceSide, kTargetSide}) {
    if ((side == kSourceSide && !source) || (side == kTargetSide && !target)) continue;
    // Every table's fields and indexes, which the window reads as each table is expanded.
    SchemaTreeModel& tree = controller.Tree(side);
    // The loop walks a snapshot that the shared pointer keeps alive while LoadDetails works on the
    // tree.
    const std::shared_ptr<const TreeItems> loaded = tree.Items();
    for (const TreeItem& item : loaded->items)
      if (item.detailsPending) tree.LoadDetails(item.id);
    // A new snapshot is needed: the first was taken before the details were loaded.
    const std::shared_ptr<const TreeItems> items = tree.Items();
    std::string tops;
    for (int top : items->topLevel) {
      if (!g_run.json) PrintItem(*items, top, 0);
      tops += (tops.empty() ? "" : ", ") + JsonItem(*items, top);
    }
    trees += std::string(trees.empty() ? "" : ",") +
             "\n  {\"side\": " + JsonText(side == kSourceSide ? "source" : "target") + ", \"items\": [" + tops + "]}";
  }
  ReleaseSides(controller);
  PrintJsonObject(kExitSuccess, ", \"trees\": [" + trees + "]");
  return kExitSuccess;
}

// ---- test -----------------------------------------------------------------------------------
int Test(CliController& controller, const Options& options) {
  RefuseExtraArguments(options, 0);
  const ConfigFileState state = LoadRunSettings(controller, options.overrides);
  // Set before the test runs: the messages are then only kept, and they come out once, on standard
  // output or in the JSON object, instead of on standard error as well.
  controller.Messages().quiet = true;
  const TestConnectionsResult result = TestConnections(controller, state);
  const std::vector<std::string> said = controller.Messages().Said();
  if (!g_run.json)
    for (const std::string& text : said) std::printf("%s\n", text.c_str());
  const int status = result.source && result.target ? kExitSuccess : kExitFailure;
  PrintJsonObject(status, std::string(", \"source_connected\": ") + (result.source ? "true" : "false") +
                              ", \"target_connected\": " + (result.target ? "true" : "false") +
                              ", \"messages\": " + JsonList(said));
  return status;
}

// ---- setup ----------------------------------------------------------------------------------
int Setup(CliController& controller, const Options& options) {
  RefuseExtraArguments(options, 0);
  const SettingOverrides& o = options.overrides;
  // User and database are optional and are stored as empty texts when not given.
  if (!o.provider || !o.sourceName || !o.target)
    throw UsageError{"setup needs --provider, --source-name and --target (and usually --user and --database)"};
  // Built from the options alone. No existing migrator.cfg is loaded into it, so an option left
  // out gets its default here and not the value of an earlier setup.
  ConfigFileState state;
  state.Source.Provider = *o.provider;
  state.Source.SourceName = *o.sourceName;
  state.Source.UserID = o.user.value_or("");
  state.Source.CatalogName = o.database.value_or("");
  state.Source.DbmsType = kSourceDbmsType;
  state.Target.Provider = WorkbookProviderFor(*o.target, "");
  state.Target.SourceName = *o.target;
  state.Target.DbmsType = kTargetDbmsType;
  state.UseConfigFile = true;
  state.DisplayTips = true;
  state.TypedCells = o.typed;
  state.IfExists = o.ifExists.value_or(IfSheetExists::Fail);
  // Without a terminal to ask on, the password must come from the environment: said before
  // anything is connected or created (an empty password is TRANSITA_SOURCE_PASSWORD="").
  if (!std::getenv("TRANSITA_SOURCE_PASSWORD") && isatty(STDIN_FILENO) != 1)
    throw UsageError{"setup needs the source password: set TRANSITA_SOURCE_PASSWORD (there is no terminal to ask on)"};
  // The stored text is passed as empty, so the password can come only from the environment or the
  // prompt.
  state.Source.PassWord = SourcePassword("", state.Source);
  // The source first, then the target: a source that refuses the login leaves no workbook.
  if (!ConnectSides(controller, state, true, true)) return kExitFailure;
  // Both sides are closed before the settings are saved, so a failed save leaves no connection
  // open.
  ReleaseSides(controller);
  if (!SaveConfigFile(controller, state, ConfigFilePathForSaving())) {
    Failure("the settings could not be written to " + ConfigFilePathForSaving(), controller.LastError());
    return kExitFailure;
  }
  EnsureConditionFile();
  const std::string written = std::filesystem::path(ConfigFilePath()).lexically_normal().string();
  if (!g_run.json) std::printf("%s\n", written.c_str());
  PrintJsonObject(kExitSuccess, ", \"settings_file\": " + JsonText(written));
  return kExitSuccess;
}

// ---- migrate --------------------------------------------------------------------------------
struct RunTask {
  // Shared with the runner, which works on the record while the loop in RunAndReport reads its
  // counters and state.
  std::shared_ptr<TaskRecord> record;
  uint64_t totalRows = 0;  // rows the condition selects (one table), else 0: unknown
  // Both times are taken by the polling loop, so they are as exact as its turns. A task that never
  // ran keeps them empty and shows 0 seconds in the JSON summary.
  std::optional<std::chrono::steady_clock::time_point> started;
  std::optional<std::chrono::steady_clock::time_point> ended;
};

// Puts a comma wherever a multiple of three digits remains. 1234567 has seven digits: commas go
// before index 1 (six left) and index 4 (three left), giving 1,234,567.
std::string WithSeparators(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Index 0 is left out, or 123456 would begin with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "12.3 s" under a minute, else "m:ss" or "h:mm:ss".
std::string Clock(double seconds) {
  // The limit is 59.95 because %.1f would round anything from there to "60.0 s". 59.97 goes on
  // below and becomes "1:00".
  if (seconds < 59.95) {
    char short_[32];
    std::snprintf(short_, sizeof short_, "%.1f s", seconds);
    return short_;
  }
  // Rounded to whole seconds before it is split, so the parts agree: 3725 gives 1:02:05.
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

// Names a task the same way in the progress line and the log. A backup has only target names, so
// it is titled by them, as in BackupObject [book].[Orders]; the others are titled by their source,
// and a restore adds the database it goes into.
std::string TaskTitle(const TaskRecord& task) {
  std::string title = KindName(task.kind);
  if (task.category == TaskCategory::Backup) {
    title += " [" + task.targetDatabase + "]";
    if (!task.targetObject.empty()) title += ".[" + task.targetObject + "]";
    return title;
  }
  title += " [" + task.sourceDatabase + "]";
  if (!task.sourceObject.empty()) title += ".[" + task.sourceObject + "]";
  if (task.category == TaskCategory::Restore) title += " into [" + task.targetDatabase + "]";
  return title;
}

// The progress bar of the task in hand: rows, percent, rate and time left.
std::string ProgressLine(const RunTask& task, std::chrono::steady_clock::time_point now) {
  // Refused rows count as well: they have been read from the source, and without them a table with
  // refusals would never reach 100%.
  const uint64_t rows = task.record->rowsWritten.load() + task.record->rowsRefused.load();
  const double seconds = task.started ? std::chrono::duration<double>(now - *task.started).count() : 0.0;
  int percent = task.record->progress.load();
  // Capped at 100 because the table may have grown since it was counted. 500 of 2000 rows give 25;
  // without a total the task's own progress value stays.
  if (task.totalRows > 0) percent = static_cast<int>(std::min<uint64_t>(100, rows * 100 / task.totalRows));
  constexpr int kWidth = 24;
  // Clamped so that neither repeat count below can go negative. 25 percent of 24 places fills 25 *
  // 24 / 100 = 6.
  const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
  std::string line = TaskTitle(*task.record) + " ";
  // A task of many tables knows no total before it ends: its bar shows the tables done when the
  // procedure says so, else rows and rate only (never a bar stuck at 0%).
  if (task.totalRows > 0 || percent > 0)
    line += "[" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(kWidth - filled), '.') + "] " + std::to_string(percent) + "% ";
  if (const size_t tables = task.record->TableOutcomes().size(); task.totalRows == 0 && tables > 0)
    line += std::to_string(tables) + (tables == 1 ? " table, " : " tables, ");
  line += WithSeparators(rows);
  if (task.totalRows > 0) line += "/" + WithSeparators(task.totalRows);
  line += " rows";
  // In the first half second a rate would mean little, and a task without a start time has seconds
  // 0, which must not become a divisor.
  if (seconds > 0.5) {
    const double rate = static_cast<double>(rows) / seconds;
    line += " " + WithSeparators(static_cast<uint64_t>(rate)) + " rows/s";
    // The comparison also protects the unsigned subtraction, which would wrap once rows passed the
    // total. 1500 rows left at 500 rows/s show "3.0 s left".
    if (task.totalRows > rows && rate > 0)
      line += " " + Clock(static_cast<double>(task.totalRows - rows) / rate) + " left";
  }
  return line;
}

// The run's own copy of Condition.cfg with the --condition texts written in; the file of the
// program directory is left as it is. Removed when the run ends.
class RunConditions {
 public:
  RunConditions(const std::string& programFile, const std::string& database, const std::vector<std::string>& texts) {
    // Without --condition the program's own file is used directly. It is not owned, so the
    // destructor leaves it in place.
    if (texts.empty()) {
      m_path = programFile;
      return;
    }
    // An array and not a constant text: mkstemp writes the chosen name over the X characters.
    char name[] = "/tmp/transita-cli-condition-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw UsageError{std::string("cannot create the run's condition file: ") + std::strerror(errno)};
    // Only the name is needed from here on; mkstemp has already created the file, which reserves
    // it for this run.
    close(fd);
    m_path = name;
    m_owned = true;
    std::error_code ignored;
    // The program's conditions come first, so a table that --condition does not name keeps its
    // stored one. Overwriting must be allowed because mkstemp left an empty file under that name.
    std::filesystem::copy_file(programFile, m_path, std::filesystem::copy_options::overwrite_existing, ignored);
    for (const std::string& text : texts) {
      // Split at the first equals sign: "Orders=ID=5" sets "ID=5" for Orders. A text that starts
      // with one names no table and is refused.
      const size_t equals = text.find('=');
      if (equals == std::string::npos || equals == 0)
        throw UsageError{"--condition takes \"TABLE=WHERE TEXT\", not \"" + text + "\""};
      const std::string condition = NormalizeCondition(text.substr(equals + 1));
      // The limit applies to the normalized text, the one that is written.
      if (condition.size() > kMaxConditionLength)
        throw UsageError{"the condition of " + text.substr(0, equals) + " is longer than " +
                         std::to_string(kMaxConditionLength) + " characters"};
      if (!WriteCondition(m_path, database, text.substr(0, equals), condition))
        throw UsageError{"cannot write the run's condition file " + m_path};
    }
  }
  ~RunConditions() {
    if (m_owned) std::remove(m_path.c_str());
  }
  // A copy would own the same temporary file, and whichever object went first would remove it
  // under the other.
  RunConditions(const RunConditions&) = delete;
  RunConditions& operator=(const RunConditions&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  // True only for a file made by mkstemp; it decides whether the destructor removes anything.
  bool m_owned = false;
};

// A table's state in the summary: SUCCESS, STOPPED (a stop request cut its copy short) or
// FAILURE (rows refused, or the copy ended on an error).
const char* TableState(const TableOutcome& table) {
  // Tested first, so a table that was cut short shows STOPPED even when some of its rows were
  // refused.
  if (table.stopped) return "STOPPED";
  return table.failed || table.rowsRefused ? "FAILURE" : "SUCCESS";
}

// Rows a stop request cut a task short at (its tables' rows so far); nothing when none was cut.
std::optional<uint64_t> StoppedAt(const std::vector<TableOutcome>& tables) {
  for (const TableOutcome& table : tables)
    if (table.stopped) return table.rowsWritten + table.rowsRefused;
  return std::nullopt;
}

// Why a task did not go as it should: its first table's reason, else the first error line
// logged while it ran; empty when there was nothing to say.
std::string FirstReason(const CliController& controller, const TaskRecord& task,
                        const std::vector<TableOutcome>& tables) {
  for (const TableOutcome& table : tables)
    if (!table.firstReason.empty()) return table.firstReason;
  return controller.FirstError(task);
}

// An empty text means there was nothing to say, and JSON readers get null for that instead of "".
std::string JsonTextOrNull(const std::string& text) { return text.empty() ? "null" : JsonText(text); }

// Builds the whole task list as text and prints it through PrintJsonObject. RunAndReport calls it
// after the sides are released, when the runner has stopped and the counters no longer move.
void PrintJson(const CliController& controller, const std::vector<RunTask>& tasks, int status, bool interrupted) {
  std::string list;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const TaskRecord& t = *tasks[i].record;
    const std::vector<TableOutcome> outcomes = t.TableOutcomes();
    double seconds = 0;
    // Both times are needed; a task that was never started reports 0 seconds.
    if (tasks[i].started && tasks[i].ended)
      seconds = std::chrono::duration<double>(*tasks[i].ended - *tasks[i].started).count();
    std::string tables;
    for (const TableOutcome& table : outcomes) {
      tables +=
          std::string(tables.empty() ? "" : ", ") + "{\"table\": " + JsonText(table.table) +
          ", \"state\": " + JsonText(TableState(table)) + ", \"rows_written\": " + std::to_string(table.rowsWritten) +
          ", \"rows_refused\": " + std::to_string(table.rowsRefused) +
          ", \"values_cut\": " + std::to_string(table.valuesCut) +
          ", \"stopped_at_rows\": " + (table.stopped ? std::to_string(table.rowsWritten + table.rowsRefused) : "null") +
          ", \"first_reason\": " + JsonTextOrNull(table.firstReason) + "}";
    }
    const std::optional<uint64_t> stoppedAt = StoppedAt(outcomes);
    // Room for three counts of up to 20 digits, the labels and the seconds, which together stay
    // well below 256.
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  ", \"rows_written\": %" PRIu64 ", \"rows_refused\": %" PRIu64 ", \"values_cut\": %" PRIu64
                  ", \"seconds\": %.3f",
                  t.rowsWritten.load(), t.rowsRefused.load(), t.valuesCut.load(), seconds);
    // One task a line, its tables last.
    list += std::string(i ? "," : "") + "\n  {\"kind\": " + JsonText(KindName(t.kind)) +
            ", \"category\": " + JsonText(CategoryText(t.category)) +
            ", \"source_database\": " + JsonText(t.sourceDatabase) +
            ", \"source_object\": " + JsonText(t.sourceObject) +
            ", \"target_database\": " + JsonText(t.targetDatabase) +
            ", \"target_object\": " + JsonText(t.targetObject) + ", \"state\": " + JsonText(t.StateText()) + numbers +
            ", \"stopped_at_rows\": " + (stoppedAt ? std::to_string(*stoppedAt) : "null") +
            ", \"first_reason\": " + JsonTextOrNull(FirstReason(controller, t, outcomes)) + ", \"tables\": [" + tables +
            "]}";
  }
  PrintJsonObject(status, std::string(", \"interrupted\": ") + (interrupted ? "true" : "false") + ", \"tasks\": [" +
                              list + (tasks.empty() ? "" : "\n") + "]");
}

// The summary lines of a task's tables on standard error: every table of a task of several, and
// a single table only when it did not simply succeed.
void PrintTableLines(CliController& controller, const TaskRecord& task) {
  // One copy for the whole function, so the test for a single table and the lines below speak of
  // the same list.
  const std::vector<TableOutcome> outcomes = task.TableOutcomes();
  for (const TableOutcome& table : outcomes) {
    const std::string state = TableState(table);
    if (outcomes.size() == 1 && state == "SUCCESS") continue;
    std::string line =
        "transita-cli:   [" + table.table + "] " + state + ", " + WithSeparators(table.rowsWritten) + " rows written";
    // The point of the stop counts written and refused rows together: 90 written and 10 refused
    // were stopped at 100.
    if (table.stopped) line += ", stopped at " + WithSeparators(table.rowsWritten + table.rowsRefused) + " rows";
    if (table.rowsRefused) line += ", " + WithSeparators(table.rowsRefused) + " refused";
    if (table.valuesCut) line += ", " + WithSeparators(table.valuesCut) + " values cut";
    if (!table.firstReason.empty()) line += ": " + table.firstReason;
    controller.PrintLine(line);
  }
}

bool Ended(const TaskRecord& task) {
  // Only the two final states count as ended. Any other value keeps the task open for the polling
  // loop.
  const int32_t state = task.state.load();
  return state == static_cast<int32_t>(TaskState::Success) || state == static_cast<int32_t>(TaskState::Failure);
}

// Appends the tasks, runs them on the runner with the progress display and Ctrl-C handling,
// releases the sides (the workbook is saved) and prints the summary. Returns the exit status.
int RunAndReport(CliController& controller, std::vector<RunTask>& tasks, bool json) {
  // The whole list is queued before the runner starts, in the order the summary uses.
  for (const RunTask& task : tasks) controller.Tasks().Append(task.record);

  const auto runStart = std::chrono::steady_clock::now();
  // Set before the start, so an interrupt reaches the very first table. It points into the
  // controller and is cleared again below.
  g_stopState = &controller.ControllerState;
  controller.StartTasks();
  bool stopAsked = false;
  // One more than the index of the last task announced, so the "started" line of a task appears
  // once although the loop sees it in hand many times.
  size_t announced = 0;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // The handler has usually stored the stop already. Storing it again covers an interrupt that
    // came before g_stopState was set, and stopAsked keeps the message to one line.
    if (g_interrupts.load() && !stopAsked) {
      stopAsked = true;
      controller.ControllerState = RunnerState::StopRequested;
      controller.PrintLine(std::string("transita-cli: ") +
                           (g_firstSignal.load() == SIGTERM ? "terminated" : "interrupted") +
                           ": stopping; the table in hand ends at its next row and keeps the rows copied so far "
                           "(Ctrl-C again within 2 seconds ends now)");
    }
    // Asked once per turn, so the whole pass over the tasks compares with the same record.
    const std::shared_ptr<TaskRecord> inHand = controller.Runner().TaskInHand();
    std::chrono::steady_clock::time_point lastEnd = runStart;
    for (size_t i = 0; i < tasks.size(); ++i) {
      RunTask& task = tasks[i];
      // A short task can begin and end between two turns and never be seen in hand; being ended is
      // enough to give it a start. The start is the end of the task before it: if the first was
      // seen ended at 150 ms, the second counts from there.
      if (!task.started && (task.record == inHand || Ended(*task.record))) task.started = std::max(lastEnd, runStart);
      if (task.started && !task.ended && Ended(*task.record)) {
        task.ended = now;
        // Cleared first, or the bar of the finished task would be drawn again below its closing
        // line.
        controller.SetProgressLine("");
        std::string rows = ", " + WithSeparators(task.record->rowsWritten.load()) + " rows written";
        if (const std::optional<uint64_t> stoppedAt = StoppedAt(task.record->TableOutcomes()))
          rows += ", stopped at " + WithSeparators(*stoppedAt) + " rows";
        controller.PrintLine("transita-cli: " + TaskTitle(*task.record) + " " + task.record->StateText() + rows +
                             " in " + Clock(std::chrono::duration<double>(*task.ended - *task.started).count()));
        PrintTableLines(controller, *task.record);
      }
      if (task.ended) lastEnd = *task.ended;
      // The runner may still hold a record whose state is already final, and such a task must not
      // get a new bar.
      if (task.record == inHand && !task.ended) {
        if (announced <= i) {
          announced = i + 1;
          // On a terminal the progress line shows which task runs; a file or pipe needs a line for
          // it.
          if (!controller.Terminal())
            controller.PrintLine("transita-cli: task " + std::to_string(i + 1) + "/" + std::to_string(tasks.size()) +
                                 " " + TaskTitle(*task.record) + " started");
        }
        controller.SetProgressLine(ProgressLine(task, now));
      }
    }
    if (!controller.RunnerActive()) break;
    controller.Runner().WaitUntilEnded(std::chrono::milliseconds(50));  // the progress line's pace
  }
  // From here the handler must not write into the controller any more, as it is soon destroyed. A
  // later first interrupt is still counted and still sets the exit status.
  g_stopState = nullptr;
  controller.SetProgressLine("");
  // Released before the states are read for the summary, so the workbook is closed when the result
  // is told.
  ReleaseSides(controller);
  const auto end = std::chrono::steady_clock::now();
  for (RunTask& task : tasks) {
    // A started task whose end the loop did not record takes this moment, so its seconds are not
    // reported as 0.
    if (task.started && !task.ended) task.ended = end;
  }

  bool allSucceeded = true;
  for (const RunTask& task : tasks)
    if (task.record->state.load() != static_cast<int32_t>(TaskState::Success)) allSucceeded = false;
  // An interrupt decides the status even when every task had succeeded by then. Without one, a
  // single task in another state than Success makes it 1.
  const int status = g_interrupts.load() ? InterruptedStatus() : allSucceeded ? kExitSuccess : kExitFailure;
  if (json) PrintJson(controller, tasks, status, g_interrupts.load() > 0);
  return status;
}

// Works from the side that can be checked without leaving traces: options, settings, source, names
// and conditions first, then the target workbook, then one task per requested object. Each step
// before the target can still fail without having created a workbook.
int Migrate(CliController& controller, const Options& options) {
  // Several table names count as one mode: "Orders Items" gives 1, "Orders --all" gives 2 and is
  // refused.
  const int modes = (options.all ? 1 : 0) + (options.tables ? 1 : 0) + (options.views ? 1 : 0) +
                    (options.clone ? 1 : 0) + (options.positional.empty() ? 0 : 1);
  if (modes == 0) throw UsageError{"migrate needs a TABLE, or one of --all, --tables, --views, --clone"};
  if (modes > 1) throw UsageError{"migrate takes tables or one of --all, --tables, --views, --clone, not several"};
  const ConfigFileState state = LoadRunSettings(controller, options.overrides);
  // Installed after the settings are loaded, so at the password prompt Ctrl-C still ends the
  // program in the usual way.
  InstallInterruptHandler();
  // The condition file gets the same line check as migrator.cfg. One that cannot be opened passes,
  // since FirstBadSettingsLine reports nothing for it.
  if (std::optional<std::string> bad = FirstBadSettingsLine(SettingsFileToRead(kConditionFileName)))
    throw UsageError{*bad};
  RegisterMigrationProcedures(controller);
  // The source first, and the names resolved on it: a database or a table it does not hold
  // leaves no new, empty workbook behind.
  if (!ConnectSides(controller, state, true, false)) return kExitFailure;
  // During the connect an interrupt only raised the counter, because no task was there to stop;
  // this is the first place that acts on it.
  if (g_interrupts.load()) return InterruptedStatus();

  // No current directory is changed: the procedures write their scripts into data_cache of the
  // work folder by absolute path, and the paths of the command line were made absolute.
  const std::optional<std::string> database = CurrentDatabaseName(controller.Tree(kSourceSide));
  if (!database)
    throw UsageError{"the source names no database that it holds (give --database, or CatalogName in migrator.cfg)"};

  // The requests: what to migrate by name, into the workbook's database or, for a clone, beside
  // it (the target's data source).
  std::vector<NamedObject> sources;
  // Both modes take the whole database as the source. What sets them apart is the target chosen
  // further down.
  if (options.all || options.clone) {
    sources.push_back({ObjectKind::Database, *database, ""});
  } else if (options.tables) {
    sources.push_back({ObjectKind::Tables, *database, ""});
  } else if (options.views) {
    sources.push_back({ObjectKind::Views, *database, ""});
  } else {
    for (const std::string& name : options.positional) {
      // Looked up in the source's tree, so a misspelt name ends the command before the first task
      // exists, even when the other names are right.
      const std::optional<NamedObject> object = CurrentDatabaseObject(controller.Tree(kSourceSide), name);
      if (!object) throw UsageError{"the source database [" + *database + "] holds no table or view [" + name + "]"};
      sources.push_back(*object);
    }
  }
  // Has to live until RunAndReport has returned: the controller is given only the path, and the
  // destructor removes the run's own file.
  const RunConditions conditions(EnsureConditionFile(), *database, options.conditions);
  controller.ConditionFilePath = conditions.Path();

  if (!ConnectSides(controller, state, false, true)) return kExitFailure;
  if (g_interrupts.load()) return InterruptedStatus();
  const std::optional<std::string> targetDatabase = FirstDatabaseName(controller.Tree(kTargetSide));
  if (!targetDatabase) {
    Failure("the target workbook shows no database");
    return kExitFailure;
  }
  // A clone aims at the data source, with no database named, as it makes a new workbook; the other
  // modes aim at the database of the open one.
  const NamedObject target = options.clone ? NamedObject{ObjectKind::DataSource, "", ""}
                                           : NamedObject{ObjectKind::Database, *targetDatabase, ""};

  std::vector<RunTask> tasks;
  for (const NamedObject& source : sources) {
    // The task kind follows from the pair of source and target. No plan means the pair gives
    // nothing to do.
    const std::optional<MigrationPlan> plan = MigrationPlanFor({source, target});
    if (!plan)
      throw UsageError{"nothing to migrate for [" + (source.object.empty() ? source.database : source.object) + "]"};
    RunTask task;
    task.record = MakeTask(plan->kind, controller.SourceDbmsName, controller.TargetDbmsName, plan->sourceDatabase,
                           plan->sourceObject, plan->targetDatabase);
    // The count is for the progress line, which only a terminal shows: elsewhere the server is
    // spared a pass over the table.
    if (plan->kind == TaskKind::ConvertTable && controller.Terminal()) {
      // Counted with the condition the copy uses, from the run's own condition file, so the bar
      // measures against the rows that will really be read.
      const std::string count = QueryFirstValue(
          controller, controller.SideSession(kSourceSide),
          ConditionCountStatement(plan->sourceObject,
                                  ReadCondition(conditions.Path(), plan->sourceDatabase, plan->sourceObject)),
          Report::Quiet);
      // Any other answer, such as that of a failed query, leaves the total at 0. ProgressLine then
      // shows rows and rate without a percentage of rows.
      if (IsAllDigits(count)) task.totalRows = std::strtoull(count.c_str(), nullptr, 10);
    }
    tasks.push_back(std::move(task));
  }
  return RunAndReport(controller, tasks, options.json);
}

// The settings of a command that needs only the target: migrator.cfg when it is there (checked
// as always), the workbook from --target (or --into) over it.
ConfigFileState TargetSettings(CliController& controller, const SettingOverrides& overrides) {
  // Nothing is demanded of the source here and no password is asked for, so backup and restore
  // work where no source is set up. Without a settings file the state starts from its defaults.
  ConfigFileState state;
  if (std::filesystem::exists(ConfigFilePath())) {
    if (std::optional<std::string> bad = FirstBadSettingsLine(ConfigFilePath())) throw UsageError{*bad};
    state = LoadConfigFile(controller, ConfigFilePath()).State;
  }
  state.Target.DbmsType = kTargetDbmsType;
  if (overrides.target) {
    state.Target.SourceName = *overrides.target;
    // Worked out from the new name alone; the provider stored in the file plays no part.
    state.Target.Provider = WorkbookProviderFor(*overrides.target, "");
  }
  if (state.Target.SourceName.empty() || state.Target.Provider.empty())
    throw UsageError{"no target workbook: give --target WORKBOOK, or name it in " + ConfigFilePath()};
  return state;
}

// Backs up from the open target workbook, so the source is never connected. The object is looked
// up and planned before the backup folder is made, so a wrong name leaves no empty folder.
int Backup(CliController& controller, const Options& options) {
  RefuseExtraArguments(options, 1);
  if (!options.dir) throw UsageError{"backup needs --dir DIR"};
  if (options.tables && options.views) throw UsageError{"backup takes --tables or --views, not both"};
  if (!options.positional.empty() && (options.tables || options.views))
    throw UsageError{"backup takes an OBJECT or --tables or --views, not several"};
  const ConfigFileState state = TargetSettings(controller, options.overrides);
  // Has to be tested here, because ConnectSides would create a missing workbook and the backup
  // would then be one of an empty file.
  if (!std::filesystem::exists(state.Target.SourceName))
    throw UsageError{"the workbook " + state.Target.SourceName + " does not exist"};
  InstallInterruptHandler();
  // The same object goes to the procedures and to Choose below, and it stays alive until
  // RunAndReport has returned.
  BackupDirectoryState directory;
  RegisterBackupProcedures(controller, directory);
  if (!ConnectSides(controller, state, false, true)) return kExitFailure;
  if (g_interrupts.load()) return InterruptedStatus();

  const std::optional<std::string> database = CurrentDatabaseName(controller.Tree(kTargetSide));
  if (!database) {
    Failure("the target workbook shows no database");
    return kExitFailure;
  }
  // Starts as the whole workbook. The checks above let at most one of the three narrowings below
  // apply.
  BackupRequest request{{ObjectKind::Database, *database, ""}};
  if (options.tables) request.target = {ObjectKind::Tables, *database, ""};
  if (options.views) request.target = {ObjectKind::Views, *database, ""};
  if (!options.positional.empty()) {
    const std::string& name = options.positional[0];
    const std::optional<NamedObject> object = CurrentDatabaseObject(controller.Tree(kTargetSide), name);
    if (!object) throw UsageError{"the workbook [" + *database + "] holds no table or view [" + name + "]"};
    request.target = *object;
  }
  const std::optional<BackupPlan> plan = BackupPlanFor(request);
  if (!plan)
    throw UsageError{"nothing to back up for [" +
                     (request.target.object.empty() ? request.target.database : request.target.object) + "]"};
  std::error_code ec;
  // Choose decides on the folder from the one given, and missing parent folders are made along
  // with it. The error code overload turns a failure into a usage message instead of an exception.
  std::filesystem::create_directories(directory.Choose(*options.dir), ec);
  if (ec) throw UsageError{"cannot make the backup directory " + *options.dir + ": " + ec.message()};

  std::vector<RunTask> tasks(1);
  // The source fields stay empty, which is why TaskTitle names a backup by its target.
  tasks[0].record = MakeTask(plan->kind, std::string(), controller.TargetDbmsName, std::string(), std::string(),
                             plan->targetDatabase, plan->targetObject, plan->marker);
  return RunAndReport(controller, tasks, options.json);
}

// Checks the backup folder and the path lengths before settings are read or a workbook is created.
// Then it queues one task that fills the workbook from the scripts in that folder.
int Restore(CliController& controller, const Options& options) {
  if (options.positional.empty()) throw UsageError{"restore needs the BACKUP folder"};
  RefuseExtraArguments(options, 1);
  if (!options.into) throw UsageError{"restore needs --into WORKBOOK"};
  const std::string folder = std::filesystem::absolute(options.positional[0]).lexically_normal().string();
  if (!std::filesystem::is_directory(folder)) throw UsageError{"the backup folder " + folder + " does not exist"};
  // Exactly one backup must be found. With several, the message names the first as an example
  // rather than choosing it.
  const std::vector<std::string> folders = BackupFoldersIn(folder);
  if (folders.empty())
    throw UsageError{"no backup found in " + folder + " (a backup folder holds the folders TABLES and DATA)"};
  if (folders.size() > 1)
    throw UsageError{folder + " holds " + std::to_string(folders.size()) + " backups: name one of them, e.g. " +
                     folders.front()};
  const RestoreRequest request{folders.front(), *options.into};
  // Checked on the absolute paths, which may be longer than what was typed.
  if (request.workbook.size() > kMaxTaskName || request.backupFolder.size() > kMaxTaskName)
    throw UsageError{"a path longer than 255 characters cannot be restored: choose a shorter one"};
  SettingOverrides overrides = options.overrides;
  // The workbook of --into replaces any --target and the one in migrator.cfg, so a restore cannot
  // end up in the everyday target by default.
  overrides.target = *options.into;
  const ConfigFileState state = TargetSettings(controller, overrides);
  InstallInterruptHandler();
  BackupDirectoryState directory;
  RegisterBackupProcedures(controller, directory);
  // Here a missing workbook is welcome: ConnectSides creates it, whereas Backup refuses it
  // beforehand.
  if (!ConnectSides(controller, state, false, true)) return kExitFailure;
  if (g_interrupts.load()) return InterruptedStatus();

  std::vector<RunTask> tasks(1);
  tasks[0].record = MakeRestoreTask(request, controller.TargetDbmsName);
  return RunAndReport(controller, tasks, options.json);
}

// Settles the general options first, then the help, then options that do not fit the command, and
// starts a command last. A returned status is final; usage faults leave as UsageError for main.
int Run(const Options& options) {
  // Filled in before anything can throw, so an error object names the command. A plain --version
  // has none and is reported as "version".
  g_run.command = options.version && options.command.empty() ? "version" : options.command;
  g_run.json = options.json;
  // Comes before all other checks, so --version answers even beside an unknown command.
  if (options.version) {
    if (g_run.json)
      PrintJsonObject(kExitSuccess, ", \"version\": " + JsonText(TRANSITA_VERSION));
    else
      std::printf("transita-cli %s\n", TRANSITA_VERSION);
    return kExitSuccess;
  }
  // First, so the help names the folders this run would use.
  if (options.home) {
    std::error_code error;
    // With the error code overload a path that cannot be examined counts as no directory instead
    // of throwing a filesystem error.
    if (!std::filesystem::is_directory(*options.home, error))
      throw UsageError{"--home: " + *options.home + " is not a directory"};
    // The last argument replaces a value already set, so --home wins over TRANSITA_HOME. It is
    // made absolute because the variable is read again later.
    setenv("TRANSITA_HOME", std::filesystem::absolute(*options.home).c_str(), 1);
  }
  // With --json the help text would break the promise of one object on standard output. The
  // failure is kept instead, and main prints it as the error object.
  if (options.command.empty() && options.json && !options.help) {
    Failure("no command given (\"transita-cli --help\" lists them)");
    return kExitUsage;
  }
  if (options.command.empty()) {
    PrintMainHelp();
    // The same text either way, but only a help that was asked for is a success; a bare call ends
    // with 2.
    return options.help ? kExitSuccess : kExitUsage;
  }
  const CommandHelp* help = FindCommand(options.command);
  if (!help) throw UsageError{"unknown command \"" + options.command + "\""};
  if (options.help) {
    std::printf("%s", help->usage);
    if (options.command != "check") {
      std::printf("\n%s", kSettingsHelp);
      PrintSettingsLocation();
    }
    return kExitSuccess;
  }
  // An option that the command would not use is refused, so nobody believes it had an effect.
  if (!options.conditions.empty() && options.command != "migrate") throw UsageError{"--condition belongs to migrate"};
  if (options.overrides.ifExists && options.command != "migrate" && options.command != "setup")
    throw UsageError{"--if-exists belongs to migrate and setup"};
  if (options.overrides.noDataCache && options.command != "migrate")
    throw UsageError{"--no-data-cache belongs to migrate"};
  RegisterAllProviders();
  if (options.command == "check") {
    RefuseExtraArguments(options, 0);
    return Check();
  }
  // Made after check has returned, which needs none. Its destructor shuts the runner down on the
  // way out, also when a command throws a UsageError.
  CliController controller;
  controller.SetVerbosity(options.verbosity);
  // With -q the message boxes follow the log: only those with an error or warning icon are
  // printed.
  controller.Messages().errorsOnly = options.verbosity == Verbosity::Quiet;
  if (options.command == "tree") return Tree(controller, options);
  if (options.command == "test") return Test(controller, options);
  if (options.command == "setup") return Setup(controller, options);
  if (options.command == "backup") return Backup(controller, options);
  if (options.command == "restore") return Restore(controller, options);
  // FindCommand let only listed names through and the others have returned above, so migrate is
  // what is left.
  return Migrate(controller, options);
}

}  // namespace
}  // namespace transita::cli

// Parsing runs inside the try block as well, so its faults get the same message, status 2 and
// error object as those of a command. Commands that return a failure status without throwing share
// only the last step, the error object.
int main(int argc, char** argv) {
  using namespace transita::cli;
  int status = kExitUsage;
  try {
    status = Run(ParseArguments(argc, argv));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "transita-cli: %s\nTry \"transita-cli --help\".\n", error.text.c_str());
    // Replaces whatever Failure kept before, since the exception is what ended the run.
    g_run.failure = error.text;
    // A command line that could not be read may still have asked for JSON.
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--json") == 0) g_run.json = true;
    status = kExitUsage;
  }
  // A command that failed before (or instead of) its own object says why in an error object.
  if (g_run.json && !g_run.printed && status != kExitSuccess)
    PrintJsonError(status, !g_run.failure.empty() ? g_run.failure
                           : g_interrupts.load()  ? "interrupted before any task ran"
                                                  : "the command failed (see the log on standard error)");
  return status;
}
