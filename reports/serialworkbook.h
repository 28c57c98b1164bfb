#pragma once

#include "reports/logreport.h"
#include "reports/xls/workbook.h"

#include <QDate>

// The layout of the daily workbook: one sheet, columns A to E with their widths, the header
// row, and one row per device with the date and four text cells.
xls::Workbook NewSerialWorkbook();

// Puts the record in the row below the used rows of the first sheet, dated Today; false when
// the sheet has no row left.
bool AppendSerialRecord(xls::Workbook &Book, const TSerialRecord &ARec, const QDate &Today);
