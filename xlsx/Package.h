// The package's own parts (Open Packaging Conventions): the content types of
// [Content_Types].xml and the relationships of a "_rels/*.rels" part, each kept as its XML
// tree so that whatever the library does not change is written back as it was; and the names
// of parts: a relationship's target resolved against its source, the relationships part of a
// part. Part names here are zip entry names ("xl/workbook.xml", no leading slash).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/Xml.h"

namespace xlsx {

namespace reltype {
inline constexpr std::string_view kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kStrictOfficeDocument =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
inline constexpr std::string_view kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr std::string_view kWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view kChartsheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
inline constexpr std::string_view kDialogsheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet";
inline constexpr std::string_view kMacrosheet = "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet";
inline constexpr std::string_view kIntlMacrosheet =
    "http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet";
inline constexpr std::string_view kSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view kStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kCalcChain =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";
inline constexpr std::string_view kDigitalSignatureOrigin =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin";
}  // namespace reltype

namespace contenttype {
inline constexpr std::string_view kRelationships = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view kXml = "application/xml";
inline constexpr std::string_view kWorkbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr std::string_view kMacroWorkbook = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr std::string_view kTemplateWorkbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
inline constexpr std::string_view kMacroTemplateWorkbook = "application/vnd.ms-excel.template.macroEnabled.main+xml";
inline constexpr std::string_view kBinaryWorkbook = "application/vnd.ms-excel.sheet.binary.macroEnabled.main";
inline constexpr std::string_view kWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view kStyles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view kCoreProperties = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view kExtendedProperties =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view kTheme = "application/vnd.openxmlformats-officedocument.theme+xml";
}  // namespace contenttype

class ContentTypes {
 public:
  ContentTypes();  // the defaults a new package has (rels, xml)
  explicit ContentTypes(XmlDocument doc);

  // The part's content type: its override, else the default of its extension; "" if neither.
  std::string TypeOf(std::string_view part) const;
  void SetOverride(std::string_view part, std::string_view type);
  void RemoveOverride(std::string_view part);
  // Parts that have an override (entry names).
  std::vector<std::string> Overrides() const;
  std::string Write() const { return WriteXml(m_doc); }

 private:
  XmlDocument m_doc;
};

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // as written, relative to the source part's folder (or absolute "/...")
  bool external = false;
};

class Relationships {
 public:
  Relationships();  // an empty relationships part
  explicit Relationships(XmlDocument doc);

  std::vector<Relationship> List() const;
  std::optional<Relationship> ById(std::string_view id) const;
  std::optional<Relationship> FirstOfType(std::string_view type) const;
  // A new relationship with an id not yet used ("rId<n>"); returns the id.
  std::string Add(std::string_view type, std::string_view target);
  void Remove(std::string_view id);
  bool Empty() const;
  std::string Write() const { return WriteXml(m_doc); }

 private:
  XmlDocument m_doc;
};

// The entry a relationship's target names, seen from `sourcePart` ("" for the package's own
// relationships): "xl/workbook.xml" + "worksheets/sheet1.xml" is "xl/worksheets/sheet1.xml",
// "/xl/styles.xml" is "xl/styles.xml", ".." steps up.
std::string ResolveTarget(std::string_view sourcePart, std::string_view target);
// The target to write for `part` seen from `sourcePart` (relative to its folder where it lies
// below it, else absolute).
std::string TargetFrom(std::string_view sourcePart, std::string_view part);
// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
std::string RelationshipsPartOf(std::string_view part);

}  // namespace xlsx
