#!/usr/bin/env bash
# A scripted isql session (isql -b) through the workbook ODBC driver: create a sheet, fill it
# (narrow UTF-8 text included), select it back, and read the workbook with xlrd; then a
# query over an .xlsx python3-openpyxl made.
# Usage: isql_session.sh DRIVER_LIBRARY
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/odbcinst.ini" <<INI
[Microsoft Excel Driver (*.xls)]
Driver = $1
INI
cat >"$work/odbc.ini" <<INI
[Excel Files]
Driver = Microsoft Excel Driver (*.xls)
DBQ = $work/session.xls
[Excel 2007 Files]
Driver = Microsoft Excel Driver (*.xls)
DBQ = $work/made.xlsx
INI
/usr/bin/python3 -c 'import sys, xlwt; b = xlwt.Workbook(); b.add_sheet("Sheet1"); b.save(sys.argv[1])' "$work/session.xls"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini HOME=$work

out=$(isql -b -d'|' "Excel Files" <<'SQL'
CREATE TABLE Fruit (Name VARCHAR(40), Weight DOUBLE, Note MEMO)
INSERT INTO Fruit VALUES ('Äpfel', 1.25, 'grün')
INSERT INTO Fruit (Name, Weight) VALUES ('Kiwi', 0.5)
INSERT INTO `Fruit` VALUES ('it''s', -3, NULL)
SELECT Name, Weight, Note FROM Fruit WHERE Weight < 1
SELECT COUNT(*) FROM [Fruit]
SQL
)
echo "$out"
expected='Kiwi|0.5|
it'"'"'s|-3|
3'
[ "$out" = "$expected" ] || { echo "isql printed something else; expected:"; echo "$expected"; exit 1; }

# An error is reported with its SQLSTATE: isql asks for ODBC 2, so the driver manager shows
# the driver's 42S02 as S0002.
err=$(echo "SELECT * FROM Nowhere" | isql -b -v "Excel Files" 2>&1 || true)
echo "$err" | grep -q 'S0002.*no such table: "Nowhere"' || { echo "no S0002 in: $err"; exit 1; }

/usr/bin/python3 - "$work/session.xls" <<'PY'
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_name("Fruit")
rows = [sh.row_values(r) for r in range(sh.nrows)]
assert rows == [["Name", "Weight", "Note"], ["Äpfel", 1.25, "grün"], ["Kiwi", 0.5, ""], ["it's", -3.0, ""]], rows
print("xlrd reads the sheet isql wrote")
PY

# An .xlsx python3-openpyxl made: read with the engine's SQL, a table created and filled beside
# its sheet (read back by openpyxl), a row for the user's sheet refused.
/usr/bin/python3 - "$work/made.xlsx" <<'PY'
import sys, openpyxl
b = openpyxl.Workbook()
s = b.active
s.title = "Fruit"
for row in (["Name", "Weight"], ["Äpfel", 1.25], ["Kiwi", 0.5], ["Fig", 2]):
    s.append(row)
b.save(sys.argv[1])
PY
out=$(isql -b -d'|' "Excel 2007 Files" <<'SQL'
SELECT Name, Weight FROM [Fruit$] WHERE Weight > 1 ORDER BY Name
SQL
)
echo "$out"
expected='Fig|2
Äpfel|1.25'
[ "$out" = "$expected" ] || { echo "isql printed something else on the .xlsx; expected:"; echo "$expected"; exit 1; }
err=$(echo "INSERT INTO [Fruit\$] VALUES ('Lime', 1)" | isql -b -v "Excel 2007 Files" 2>&1 || true)
echo "$err" | grep -q 'rows cannot be added to sheet "Fruit"' || { echo "no refusal in: $err"; exit 1; }
isql -b "Excel 2007 Files" <<'SQL' >/dev/null
CREATE TABLE Veg (Name VARCHAR(50), Weight DOUBLE)
INSERT INTO Veg VALUES ('Leek', 0.75)
INSERT INTO Veg VALUES ('Kale', NULL)
SQL
/usr/bin/python3 - "$work/made.xlsx" <<'PY'
import sys, openpyxl
b = openpyxl.load_workbook(sys.argv[1])
assert b.sheetnames == ["Fruit", "Veg"], b.sheetnames
rows = [list(r) for r in b["Veg"].iter_rows(values_only=True)]
assert rows == [["Name", "Weight"], ["Leek", 0.75], ["Kale", None]], rows
rows = [list(r) for r in b["Fruit"].iter_rows(values_only=True)]
assert rows == [["Name", "Weight"], ["Äpfel", 1.25], ["Kiwi", 0.5], ["Fig", 2]], rows
print("openpyxl reads the sheet isql wrote into the .xlsx")
PY
