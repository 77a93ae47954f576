// Pivot tables and the data sources they read. Their records are carried whole where they were
// read (RecordTable.cpp: the views in their sheets, the caches' definitions in the globals, the
// caches' own records in the _SX_DB_CUR storage of the compound file); this codec reads only
// what ties them to the rest of the workbook: the sheet a source range lies on or the defined
// name it reads (DCONREF, DCONNAME, also those of data consolidation), and which cache a view
// (SXVIEW) shows. Sheets are named there by their names, never by their index, so moving or
// inserting sheets leaves them right; a renamed sheet is followed (RenamedSource).
// Not responsible for the views' layout or the caches' contents, which are never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xls/CarriedRecord.h"
#include "xls/RecordIds.h"

namespace xls::records {

// A data source in this workbook: a range on the sheet `sheet` (name empty), or the defined
// name `name`, local to the sheet `sheet` or (sheet empty) of the workbook.
struct DataSource {
  std::string sheet;
  std::string name;
};

// The source a DCONREF or DCONNAME record names; nullopt for other records, a source in
// another workbook, and a record too short for its fields.
std::optional<DataSource> SourceOf(RecordId id, std::span<const uint8_t> data);

// The data of a DCONREF or DCONNAME record whose sheet (compared without case) is `from`, with
// the sheet named `to` instead; nullopt when the record names no such sheet.
std::optional<std::vector<uint8_t>> RenamedSource(RecordId id, std::span<const uint8_t> data, std::string_view from,
                                                  std::string_view to);

// What an SXVIEW record says of its pivot table: its name and the cache it shows, by the
// cache's position among the globals' SXSTREAMID records. nullopt when the record is too short.
struct PivotView {
  std::string name;
  uint16_t cache = 0;
};
std::optional<PivotView> ViewOf(std::span<const uint8_t> sxview);

// The sources of each pivot cache the globals define, in their order: the DCONREF and
// DCONNAME records of its definition (one range or name; several for consolidation ranges;
// none for a query or a source in another workbook).
std::vector<std::vector<DataSource>> CacheSources(std::span<const GlobalsRecord> globals);

}  // namespace xls::records
