// The import that `cat` and `cells` share: open the workbook, choose the sheet
// and the rectangle, run DoImport through the program's junction.
#pragma once

#include <memory>

#include "failure.h"
#include "host_call.h"
#include "host_junction.h"
#include "options.h"
#include "progress.h"
#include "workbook.h"

namespace tqcli {

struct Import {
    std::unique_ptr<Workbook> book;
    ImportRequest request;
    int32_t visible = 0;  // the sheet, as a visible-sheet number
    std::unique_ptr<ProgressMeter> progress;
    std::unique_ptr<HostJunction> junction;
};

// Opens the workbook and finds the sheet and the rectangle.
Failure OpenImport(const Options& options, Import& import);

// Runs the import of an opened workbook, every call to `handler`, or the
// cells to `cells` when there is a pipeline.
Failure RunImport(const Options& options, Import& import, CallHandler& handler, CellPipeline* cells = nullptr);

}  // namespace tqcli
