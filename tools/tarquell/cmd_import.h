// The import that `cat` and `cells` share: open the workbook, choose the sheet
// and the rectangle, run DoImport through the program's junction.
#pragma once

#include <memory>

#include "failure.h"
#include "host_junction.h"
#include "options.h"
#include "progress.h"
#include "workbook.h"

namespace tqcli {

struct Import {
    std::unique_ptr<Workbook> book;
    std::unique_ptr<ProgressMeter> progress;
    std::unique_ptr<HostJunction> junction;
};

// On success the junction holds every call of the import.
Failure RunImport(const Options& options, Import& import);

}  // namespace tqcli
