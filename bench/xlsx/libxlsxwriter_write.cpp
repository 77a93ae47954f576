// The peer: libxlsxwriter_write ROWS PATH writes the cells xlsx_bench writes, through
// libxlsxwriter's C API in its constant-memory mode, and prints the seconds it took.
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// libxlsxwriter_write ROWS PATH migration writes instead the cells of the migration benchmark
// (bench/xlsx/run_xlsx.sh): a header row c0..c9 formatted as the migration formats it (bold,
// centred, thin borders, a fill, frozen), then ROWS - 1 rows of ten texts "R00001C00 distinct
// text".
int WriteMigrationCells(long rows, const char* path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path, &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Wide");
  lxw_format* head = workbook_add_format(book);
  format_set_bold(head);
  format_set_align(head, LXW_ALIGN_CENTER);
  format_set_border(head, LXW_BORDER_THIN);
  format_set_bg_color(head, 0x00FFFF);
  char text[64];
  for (int c = 0; c < 10; ++c) {
    snprintf(text, sizeof text, "c%d", c);
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), text, head);
  }
  worksheet_freeze_panes(sheet, 1, 0);
  for (long r = 1; r < rows; ++r)
    for (int c = 0; c < 10; ++c) {
      snprintf(text, sizeof text, "R%05ldC0%d distinct text", r, c);
      worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), text, nullptr);
    }
  return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4) {
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    if (WriteMigrationCells(strtol(argv[1], nullptr, 10), argv[2]) != 0) return 1;
    clock_gettime(CLOCK_MONOTONIC, &b);
    printf("%.3f\n", static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9);
    return 0;
  }
  if (argc != 3) return 64;
  long rows = strtol(argv[1], nullptr, 10);
  timespec a{}, b{};
  clock_gettime(CLOCK_MONOTONIC, &a);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(argv[2], &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Bench");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  char text[64];
  for (int c = 0; c < 10; ++c) {
    snprintf(text, sizeof text, "Column %d", c + 1);
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), text, bold);
  }
  worksheet_freeze_panes(sheet, 1, 0);
  for (long r = 1; r < rows; ++r) {
    for (int c = 0; c < 5; ++c)
      worksheet_write_number(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                             static_cast<double>(r * 10 + c), nullptr);
    for (int c = 0; c < 5; ++c) {
      snprintf(text, sizeof text, "text %ld/%d", r, c);
      worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(5 + c), text, nullptr);
    }
  }
  if (workbook_close(book) != LXW_NO_ERROR) return 1;
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.3f\n", static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9);
  return 0;
}
