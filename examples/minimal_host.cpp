// The smallest complete Tarquell host: a junction that prints every cell it
// receives, and the four calls that import the first visible worksheet.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <tarquell/tarquell.h>

class PrintingJunction : public TQ_Junction {
public:
    // The default transfer buffer of 4096 bytes cuts longer texts; this size
    // holds the longest text a cell can have.
    PrintingJunction() : TQ_Junction(1) { SetExportBuffer(kWholeTextBufferSize); }

    // No limit of the host's own (the default reports the last size it was given).
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override {
        rows = cols = INT32_MAX;
        return 1;
    }
    // Keep the whole used area; take the first row as data, not as labels.
    void ChooseSelection(RECT*, int32_t*, int* firstRowNames) override { *firstRowNames = 0; }

    // The value lives in the transfer buffer only during this call.
    int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo*) override {
        if (type == cdtText) {
            std::printf("%d,%d\ttext\t%s\n", row, col, static_cast<const char*>(value));
        } else {
            double number;
            std::memcpy(&number, value, sizeof number);
            std::printf("%d,%d\ttype %d\t%.15g\n", row, col, static_cast<int>(type), number);
        }
        return 1;  // stored
    }
    int GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) override { return 0; }
};

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: minimal_host WORKBOOK.xls\n");
        return 2;
    }
    TQ_ExcelFilter filter;
    PrintingJunction junction;
    RECT usedArea;
    // The password check names the file for the directory pass that follows.
    if (filter.IsFilePswdProtected(argv[1]) || !filter.ReadSheetNames() || !filter.SetFileStats(0, usedArea)) {
        std::fprintf(stderr, "%s: encrypted, or no readable worksheet\n", argv[1]);
        return 1;
    }
    int32_t result = filter.DoImport(8, &junction, argv[1], 0, 0);  // 8: a workbook; cells from host A1
    if (result != 0) {
        std::fprintf(stderr, "%s: import failed with %d (HRESULT 0x%08X)\n", argv[1], static_cast<int>(result),
                     static_cast<unsigned>(static_cast<HRESULT>(TQ_ExcelFilter::s_hrLastErrorState)));
        return 1;
    }
    return 0;
}
