// Everything a host needs to import Excel workbooks with Tarquell.
#pragma once

#include "tarquell/export.h"
#include "tarquell/wintypes.h"
#include "tarquell/storage.h"
#include "tarquell/TQ_CString.h"
#include "tarquell/TQ_CArray.h"
#include "tarquell/TQ_Junction.h"
#include "tarquell/TQ_BaseFilter.h"
#include "tarquell/XLFormat.h"
#include "tarquell/TQ_ExcelFilter.h"

#define TARQUELL_VERSION_MAJOR 0
#define TARQUELL_VERSION_MINOR 1
#define TARQUELL_VERSION_PATCH 0
#define TARQUELL_VERSION "0.1.0"
