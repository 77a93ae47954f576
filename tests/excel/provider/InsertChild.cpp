// A child process for the durability test: opens the workbook given as its argument through
// the workbook provider, creates the table Loop and inserts rows (N = 1, 2, ...) until it is
// killed, printing the count after every 1,000 rows. It pauses a millisecond every 10 rows,
// slower than rows come from a source database, so even on a busy machine two save points
// (at least a second apart) fall inside the run before the sheet is full.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dataaccess/DataAccess.h"
#include "excel/provider/JetProvider.h"
#include "port/Controller.h"

namespace {

class SilentController : public transita::Controller {
 public:
  void ShowTip(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
  transita::Prompter& GetPrompter() override { std::abort(); }

 protected:
  void AppendLine(transita::LogLine line) override { std::fprintf(stderr, "%s\n", line.text.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace transita;
  if (argc < 2) return 64;
  RegisterWorkbookProvider();
  PropertySet init;
  AddBstrProperty(init, DBPROP_INIT_DATASOURCE, argv[1]);
  AddBstrProperty(init, DBPROP_INIT_PROVIDERSTRING, "Excel 8.0;HDR=Yes;");
  OpenDataSourceResult opened = OpenDataSource(kJetProgId, init);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.errorText.c_str());
    return 1;
  }
  std::shared_ptr<Session> session;
  if (OpenSession(opened.dataSource, session) != S_OK) return 1;
  SilentController controller;
  if (!ExecuteSql(controller, session, "Create Table Loop (`N` Text ,`V` Text)", Report::Outcome)) return 1;
  for (long i = 1;; ++i) {
    const std::string n = std::to_string(i);
    if (!ExecuteSql(controller, session, "insert into Loop values ('" + n + "','value " + n + " of the loop')",
                    Report::Outcome))
      return 2;
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (i % 1000 == 0) {
      std::printf("%ld\n", i);
      std::fflush(stdout);
    }
  }
}
