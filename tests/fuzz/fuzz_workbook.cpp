// An .xls file as another program may have saved it: read, and what the reader accepts it must
// be able to write back and read again unchanged.
#include "reports/xls/workbook.h"
#include "tests/fuzz/fuzzinput.h"

#include <cmath>
#include <cstdlib>

namespace {

// NaN is never equal to itself under ==, so two NaN numbers count as the same here; every other
// field must match exactly.
bool SameCell(const xls::Cell &A, const xls::Cell &B) {
    const bool SameNumber = A.Number == B.Number || (std::isnan(A.Number) && std::isnan(B.Number));
    return A.Kind == B.Kind && A.Text == B.Text && SameNumber && A.Code == B.Code &&
           A.Format == B.Format;
}

bool SameBook(const xls::Workbook &A, const xls::Workbook &B) {
    if (A.Date1904 != B.Date1904 || A.Sheets.size() != B.Sheets.size())
        return false;
    for (std::size_t i = 0; i < A.Sheets.size(); ++i) {
        const xls::Sheet &S = A.Sheets[i];
        const xls::Sheet &T = B.Sheets[i];
        if (S.Name != T.Name || S.Visibility != T.Visibility || S.ColumnWidths != T.ColumnWidths ||
            S.Cells.size() != T.Cells.size())
            return false;
        // The sizes are already known to be equal, so Jt stays in range while It walks S;
        // positions and cells are compared pair by pair in iteration order.
        for (auto It = S.Cells.begin(), Jt = T.Cells.begin(); It != S.Cells.end(); ++It, ++Jt)
            if (It->first != Jt->first || !SameCell(It->second, Jt->second))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    // Input that the reader rejects is not a failure; only an accepted book must survive the round
    // trip.
    const xls::ParseResult Read = xls::ParseWorkbook(FuzzBytes(Data, Size));
    if (!Read.Ok())
        return 0;
    // The written book must parse again and match the first reading field for field; otherwise
    // abort so the fuzzer keeps this input.
    const xls::ParseResult Again = xls::ParseWorkbook(xls::WriteWorkbook(Read.Book));
    if (!Again.Ok() || !SameBook(Read.Book, Again.Book))
        std::abort();
    return 0;
}
