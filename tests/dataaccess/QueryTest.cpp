// Statements and rows on the test server: ExecuteSql, ShowQueryResult, QueryFirstValue, values
// read as text (nulls, CJK text, the 10,000-character value cut to 8,191 bytes and terminator).
#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "dataaccess/QueryReport.h"
#include "support/TestController.h"
#include "support/TestDbSession.h"

namespace transita::test {
namespace {

using ::testing::HasSubstr;

// Opens one session per test on the test server. The tests rely on the exact contents of its
// sample databases, such as 4,500 orders with numbers from 10001, so a change to that data changes
// the expected values here.
class QueryTest : public TestDbTest {
 protected:
  void SetUp() override {
    TestDbTest::SetUp();
    // A fatal assertion in the base class returns from that function alone, so its failure has to
    // be checked before the session is opened.
    if (HasFatalFailure()) return;
    m_session = OpenDsnSession();
    ASSERT_TRUE(m_session);
  }

  // The first row of a statement, read through the layer.
  struct FirstRow {
    // The four lists run in parallel: the same index is the same column in each. A null shows in
    // the status, since its text is empty.
    std::vector<ColumnInfo> columns;
    std::vector<std::string> values;
    std::vector<uint32_t> status;
    std::vector<uint32_t> lengths;
  };
  // Runs the layer's whole read path: create, execute, describe, bind, fetch, close. The checks
  // are EXPECT because the fatal kind cannot be used in a function that returns a value.
  FirstRow ReadFirstRow(const std::string& sql) {
    FirstRow out;
    std::unique_ptr<Command> command;
    std::unique_ptr<Rowset> rowset;
    PropertySet properties = CommandRowsetProperties();
    EXPECT_EQ(CreateCommand(*m_session, sql, command), S_OK);
    EXPECT_EQ(ExecuteCommand(*command, properties, rowset), S_OK)
        << ProviderErrorText(command.get(), InterfaceId::ICommandPrepare);
    // No rowset means a failed statement or one without a result; the empty answer makes the
    // caller's size check fail.
    if (!rowset) return out;
    EXPECT_EQ(GetColumnInfo(*rowset, out.columns), S_OK);
    TextRow row;
    EXPECT_EQ(BindAsText(*rowset, out.columns.size(), row), S_OK);
    EXPECT_TRUE(FetchNext(*rowset, row));
    for (size_t i = 0; i < row.ColumnCount(); ++i) {
      // The slot is copied now because the fetches below reuse the same row.
      out.values.emplace_back(row[i].value);
      out.status.push_back(row[i].status);
      out.lengths.push_back(row[i].length);
    }
    // Reads on to the end to show that the rows stop with DB_S_ENDOFROWSET. FetchNext returns
    // false for an error as well, so the code is needed to tell the two apart.
    HResult end = S_OK;
    while (FetchNext(*rowset, row, &end)) {
    }
    EXPECT_EQ(end, DB_S_ENDOFROWSET);
    CloseRowset(rowset, command);
    return out;
  }

  std::shared_ptr<Session> m_session;
  TestController m_controller;
};

TEST_F(QueryTest, ExecuteSqlOfAStatementWithRowsReturnsTrueAndLogsNothing) {
  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "select * from Customers", Report::Outcome));
  EXPECT_TRUE(m_controller.Messages().empty());
}

// The same failing statement runs under both report modes: the result is false each time, but the
// server's text is logged under Report::Outcome alone.
TEST_F(QueryTest, ExecuteSqlReportsSuccessAndFailure) {
  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "use \"sales\";", Report::Outcome));
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"RESULT: The operation completed SUCCESSFULLY"});
  m_controller.ClearLog();
  EXPECT_FALSE(ExecuteSql(m_controller, m_session, "select * from NoSuchTable", Report::Outcome));
  ASSERT_EQ(m_controller.Messages().size(), 1u);
  EXPECT_THAT(m_controller.Messages()[0], HasSubstr("NoSuchTable"));
  m_controller.ClearLog();
  EXPECT_FALSE(ExecuteSql(m_controller, m_session, "select * from NoSuchTable", Report::Quiet));
  EXPECT_TRUE(m_controller.Messages().empty());
  // A statement that touches no rows still ran.
  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "delete from Employees where EmployeeID = -1", Report::Quiet));
}

TEST_F(QueryTest, ShowQueryResultShowsTheFirstHundredRows) {
  ShowQueryResult(m_controller, m_session,
                  "select OrderID, ShippedDate, CustomerID from Orders order by OrderID limit 250", Report::Outcome);
  const std::vector<std::string> lines = m_controller.Messages();
  // Each value is a line of its own, so 100 rows of three columns give 300 lines, although the
  // statement returns 250 rows.
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines[0], "10001");
  EXPECT_EQ(lines[297], "10100");
  // Order 10050 (n = 50) has no shipping date.
  EXPECT_EQ(lines[49 * 3 + 1], "(NULL)");
  // The order before it, 10049, has a date, which shows that the null above belongs to its row and
  // is not the rule for the column.
  EXPECT_NE(lines[48 * 3 + 1], "(NULL)");
}

// Three calls leave two lines: the missing session and the first "use". The second "use" runs
// quietly and adds nothing.
TEST_F(QueryTest, ShowQueryResultTexts) {
  ShowQueryResult(m_controller, nullptr, "select 1", Report::Outcome);
  ShowQueryResult(m_controller, m_session, "use \"sales\";", Report::Outcome);
  ShowQueryResult(m_controller, m_session, "use \"sales\";", Report::Quiet);
  EXPECT_EQ(m_controller.Messages(),
            (std::vector<std::string>{"No Connection!", "RESULT: The operation completed SUCCESSFULLY"}));
  m_controller.ClearLog();
  ShowQueryResult(m_controller, m_session, "select * from NoSuchTable", Report::Outcome);
  ASSERT_EQ(m_controller.Messages().size(), 1u);
  EXPECT_THAT(m_controller.Messages()[0], HasSubstr("NoSuchTable"));
}

TEST_F(QueryTest, QueryFirstValueCases) {
  EXPECT_EQ(QueryFirstValue(m_controller, m_session, "select count(*) from Orders", Report::Quiet), "4500");
  EXPECT_TRUE(m_controller.Messages().empty());
  // The value is returned and, under Report::Outcome, the completion text is logged besides it.
  EXPECT_EQ(QueryFirstValue(m_controller, m_session, "select count(*) from \"Order Details\"", Report::Outcome),
            "9000");
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"RESULT: The operation completed SUCCESSFULLY"});
  m_controller.ClearLog();

  // With no value to give, the completion text itself is returned, both for a statement without a
  // result and for a result without rows. A caller that expects a number must be ready for this
  // text.
  EXPECT_EQ(QueryFirstValue(m_controller, m_session, "use \"sales\";", Report::Quiet),
            "RESULT: The operation completed SUCCESSFULLY");
  EXPECT_EQ(QueryFirstValue(m_controller, m_session, "select 1 from Orders where 1 = 0", Report::Quiet),
            "RESULT: The operation completed SUCCESSFULLY");
  EXPECT_TRUE(m_controller.Messages().empty());

  // Without a session the result is empty and the reason goes to the log.
  EXPECT_EQ(QueryFirstValue(m_controller, nullptr, "select count(*) from Orders", Report::Outcome), "");
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"No Connection!"});
  m_controller.ClearLog();

  // A null first, a negative value passed over.
  EXPECT_EQ(QueryFirstValue(m_controller, m_session, "select NULL, -3, 17", Report::Quiet), "17");
  EXPECT_EQ(m_controller.Messages(), std::vector<std::string>{"(NULL)"});
  m_controller.ClearLog();

  // The error text comes back as the return value and is not logged, even under Report::Outcome;
  // ExecuteSql does the reverse and logs it.
  const std::string error =
      QueryFirstValue(m_controller, m_session, "select count(*) from NoSuchTable", Report::Outcome);
  EXPECT_THAT(error, HasSubstr("NoSuchTable"));
  EXPECT_TRUE(m_controller.Messages().empty());
}

TEST_F(QueryTest, TheLongValueArrivesAsItsFirst8192Bytes) {
  FirstRow row = ReadFirstRow("select Notes, CHAR_LENGTH(Notes) from Customers where CustomerID = 12");
  ASSERT_EQ(row.values.size(), 2u);
  EXPECT_EQ(row.values[1], "10000");
  EXPECT_EQ(row.status[0], DBSTATUS_S_TRUNCATED);
  EXPECT_EQ(row.lengths[0], 8191u);
  ASSERT_EQ(row.values[0].size(), 8191u);  // and the terminator: 8,192 bytes of the slot
  // The prefix has 11 bytes and the pattern 10, so 818 repeats give 11 + 8,180 = 8,191 bytes
  // exactly.
  std::string expected = "Long note: ";
  while (expected.size() < 8191) expected += "abcdefghij";
  expected.resize(8191);
  EXPECT_EQ(row.values[0], expected);
}

TEST_F(QueryTest, ACutNeverSplitsACharacter) {
  // 8,190 ASCII bytes and then three-byte characters: the first of them does not fit.
  FirstRow row = ReadFirstRow("select CONCAT(REPEAT('a', 8190), '日本語')");
  ASSERT_EQ(row.values.size(), 1u);
  EXPECT_EQ(row.status[0], DBSTATUS_S_TRUNCATED);
  // The slot could take one byte more, but that byte would be the first of a three-byte character.
  EXPECT_EQ(row.values[0], std::string(8190, 'a'));
}

TEST_F(QueryTest, NullsTextsAndColumnInformation) {
  FirstRow row = ReadFirstRow(
      "select CustomerID, CompanyName, ContactName, CreditLimit, CustomerSince from Customers where CustomerID = 16");
  ASSERT_EQ(row.values.size(), 5u);
  EXPECT_EQ(row.values[0], "16");
  EXPECT_EQ(row.status[2], DBSTATUS_S_ISNULL);
  // A null leaves an empty text in the slot, so the status has to be read to tell it from an empty
  // value.
  EXPECT_EQ(row.values[2], "");
  EXPECT_EQ(row.status[3], DBSTATUS_S_ISNULL);
  EXPECT_EQ(row.columns[0].name, "CustomerID");
  EXPECT_EQ(row.columns[0].ordinal, 1u);
  EXPECT_EQ(row.columns[0].type, DBTYPE_I4);
  EXPECT_EQ(row.columns[3].type, DBTYPE_NUMERIC);
  EXPECT_EQ(row.columns[4].type, DBTYPE_DBDATE);
  // The flag is a bit among others, so it is tested with a mask. The key column, which cannot be
  // null, shows the opposite case.
  EXPECT_TRUE(row.columns[2].flags & DBCOLUMNFLAGS_ISNULLABLE);
  EXPECT_FALSE(row.columns[0].flags & DBCOLUMNFLAGS_ISNULLABLE);

  row = ReadFirstRow("select CompanyName, ContactName, CreditLimit, CustomerSince from Customers where CustomerID = 6");
  // The Chinese texts arrive as UTF-8, the amount keeps its two decimals and the date reads year
  // first.
  EXPECT_EQ(row.values, (std::vector<std::string>{"北京贸易有限公司", "王伟", "50000.00", "2019-09-09"}));
}

TEST_F(QueryTest, TwoThreadsShareOneSession) {
  // The window and the task runner use a side's session at the same time.
  std::atomic<int> wrong{0};
  // Each thread has its own controller, so the line count below belongs to one thread. Mixing a
  // rowset read with a single-value query in every round gives the threads many chances to
  // interleave on the shared session.
  auto work = [&](const char* sql, const char* expected) {
    TestController controller;
    for (int i = 0; i < 25; ++i) {
      ShowQueryResult(controller, m_session, "select OrderID from Orders where OrderID <= 10003", Report::Quiet);
      if (QueryFirstValue(controller, m_session, sql, Report::Quiet) != expected) ++wrong;
    }
    // 25 rounds of three orders (10001 to 10003) in one column make 75 lines. An additional line
    // would be an error message, and a missing one a lost row.
    if (controller.Messages().size() != 75u) ++wrong;
  };
  std::thread other(work, "select count(*) from Orders", "4500");
  // The same work runs on this thread meanwhile, with another table, so an answer that reaches the
  // wrong thread shows as 25 in place of 4500 or the reverse.
  work("select count(*) from Customers", "25");
  other.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The values of one row as the row copy takes them: the slot's text, or the whole value the
// provider read in pieces when the slot holds only its first part.
struct WholeValue {
  std::string text;
  uint32_t status = 0;
  // Set when even the value read in pieces stopped at the limit. It differs from a truncated
  // status, which says that the slot was too small.
  bool cut = false;
};

// `bound`: through FetchNext, which lets the provider bind the slots; otherwise NextRow and
// GetDataAsText, one value at a time.
std::vector<WholeValue> ReadWhole(Session& session, const std::string& sql, bool bound = true) {
  // The values come out as one flat list, row after row: with n columns, column c of row r is at r
  // * n + c.
  std::vector<WholeValue> out;
  std::unique_ptr<Command> command;
  std::unique_ptr<Rowset> rowset;
  PropertySet properties = CommandRowsetProperties();
  EXPECT_EQ(CreateCommand(session, sql, command), S_OK);
  EXPECT_EQ(ExecuteCommand(*command, properties, rowset), S_OK)
      << ProviderErrorText(command.get(), InterfaceId::ICommandPrepare);
  if (!rowset) return out;
  std::vector<ColumnInfo> columns;
  EXPECT_EQ(GetColumnInfo(*rowset, columns), S_OK);
  TextRow row;
  EXPECT_EQ(BindAsText(*rowset, columns.size(), row), S_OK);
  // The two ways of advancing share the reading code below, so any difference in the results comes
  // from how the provider fetched the values.
  auto next = [&] {
    if (bound) return FetchNext(*rowset, row);
    return rowset->NextRow() == S_OK && Succeeded(rowset->GetDataAsText(row.Slots()));
  };
  while (next()) {
    for (size_t i = 0; i < row.ColumnCount(); ++i) {
      WholeValue v{std::string(row.Text(i)), row[i].status, false};
      // A truncated slot must have a whole value behind it, and a slot that is not truncated must
      // have none. The status stays that of the slot, so callers can see which way a value came.
      if (row.IsTruncated(i)) {
        const std::optional<LongValue> whole = rowset->GetLongValue(i);
        EXPECT_TRUE(whole.has_value()) << "column " << i;
        // The text is copied into a string here, before the next row is fetched.
        if (whole) v = {std::string(whole->text), row[i].status, whole->cut};
      } else {
        EXPECT_FALSE(rowset->GetLongValue(i).has_value()) << "column " << i;
      }
      out.push_back(std::move(v));
    }
  }
  CloseRowset(rowset, command);
  return out;
}

TEST_F(QueryTest, BinaryValuesArriveAsUpperCaseHexadecimalText) {
  const std::vector<WholeValue> values =
      ReadWhole(*m_session, "select Bin, Pic from oddities.Blobs where Id in (1, 2, 3) order by Id");
  // Three rows of two columns: indexes 0 and 1 belong to Id 1, 2 and 3 to Id 2, and 4 and 5 to Id
  // 3.
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[0].text, "00FF10AB");
  EXPECT_EQ(values[1].text, "89504E47");
  EXPECT_EQ(values[2].text, "");  // an empty value
  EXPECT_EQ(values[2].status, DBSTATUS_S_OK);
  EXPECT_EQ(values[3].status, DBSTATUS_S_ISNULL);
  EXPECT_EQ(values[4].status, DBSTATUS_S_ISNULL);
  // A value of two bytes in a SQL text: the conversion is the provider's, not the server's.
  EXPECT_EQ(ReadWhole(*m_session, "select cast(x'0a1B' as binary(2))").at(0).text, "0A1B");
}

TEST_F(QueryTest, LongValuesAreReadInPiecesUpToTheLimitAndNotCutInsideACharacter) {
  // 20,000 repeats of two hexadecimal digits stand for a binary value of 20,000 bytes, which takes
  // 40,000 bytes as text.
  std::string pic;
  for (int i = 0; i < 20000; ++i) pic += "AB";
  std::string euro;
  // The sign takes three bytes, so this is 36,000 bytes. Pieces that broke a character and were
  // joined wrongly would show up in the comparison.
  for (int i = 0; i < 12000; ++i) euro += "€";
  std::string digits;
  for (int i = 0; i < 4000; ++i) digits += "0123456789";
  const std::vector<WholeValue> values = ReadWhole(
      *m_session,
      "select (select Pic from oddities.Blobs where Id = 4), (select Body from oddities.LongTexts where Id = 3), "
      "(select Body from oddities.LongTexts where Id = 1), repeat('x', 200000), 'short'");
  ASSERT_EQ(values.size(), 5u);
  // The first four values outgrow the slot's 8,191 bytes; 'short' does not and arrives through the
  // slot.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(values[i].status, DBSTATUS_S_TRUNCATED) << i;
  // Compared inside EXPECT_TRUE so that a failure prints the length and not two texts of 40,000
  // bytes.
  EXPECT_TRUE(values[0].text == pic) << values[0].text.size();
  EXPECT_FALSE(values[0].cut);
  EXPECT_TRUE(values[1].text == euro) << values[1].text.size();
  EXPECT_TRUE(values[2].text == digits) << values[2].text.size();
  // Past kLongValueBytes the value is cut and says so.
  EXPECT_EQ(values[3].text.size(), kLongValueBytes);
  // The 200,000 characters asked for exceed the limit, so the flag must be set; the three values
  // before it were read to their end.
  EXPECT_TRUE(values[3].cut);
  EXPECT_EQ(values[4].text, "short");
}

TEST_F(QueryTest, BoundAndUnboundColumnsGiveTheSameValues) {
  // Short texts, numbers and dates are bound; long texts, binary values and texts that may
  // outgrow a slot (VARCHAR(3000): up to 12,000 bytes) are read in pieces between them.
  const char* setup[] = {
      "drop database if exists boundfetch",
      "create database boundfetch character set utf8mb4",
      "create table boundfetch.Mixed (Id int not null primary key, Full4 varchar(2047), Body text,"
      " Short varchar(10), Bin varbinary(16), Amount decimal(12,2), Stamp datetime, Wide varchar(3000),"
      " Fixed char(5))",
      // Every column at its size: 2,047 four-byte characters, a body of exactly a slot's
      // 8,191 bytes, ten characters in ten, sixteen bytes in sixteen.
      "insert into boundfetch.Mixed values (1, repeat('\xF0\x9F\x98\x80', 2047), repeat('x', 8191), 'abcdefghij',"
      " x'00112233445566778899AABBCCDDEEFF', 9999999999.99, '2024-02-29 23:59:59', repeat('\xC3\xA9', 3000), 'abcde')",
      "insert into boundfetch.Mixed values (2, null, null, null, null, null, null, null, null)",
      // One byte past the slot, empty values, and a long value whose slot part ends before a
      // two-byte character.
      "insert into boundfetch.Mixed values (3, repeat('a', 2047), repeat('y', 8192), '', x'', -0.01,"
      " '1900-01-01 00:00:00', repeat('\xE2\x82\xAC', 3000), 'ab')",
      "insert into boundfetch.Mixed values (4, 'k', concat(repeat('a', 8190), '\xC3\xA9'), 's', x'0A', 0,"
      " '2000-01-01 12:00:00', concat(repeat('\xE2\x82\xAC', 2730), '\xC3\xA9'), '')",
  };
  // Stops at the first failure, since the later statements need the database and table. Dropping
  // the database first clears what an interrupted run left behind.
  for (const char* sql : setup) ASSERT_TRUE(ExecuteSql(m_controller, m_session, sql, Report::Outcome)) << sql;

  // Does what the server's repeat() does, so the expected values can be written like the insert
  // statements.
  auto repeat = [](const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  constexpr uint32_t kOk = DBSTATUS_S_OK, kNull = DBSTATUS_S_ISNULL, kLong = DBSTATUS_S_TRUNCATED;
  struct Expected {
    std::string text;  // the whole value
    uint32_t status;
  };
  // The sizes sit around the slot's 8,191 bytes. 2,047 four-byte characters take 8,188 and fit;
  // 3,000 two-byte ones take 6,000 and fit; 3,000 three-byte ones take 9,000 and do not. In row 4,
  // 2,730 * 3 + 2 = 8,192 is over by one, so the slot's part has to end at 8,190, before the last
  // character.
  const std::vector<std::vector<Expected>> rows = {
      {{"1", kOk},
       {repeat("\xF0\x9F\x98\x80", 2047), kOk},
       {repeat("x", 8191), kOk},
       {"abcdefghij", kOk},
       {"00112233445566778899AABBCCDDEEFF", kOk},
       {"9999999999.99", kOk},
       {"2024-02-29 23:59:59", kOk},
       {repeat("\xC3\xA9", 3000), kOk},
       {"abcde", kOk}},
      {{"2", kOk},
       {"", kNull},
       {"", kNull},
       {"", kNull},
       {"", kNull},
       {"", kNull},
       {"", kNull},
       {"", kNull},
       {"", kNull}},
      {{"3", kOk},
       {repeat("a", 2047), kOk},
       {repeat("y", 8192), kLong},
       {"", kOk},
       {"", kOk},
       {"-0.01", kOk},
       {"1900-01-01 00:00:00", kOk},
       {repeat("\xE2\x82\xAC", 3000), kLong},
       {"ab", kOk}},
      {{"4", kOk},
       {"k", kOk},
       {repeat("a", 8190) + "\xC3\xA9", kLong},
       {"s", kOk},
       {"0A", kOk},
       {"0.00", kOk},
       {"2000-01-01 12:00:00", kOk},
       {repeat("\xE2\x82\xAC", 2730) + "\xC3\xA9", kLong},
       {"", kOk}},
  };
  // Both ways are held to the same expected rows, statuses included, so binding may speed up a
  // fetch but not alter its result.
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "bound" : "unbound");
    const std::vector<WholeValue> values = ReadWhole(*m_session, "select * from boundfetch.Mixed order by Id", bound);
    // Four rows of nine columns give 36 values. The check is fatal because the loops below index
    // the list without looking at its size.
    ASSERT_EQ(values.size(), rows.size() * rows[0].size());
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const WholeValue& got = values[r * rows[r].size() + c];
        EXPECT_EQ(got.status, rows[r][c].status) << "row " << r + 1 << " column " << c;
        EXPECT_TRUE(got.text == rows[r][c].text) << "row " << r + 1 << " column " << c << ": " << got.text.size()
                                                 << " bytes, not " << rows[r][c].text.size();
        // The largest value here has 9,000 bytes and is read whole, so none may be marked as cut.
        EXPECT_FALSE(got.cut);
      }
    }
  }
  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "drop database boundfetch", Report::Quiet));
}

// Approximate numbers arrive whole, read as doubles: not the server's text of them (MariaDB
// gives a FLOAT's 6 digits, 123456.789 as "123457"), but the shortest text that reads back as
// the column's value (a FLOAT's as a float), bound or read one value at a time.
TEST_F(QueryTest, ApproximateNumbersArriveWhole) {
  const char* setup[] = {
      "drop database if exists approx",
      "create database approx",
      "create table approx.Numbers (Id int, F float, D double)",
      "insert into approx.Numbers values (1, 123456.789, 123456.789), (2, 0.1, 0.1),"
      " (3, 16777217, 3.141592653589793), (4, -2.5e-30, 1e300), (5, 100000, -2.5e-300), (6, 1e-7, 0.000001),"
      " (7, null, null), (8, 0, 12345678901234567890)",
  };
  for (const char* sql : setup) ASSERT_TRUE(ExecuteSql(m_controller, m_session, sql, Report::Outcome)) << sql;
  // FLOAT and DOUBLE get the same number but differ in precision: 123456.789 reads back from a
  // float as 123456.79, and 16777217 is 2^24 + 1, which a float cannot hold, so it becomes
  // 16777216. Some values are written out in digits, as 0.0000001, others with an exponent, as
  // 1e+300. The last double keeps 17 digits and fills up with zeros.
  const std::vector<std::vector<const char*>> rows = {
      {"1", "123456.79", "123456.789"},
      {"2", "0.1", "0.1"},
      {"3", "16777216", "3.141592653589793"},
      {"4", "-2.5e-30", "1e+300"},
      {"5", "100000", "-2.5e-300"},
      {"6", "0.0000001", "0.000001"},
      {"7", nullptr, nullptr},
      {"8", "0", "12345678901234567000"},
  };
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "bound" : "unbound");
    const std::vector<WholeValue> values = ReadWhole(*m_session, "select * from approx.Numbers order by Id", bound);
    ASSERT_EQ(values.size(), rows.size() * 3);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < 3; ++c) {
        const WholeValue& got = values[r * 3 + c];
        // A null pointer in the table stands for NULL, where the status alone is compared.
        if (!rows[r][c]) {
          EXPECT_EQ(got.status, DBSTATUS_S_ISNULL) << "row " << r + 1 << " column " << c;
        } else {
          EXPECT_EQ(got.status, DBSTATUS_S_OK) << "row " << r + 1 << " column " << c;
          EXPECT_EQ(got.text, rows[r][c]) << "row " << r + 1 << " column " << c;
        }
      }
    }
  }
  EXPECT_TRUE(ExecuteSql(m_controller, m_session, "drop database approx", Report::Quiet));
}

}  // namespace
}  // namespace transita::test
