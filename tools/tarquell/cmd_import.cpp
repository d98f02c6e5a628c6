/*
 * Prepares and runs one import of a workbook sheet. OpenImport fills the Import with the book, the
 * visible sheet and the request; RunImport needs all three and adds the progress meter and the
 * junction that takes the calls of DoImport. Both stay in the Import afterwards, so a caller can
 * still ask the junction for the selection.
 */
#include "cmd_import.h"

namespace tqcli {
namespace {

// The workbook file types of the filter registry; either one imports.
constexpr int32_t kWorkbookFileType = 8;

Failure LimitFailure(const Options& options, const HostJunction& junction) {
    return MakeFailure(kExitHostLimit, options.file,
                       "the import needs a worksheet of " + std::to_string(junction.RequestedRows()) +
                           " rows and " + std::to_string(junction.RequestedCols()) +
                           " columns, more than " + (options.haveLimit ? "--limit " : "the limit ") +
                           std::to_string(options.limitRows) + "," + std::to_string(options.limitCols) +
                           " allows");
}

}  // namespace

Failure OpenImport(const Options& options, Import& import) {
    Failure failure;
    import.book = Workbook::Open(options.file, false, PasswordOf(options), &failure);
    if (!import.book) return failure;
    Workbook& book = *import.book;
    ImportRequest& request = import.request;
    if (options.haveName) {
        // A defined name gives both the sheet and the rectangle, so the sheet and range options
        // are not looked at in this branch.
        if (!book.ResolveName(options.name, &import.visible, &request.range, &failure)) return failure;
        request.haveRange = true;
    } else {
        if (!book.ResolveSheet(options, &import.visible, &failure)) return failure;
        request.haveRange = options.haveRange;
        request.range = options.range;
    }
    request.firstRowNames = options.header;
    request.limitRows = options.limitRows;
    request.limitCols = options.limitCols;
    return Failure();
}

Failure RunImport(const Options& options, Import& import, CallHandler& handler, CellPipeline* cells) {
    Workbook& book = *import.book;
    HostFilter& filter = book.Filter();
    // The import measures the selected sheet and offers its used area.
    filter.SelectSheet(import.visible);
    import.request.directoryIndex = filter.DirectoryIndex(import.visible);

    // Set before DoImport, whose work it governs. The request must be complete here too, directory
    // index included, since the junction is built from it, and the meter must exist before the
    // junction gets its pointer.
    TQ_ExcelFilter::SetImportThreads(options.threads);
    import.progress.reset(new ProgressMeter(options.progress, options.file));
    import.junction.reset(new HostJunction(import.request, handler, import.progress.get(), cells));
    int32_t result = filter.DoImport(kWorkbookFileType, import.junction.get(), options.file.c_str(),
                                     options.startRow, options.startCol);
    import.progress->Finish();
    if (result == 0) return Failure();
    // The result alone does not decide: -17 is reported as the limit only if the junction also
    // refused the size. Without that refusal it goes to the book's own explanation, like other
    // nonzero results.
    if (result == -17 && import.junction->Refused()) return LimitFailure(options, *import.junction);
    return book.ImportFailure(result);
}

}  // namespace tqcli
