REM Makes lo_pivot_table.xls (see PROVENANCE.md): LibreOffice Calc builds a DataPilot (pivot
REM table) "Sales" on the sheet Report over Data!A1:D9 and saves the workbook as "MS Excel 97"
REM to the path in the environment variable PIVOT_OUT. Put this Sub into the Standard library's
REM Module1 of a user profile (user/basic/Standard/Module1.xba; soffice makes the profile on its
REM first run with it), then run
REM   PIVOT_OUT=/tmp/lo_pivot_table.xls soffice --headless --norestore \
REM     -env:UserInstallation=file:///tmp/profile "macro:///Standard.Module1.MakePivot"
Sub MakePivot
  Dim hidden(0) As New com.sun.star.beans.PropertyValue
  hidden(0).Name = "Hidden" : hidden(0).Value = True
  doc = StarDesktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, hidden())
  sheets = doc.Sheets
  sheets.getByIndex(0).Name = "Data"
  sheets.insertNewByName("Report", 1)
  data = sheets.getByName("Data")
  data.getCellRangeByName("A1:D9").setDataArray(Array( _
    Array("Region", "Product", "Quarter", "Amount"), _
    Array("North", "Apples", "Q1", 10), Array("South", "Apples", "Q1", 20), _
    Array("North", "Pears", "Q1", 5), Array("South", "Pears", "Q2", 7), _
    Array("East", "Apples", "Q2", 12), Array("East", "Pears", "Q2", 3), _
    Array("North", "Apples", "Q2", 8), Array("South", "Pears", "Q1", 4)))
  report = sheets.getByName("Report")
  tables = report.getDataPilotTables()
  desc = tables.createDataPilotDescriptor()
  desc.setSourceRange(data.getCellRangeByName("A1:D9").getRangeAddress())
  fields = desc.getDataPilotFields()
  f = fields.getByIndex(0) : f.Orientation = com.sun.star.sheet.DataPilotFieldOrientation.ROW
  f = fields.getByIndex(1) : f.Orientation = com.sun.star.sheet.DataPilotFieldOrientation.COLUMN
  f = fields.getByIndex(2) : f.Orientation = com.sun.star.sheet.DataPilotFieldOrientation.PAGE
  f = fields.getByIndex(3) : f.Orientation = com.sun.star.sheet.DataPilotFieldOrientation.DATA
  f.Function = com.sun.star.sheet.GeneralFunction.SUM
  tables.insertNewByName("Sales", report.getCellByPosition(0, 0).getCellAddress(), desc)
  Dim store(0) As New com.sun.star.beans.PropertyValue
  store(0).Name = "FilterName" : store(0).Value = "MS Excel 97"
  doc.storeToURL(ConvertToURL(Environ("PIVOT_OUT")), store())
  doc.close(True)
End Sub
