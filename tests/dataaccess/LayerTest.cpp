// The layer's own rules, over a small in-process provider that reports what a test tells it:
// the registry and the "class not registered" text, property sets, the first error record only,
// a warning counting as failure, ExecuteSql's texts, text slots and UTF-8 cuts, the message
// texts and the masking of passwords.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "dataaccess/DataAccess.h"
#include "dataaccess/MemoryRowset.h"
#include "dataaccess/QueryReport.h"
#include "support/TestController.h"

namespace transita {
namespace {

using ::testing::HasSubstr;

// What the scripted provider's next command does.
struct Script {
  // The defaults describe a statement that succeeds, gives no rows and leaves no error records.
  HResult executeResult = S_OK;
  std::vector<ErrorRecord> records;
  // Handed over to the first command that executes, so a test must set new rows before each
  // statement that should return some.
  std::unique_ptr<MemoryRowset> rows;
};
// Global because the layer creates the commands itself and a test has no way to reach them.
// LayerTest::SetUp resets it, so no script carries over from one test to the next.
Script g_script;

class ScriptedCommand : public Command {
 public:
  HResult SetCommandText(const std::string& text) override { return S_OK; }
  HResult SetProperties(PropertySet& properties) override { return S_OK; }
  // The records are copied and stay for later statements, while the rows are moved out and serve
  // one execution. Without rows the caller's pointer is left as it was, which is how a statement
  // without a result looks to the layer.
  HResult Execute(std::unique_ptr<Rowset>& rowset) override {
    SetErrors(g_script.records);
    if (g_script.rows) rowset = std::move(g_script.rows);
    return g_script.executeResult;
  }
};

class ScriptedSession : public Session {
 public:
  explicit ScriptedSession(std::shared_ptr<DataSource> ds) : m_ds(std::move(ds)) {}
  HResult CreateCommand(std::unique_ptr<Command>& command) override {
    command = std::make_unique<ScriptedCommand>();
    return S_OK;
  }
  HResult OpenSchemaRowset(SchemaId, const Restrictions&, std::unique_ptr<Rowset>&) override {
    return Fail(DB_E_NOTSUPPORTED, "no schema");
  }
  std::shared_ptr<DataSource> GetDataSource() const override { return m_ds; }

 private:
  // Shared ownership keeps the data source alive: the result of OpenDataSource in SetUp is a local
  // variable, and the session outlives it.
  std::shared_ptr<DataSource> m_ds;
};

class ScriptedDataSource : public DataSource {
 public:
  // Keeps the properties for Initialize, which looks in them for the data source's name; they must
  // therefore be set first.
  HResult SetProperties(PropertySet& properties) override {
    m_properties = properties;
    return S_OK;
  }
  HResult Initialize() override {
    const Property* source = m_properties.Find(DBPROP_INIT_DATASOURCE);
    // The pointer is tested first because SetUp opens the provider with an empty property set,
    // where there is no such property. The name "fail" selects a login error whose text carries a
    // password for the masking test.
    if (source && source->value.text == "fail")
      return Fail(DB_SEC_E_AUTH_FAILED, "Login failed: DSN=x;PWD=hunter22;UID=u", "28000", 18456);
    return S_OK;
  }
  HResult CreateSession(std::shared_ptr<Session>& session) override {
    // shared_from_this needs an object already owned by a shared_ptr; the factory registered in
    // SetUp uses make_shared for that reason.
    session = std::make_shared<ScriptedSession>(shared_from_this());
    return S_OK;
  }
  HResult GetProperty(PropertySetId, PropertyId id, Variant& value) override {
    if (id != DBPROP_DBMSNAME) return Fail(DB_E_ERRORSOCCURRED, "not supported");
    value = Variant::Bstr("Scripted");
    return S_OK;
  }

 private:
  PropertySet m_properties;
};

class LayerTest : public ::testing::Test {
 protected:
  // Registers the provider, clears the script and opens a session. The name is registered as
  // "Test.Scripted" and opened as "test.scripted", so each test also depends on the registry
  // ignoring letter case.
  void SetUp() override {
    ProviderRegistry::Instance().Register("Test.Scripted", [] { return std::make_shared<ScriptedDataSource>(); });
    g_script = Script{};
    PropertySet init;
    OpenDataSourceResult opened = OpenDataSource("test.scripted", init);
    ASSERT_TRUE(opened) << opened.errorText;
    ASSERT_EQ(OpenSession(opened.dataSource, m_session), S_OK);
  }
  // The registry is one shared instance, so the entry is removed to keep it out of the other tests
  // in the same program.
  void TearDown() override { ProviderRegistry::Instance().Unregister("Test.Scripted"); }

  std::shared_ptr<Session> m_session;
  test::TestController m_controller;
};

TEST_F(LayerTest, UnknownProgIdFailsWithClassNotRegistered) {
  PropertySet init;
  OpenDataSourceResult opened = OpenDataSource("No.Such.Provider", init);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.result, REGDB_E_CLASSNOTREG);
  EXPECT_THAT(opened.errorText, HasSubstr("Class not registered"));
  EXPECT_THAT(opened.errorText, HasSubstr("[0x80040154]"));
}

// Only the value after PWD= changes in the provider's text; the neighbouring DSN and UID pairs
// come through unchanged.
TEST_F(LayerTest, InitialisationFailureGivesTheProviderTextWithThePasswordMasked) {
  PropertySet init;
  AddBstrProperty(init, DBPROP_INIT_DATASOURCE, "fail");
  OpenDataSourceResult opened = OpenDataSource("Test.Scripted", init);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.result, DB_SEC_E_AUTH_FAILED);
  EXPECT_EQ(opened.errorText, "Login failed: DSN=x;PWD=*****;UID=u");
}

TEST_F(LayerTest, PropertySetsKeepOrderTypesAndIdentifiers) {
  PropertySet rowset = CommandRowsetProperties(true);
  EXPECT_EQ(rowset.set, PropertySetId::Rowset);
  ASSERT_EQ(rowset.properties.size(), 3u);
  EXPECT_EQ(rowset.properties[0].id, 126u);
  EXPECT_EQ(rowset.properties[0].value, Variant::Bool(true));
  // True is stored as -1, the value a Windows VARIANT uses for it, so code that compares the
  // integer with 1 would go wrong.
  EXPECT_EQ(rowset.properties[0].value.integer, -1);
  EXPECT_EQ(rowset.properties[1].id, 117u);
  EXPECT_EQ(rowset.properties[1].value, Variant::I4(7));
  EXPECT_EQ(rowset.properties[2].id, 127u);
  // Without the argument the set has two properties instead of three.
  EXPECT_EQ(CommandRowsetProperties().properties.size(), 2u);
}

// Of three records one message is logged, and its severity is Warning although the statement
// failed with E_FAIL.
TEST_F(LayerTest, ProviderErrorTextIsTheFirstRecordOnly) {
  g_script.executeResult = E_FAIL;
  g_script.records = {{"first", "42000", 1, E_FAIL}, {"second", "42000", 2, E_FAIL}, {"third", "", 3, E_FAIL}};
  EXPECT_FALSE(ExecuteSql(m_controller, m_session, "x", Report::Outcome));
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"first"});
  ASSERT_EQ(m_controller.Lines().size(), 1u);
  EXPECT_EQ(m_controller.Lines()[0].severity, Severity::Warning);
}

// Both a null object and one that has recorded no error give the same fallback text.
TEST_F(LayerTest, ProviderErrorTextWithoutRecordsIsUnknownError) {
  EXPECT_EQ(ProviderErrorText(nullptr, InterfaceId::ICommandPrepare), "Unknown Error!");
  EXPECT_EQ(ProviderErrorText(m_session.get(), InterfaceId::ICommandPrepare), "Unknown Error!");
}

// DB_S_ERRORSOCCURRED has the success bit pattern, so a test for the sign of the code would let it
// pass; ExecuteSql still returns false. The records remain in the script, so the second call sees
// the same warning and logs it, as Report::Outcome asks.
TEST_F(LayerTest, AWarningCountsAsFailure) {
  g_script.executeResult = DB_S_ERRORSOCCURRED;
  g_script.records = {{"Warning: value cut", "01004", 0, DB_S_ERRORSOCCURRED}};
  EXPECT_FALSE(ExecuteSql(m_controller, m_session, "x", Report::Quiet));
  EXPECT_TRUE(m_controller.Messages().empty());
  EXPECT_FALSE(ExecuteSql(m_controller, m_session, "x", Report::Outcome));
  EXPECT_TRUE(m_controller.Logged("Warning: value cut"));
}

TEST_F(LayerTest, ExecuteSqlTexts) {
  // A missing session is logged even under Report::Quiet, unlike the outcome of a statement that
  // ran.
  EXPECT_FALSE(ExecuteSql(m_controller, nullptr, "x", Report::Quiet));
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"No Connection!"});
  m_controller.ClearLog();

  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "x", Report::Outcome));
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"RESULT: The operation completed SUCCESSFULLY"});
  m_controller.ClearLog();

  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "x", Report::Quiet));
  EXPECT_TRUE(m_controller.Messages().empty());

  // A statement that returns rows succeeds without the completion text, even under
  // Report::Outcome.
  g_script.rows = std::make_unique<MemoryRowset>(std::vector<ColumnInfo>{{"a", 1}});
  g_script.rows->AddRow({"1"});
  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "x", Report::Outcome));
  EXPECT_TRUE(m_controller.Messages().empty());
}

// Values are taken row by row: the null logs "(NULL)" even under Report::Quiet, "-5" is skipped,
// and "  42" is returned without its leading blanks. The 7 after it is not reached.
TEST_F(LayerTest, QueryFirstValuePassesOverNegativeValuesAndLogsNulls) {
  g_script.rows = std::make_unique<MemoryRowset>(std::vector<ColumnInfo>{{"a", 1}, {"b", 2}});
  g_script.rows->AddRow({std::nullopt, "-5"});
  g_script.rows->AddRow({"  42", "7"});
  EXPECT_EQ(QueryFirstValue(m_controller, m_session, "x", Report::Quiet), "42");
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"(NULL)"});
}

TEST(TextSlotTest, ValuesAreCutOnACharacterBoundary) {
  TextSlot slot;
  // 8,190 ASCII bytes and a three-byte character: the character does not fit in 8,191 bytes.
  std::string text(8190, 'a');
  text += "\xE6\x97\xA5";
  CopyTextToSlot(text.data(), text.size(), slot);
  EXPECT_EQ(slot.status, DBSTATUS_S_TRUNCATED);
  EXPECT_EQ(slot.length, 8190u);
  // The terminator follows the shortened text directly, so no byte of the dropped character is
  // left before it.
  EXPECT_EQ(slot.value[8190], '\0');

  // 8,188 bytes and the character: 8,191 bytes fit exactly.
  text = std::string(8188, 'a') + "\xE6\x97\xA5";
  CopyTextToSlot(text.data(), text.size(), slot);
  EXPECT_EQ(slot.status, DBSTATUS_S_OK);
  EXPECT_EQ(slot.length, 8191u);

  // Here 8,192 bytes are one too many, but the cut falls right behind the three-byte character, so
  // the full 8,191 bytes are kept.
  text = std::string(8188, 'a') + "\xE6\x97\xA5" + "b";
  CopyTextToSlot(text.data(), text.size(), slot);
  EXPECT_EQ(slot.status, DBSTATUS_S_TRUNCATED);
  EXPECT_EQ(slot.length, 8191u);
}

// Looks at the end of the bytes alone: "ab\xC3" loses its lone lead byte and gives 2, whereas
// "\x80\x80" has no lead byte to complete and keeps its length of 2.
TEST(TextSlotTest, CompletePrefixDropsOnlyAnIncompleteLastCharacter) {
  struct Case {
    std::string bytes;
    size_t expected;
  };
  const Case cases[] = {
      {"abc", 3}, {"ab\xC3", 2},   {"ab\xC3\xA9", 4}, {"a\xE6\x97", 1}, {"a\xF0\x9F\x98", 1}, {"a\xF0\x9F\x98\x80", 5},
      {"", 0},    {"\x80\x80", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8CompletePrefix(c.bytes.data(), c.bytes.size()), c.expected) << c.bytes.size();
  // A limit of 3 would split the two-byte character at offset 2, so the cut moves back to 2; with
  // plain ASCII the limit itself is the answer.
  EXPECT_EQ(Utf8CutLength("ab\xC3\xA9", 4, 3), 2u);
  EXPECT_EQ(Utf8CutLength("abcd", 4, 3), 3u);
}

// The text is compared byte for byte, including the spelling "discription". The formatter puts a
// blank after the context, so a context that already ends in one gives two.
TEST(ErrorTextTest, FormatsWithTheContextCodeAndDescription) {
  EXPECT_EQ(OleDbErrorText(DB_E_NOTABLE, "Open tables Error: "),
            "Open tables Error:  \r\n failed with error code:[0x80040e37] \r\n discription:Table does not exist.");
  // A code the table does not know: an empty description.
  EXPECT_EQ(OleDbErrorText(MakeHResult(0x80041234), "Drop Database"),
            "Drop Database \r\n failed with error code:[0x80041234] \r\n discription:");
  EXPECT_EQ(
      SystemErrorText("No Connection!", ENOENT),
      std::string("No Connection! \r\n failed with error code:[0x00000002] \r\n discription:") + std::strerror(ENOENT));
  // Without a code argument the function takes the current errno, so nothing may run between this
  // assignment and the call. EACCES is 13 on Linux, hence 0x0000000d.
  errno = EACCES;
  EXPECT_THAT(SystemErrorText("ctx"), HasSubstr("[0x0000000d]"));
}

// The mask is five asterisks whatever the length of the value. In a braced value "}}" stands for
// one brace and does not end it, so "{se;c}}ret}" is replaced as a whole, semicolon included. A
// keyword must match entirely: MYPWD is left alone.
TEST(ErrorTextTest, PasswordsAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"DSN=a;UID=u;PWD=secret;", "DSN=a;UID=u;PWD=*****;"},
      {"DRIVER={SQL Server};SERVER=s;pwd=secret", "DRIVER={SQL Server};SERVER=s;pwd=*****"},
      {"Password={se;c}}ret};UID=u", "Password=*****;UID=u"},
      {"UID=u; PWD = x", "UID=u; PWD =*****"},
      {"no password here", "no password here"},
      {"MYPWD=keep", "MYPWD=keep"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPasswords(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace transita
