// Broken and refused packages: a valid small package built part by part, broken one way per
// row, each answered with its error code and a message naming the part; never a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "support/TempDir.h"
#include "xlsx/Error.h"
#include "xlsx/Reader.h"
#include "xlsx/Writer.h"
#include "xlsx/Zip.h"

namespace {

using ::testing::HasSubstr;
using xlsx::ErrorCode;
using Parts = std::vector<std::pair<std::string, std::string>>;

// Builds a minimal workbook package in memory from XML constants, damages one thing at a time and
// checks how the reader answers. Valid supplies the parts, With, Without and Replace alter a copy
// of them, Zip packs the result and Open hands the bytes to the reader. Some damage is reported by
// Open, other damage only when the rows of a sheet are loaded, so the table marks the cases that
// may get past opening. The last two tests use the same package to check that a signed file stays
// untouched on disk and that a sheet can be added under an unusual namespace prefix.
const char* kTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
// The reader's way in: the relationship's type, not the part's file name, marks the main part. The
// Strict Open XML case swaps just this type.
const char* kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The prefixes "x" and "rel" are not the customary ones, so a reader that matched prefixes instead
// of namespace URIs would find no sheets here. The rel:id must equal an Id in kWorkbookRels.
const char* kWorkbook =
    "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><x:sheets>"
    "<x:sheet name=\"S\" sheetId=\"1\" rel:id=\"rId1\"/></x:sheets></x:workbook>";
// The target is relative to the folder of the workbook part, so it means xl/worksheets/sheet1.xml.
const char* kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";
// One cell each of a number, a formula with a text result, and an error. Several cases search this
// text for exact pieces such as r="1" or 1.5, so a change here must keep those pieces, and keep
// the intended one first.
const char* kSheet =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\"><v>1.5</v></c><c r=\"B1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
    "<c r=\"C1\" t=\"e\"><v>#N/A</v></c></row></sheetData></worksheet>";

Parts Valid() {
  return {{"[Content_Types].xml", kTypes},
          {"_rels/.rels", kRootRels},
          {"xl/workbook.xml", kWorkbook},
          {"xl/_rels/workbook.xml.rels", kWorkbookRels},
          {"xl/worksheets/sheet1.xml", kSheet}};
}

// The writer passes its bytes to the lambda piece by piece. Finish has to come last, since a zip
// ends with its central directory, and a reader starts from there.
std::vector<uint8_t> Zip(const Parts& parts) {
  std::vector<uint8_t> out;
  xlsx::ZipWriter zip([&](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
  for (const auto& [name, text] : parts) zip.Add(name, text);
  zip.Finish();
  return out;
}

// Takes the parts by value, so the caller's list stays as it was. A part already present keeps its
// place and gets the new text; an unknown name is added at the end, which is how the signature
// part comes in.
Parts With(Parts parts, const std::string& name, const std::string& text) {
  for (auto& p : parts)
    if (p.first == name) {
      p.second = text;
      return parts;
    }
  parts.emplace_back(name, text);
  return parts;
}

// A name that is not there changes nothing, so a misspelt one would leave the package valid and
// the case would fail as "opened".
Parts Without(Parts parts, const std::string& name) {
  std::erase_if(parts, [&](const auto& p) { return p.first == name; });
  return parts;
}

// Changes the first match only. If the piece is not found, find gives npos and
// std::string::replace throws std::out_of_range, so a case that no longer fits its template fails
// loudly instead of testing an unbroken package.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

xlsx::Workbook Open(std::vector<uint8_t> bytes) {
  return xlsx::ReadWorkbook(xlsx::FileBytes::Hold(std::move(bytes)), "t.xlsx");
}

// The baseline for the table below: since the undamaged package reads in full, an error there
// comes from the damage. It also shows "&amp;" in the formula decoded to a plain "&".
TEST(XlsxMalformed, ValidPackageReads) {
  xlsx::Workbook book = Open(Zip(Valid()));
  ASSERT_EQ(book.Sheets().size(), 1u);
  const std::vector<xlsx::RowValues> rows = xlsx::LoadSheetRows(book, 0);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].cells.size(), 3u);
  EXPECT_EQ(rows[0].cells[0].number, 1.5);
  EXPECT_EQ(rows[0].cells[1].text, "ab");
  EXPECT_EQ(rows[0].cells[1].formula, "\"a\"&\"b\"");
  EXPECT_EQ(rows[0].cells[2].type, xlsx::CellType::Error);
  EXPECT_EQ(rows[0].cells[2].text, "#N/A");
}

TEST(XlsxMalformed, EachBreakHasItsError) {
  std::vector<uint8_t> valid = Zip(Valid());
  // The closing record of a zip takes at least 22 bytes, so ten bytes less leave it incomplete.
  std::vector<uint8_t> truncated(valid.begin(), valid.end() - 10);
  std::vector<uint8_t> badCrc;
  {
    xlsx::ZipWriter zip([&](std::span<const uint8_t> b) { badCrc.insert(badCrc.end(), b.begin(), b.end()); });
    // The workbook part is left out here and added below by hand, so that it is in the package
    // once, with the wrong checksum.
    for (const auto& [name, text] : Without(Valid(), "xl/workbook.xml")) zip.Add(name, text);
    const xlsx::Compressed c = xlsx::DeflateBytes({reinterpret_cast<const uint8_t*>(kWorkbook), strlen(kWorkbook)}, 6);
    // Flipping one bit of the CRC while the sizes and the data stay right leaves the checksum as
    // the only thing to object to.
    zip.AddDeflated("xl/workbook.xml", c.crc ^ 1, c.size, c.bytes.size(), [&](const auto& out) { out(c.bytes); });
    zip.Finish();
  }
  std::vector<uint8_t> cfb = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Pads the eight signature bytes with zeros. Office keeps password-protected workbooks in such a
  // compound file instead of a zip, hence the Encrypted code.
  cfb.resize(4096);
  const std::string sheetWith = std::string(kSheet);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ErrorCode code;
    const char* message;
    // Set for damage inside the sheet part, where Open may succeed and LoadSheetRows has to throw;
    // otherwise getting through Open is already a failure.
    bool whenReadingSheet = false;
  };
  // The package has no shared string part, so index 5 lies past an empty table. In the last case
  // the added row repeats number 1, which shows that equal row numbers are refused as well as
  // falling ones. The document type can be put straight before kWorkbook because that text has no
  // XML declaration, which would have to come first.
  const Case cases[] = {
      {"text, no zip", {'h', 'e', 'l', 'l', 'o'}, ErrorCode::NotZip, "not a zip package"},
      {"a compound file", cfb, ErrorCode::Encrypted, "password-protected"},
      {"cut short", truncated, ErrorCode::NotZip, "no end of central directory"},
      {"CRC of the workbook part", badCrc, ErrorCode::CorruptZip, "CRC of 'xl/workbook.xml'"},
      {"no content types", Zip(Without(Valid(), "[Content_Types].xml")), ErrorCode::MissingPart, "[Content_Types].xml"},
      {"no package relationships", Zip(Without(Valid(), "_rels/.rels")), ErrorCode::MissingPart, "_rels/.rels"},
      {"no workbook part", Zip(Without(Valid(), "xl/workbook.xml")), ErrorCode::MissingPart, "'xl/workbook.xml'"},
      {"malformed workbook XML", Zip(With(Valid(), "xl/workbook.xml", "<x:workbook xmlns:x='a'><x:sheets>")),
       ErrorCode::CorruptPart, "'xl/workbook.xml' is not well-formed XML at line 1"},
      {"a document type",
       Zip(With(Valid(), "xl/workbook.xml", "<!DOCTYPE w [<!ENTITY a 'b'>]>" + std::string(kWorkbook))),
       ErrorCode::CorruptPart, "document type declaration"},
      {"Strict Open XML",
       Zip(With(Valid(), "_rels/.rels",
                Replace(kRootRels, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                        "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"))),
       ErrorCode::Unsupported, "Strict Open XML"},
      {"a binary workbook",
       Zip(With(Valid(), "[Content_Types].xml",
                Replace(kTypes, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                        "application/vnd.ms-excel.sheet.binary.macroEnabled.main"))),
       ErrorCode::Unsupported, ".xlsb"},
      {"a sheet without its relationship",
       Zip(With(Valid(), "xl/_rels/workbook.xml.rels", Replace(kWorkbookRels, "rId1", "rId9"))), ErrorCode::CorruptPart,
       "the sheet \"S\""},
      {"a shared string past the table",
       Zip(With(Valid(), "xl/worksheets/sheet1.xml",
                Replace(sheetWith, "<c r=\"A1\"><v>1.5", "<c r=\"A1\" t=\"s\"><v>5"))),
       ErrorCode::CorruptPart, "shared string 5", true},
      {"a row past the last",
       Zip(With(Valid(), "xl/worksheets/sheet1.xml", Replace(sheetWith, "r=\"1\"", "r=\"1048577\""))),
       ErrorCode::CorruptPart, "row 1048577 is past the last row", true},
      {"a cell past XFD", Zip(With(Valid(), "xl/worksheets/sheet1.xml", Replace(sheetWith, "r=\"A1\"", "r=\"XFE1\""))),
       ErrorCode::CorruptPart, "cell reference 'XFE1'", true},
      {"a number that is none", Zip(With(Valid(), "xl/worksheets/sheet1.xml", Replace(sheetWith, "1.5", "one"))),
       ErrorCode::CorruptPart, "number 'one' in cell A1", true},
      {"rows out of order",
       Zip(With(Valid(), "xl/worksheets/sheet1.xml", Replace(sheetWith, "</sheetData>", "<row r=\"1\"/></sheetData>"))),
       ErrorCode::CorruptPart, "row 1 comes after row 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The bytes are copied, since the case is const and Open takes its argument by value.
      xlsx::Workbook book = Open(c.bytes);
      if (!c.whenReadingSheet) {
        ADD_FAILURE() << "opened";
        continue;
      }
      xlsx::LoadSheetRows(book, 0);
      ADD_FAILURE() << "read";
    } catch (const xlsx::Error& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A workbook whose save could not keep it whole is refused before anything is written.
TEST(XlsxMalformed, SignedWorkbookIsRefusedBeforeAnythingIsWritten) {
  transita::test::TempDir dir("xlsx-signed");
  const std::string signedRels =
      Replace(kRootRels, "</Relationships>",
              "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
              "digital-signature/origin\" Target=\"_xmlsignatures/origin.sigs\"/></Relationships>");
  // The inner With replaces the root relationships, the outer one adds the part that the new
  // relationship points to.
  const std::vector<uint8_t> bytes =
      Zip(With(With(Valid(), "_rels/.rels", signedRels), "_xmlsignatures/origin.sigs", ""));
  const std::string path = dir.Write("signed.xlsx", std::string(bytes.begin(), bytes.end()));
  xlsx::Workbook book = xlsx::LoadWorkbook(path);
  ASSERT_EQ(book.KeepProblems().size(), 1u);
  EXPECT_EQ(xlsx::LoadSheetRows(book, 0).size(), 1u);  // reading is fine
  try {
    book.AddSheet("New");
    FAIL() << "a sheet was added";
  } catch (const xlsx::Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::CannotKeep);
    EXPECT_THAT(e.what(), HasSubstr("digitally signed"));
  }
  // Even with no change taken, saving over the same path is refused; the comparison below shows
  // the file still has its old bytes.
  EXPECT_THROW(xlsx::SaveWorkbook(book, path), xlsx::Error);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, std::string(bytes.begin(), bytes.end()));
}

// A package with its main namespace under a prefix of its own takes a sheet with that prefix.
TEST(XlsxMalformed, PrefixedWorkbookTakesASheet) {
  xlsx::Workbook book = Open(Zip(Valid()));
  xlsx::SheetWriter w = book.AddSheet("Added");
  w.AppendRow(std::vector<xlsx::CellInput>{xlsx::CellInput::Text("x")});
  // Written while the SheetWriter is still open; the appended row must be in the result all the
  // same.
  std::vector<uint8_t> saved = xlsx::WriteWorkbookBytes(book);
  xlsx::Workbook back = Open(saved);
  ASSERT_EQ(back.Sheets().size(), 2u);
  EXPECT_EQ(back.Sheets()[1].name, "Added");
  EXPECT_EQ(xlsx::LoadSheetRows(back, 1).at(0).cells.at(0).text, "x");
  // The sheet that was there before has to survive the rewrite with its values.
  EXPECT_EQ(xlsx::LoadSheetRows(back, 0).at(0).cells.at(0).number, 1.5);
}

}  // namespace
