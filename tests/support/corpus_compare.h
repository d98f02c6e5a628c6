// Comparison of the cells this library delivers for a corpus workbook with
// the reference cells another reader found, after this library's
// conventions: 1900-system dates above day 60 one day lower, BIFF8 text as
// UTF-8, BIFF5 text in the workbook's code page.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/corpus_reference.h"
#include "compat/win_services.h"
#include "support/recording_junction.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace tqtest {

struct Tally {
    size_t cells = 0;   // reference cells with a value (blanks are not delivered)
    size_t agree = 0;
    size_t extra = 0;   // delivered where the reference has no value
    size_t sheets = 0, hidden = 0, unmatched = 0, skippedCells = 0;  // unmatched: no sheet directory (raw BIFF2-4)
    std::map<std::string, std::vector<std::string>> reasons;  // reason -> examples
    // Reference kind -> delivered type, over agreeing cells: the reference's
    // date guess is broader than this library's classification, so this is
    // reported, not compared.
    std::map<std::string, size_t> typing;

    void Disagree(const std::string& reason, const std::string& example) {
        auto& examples = reasons[reason];
        examples.push_back(example);
    }
};

inline bool Is1900Date(CellDataType type) {
    return type == cdtDate || type == cdtDayMonth || type == cdtMonthYear || type == cdtDateTime ||
           type == cdtDateTimeBuiltin;
}

// 8-bit text of a BIFF5 workbook as UTF-8, for comparison with the reference.
inline std::string CodePageToUtf8(const std::string& bytes, int32_t codePage) {
    if (bytes.empty()) return bytes;
    const UINT cp = static_cast<UINT>(TQ_ExcelFilter::ConversionCodePage(codePage));
    std::u16string wide(bytes.size() * 2 + 4, u'\0');
    const int units = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    if (units <= 0) return bytes;
    std::string out(static_cast<size_t>(units) * 4 + 4, '\0');
    const int n = WideCharToMultiByte(65001, 0, wide.data(), units, out.data(), static_cast<int>(out.size()),
                                      nullptr, nullptr);
    if (n <= 0) return bytes;
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string Describe(const JunctionEvent& e) {
    char buf[64];
    if (e.type == cdtText) return "t=2 \"" + e.text.substr(0, 40) + "\"";
    std::snprintf(buf, sizeof buf, "t=%d %.17g", static_cast<int>(e.type), e.number);
    return buf;
}

inline std::string DescribeRef(const Json& cell) {
    const Json& v = cell["value"];
    char buf[64];
    if (v.kind == Json::kString) return cell["ctype"].text + " \"" + v.text.substr(0, 40) + "\"";
    std::snprintf(buf, sizeof buf, "%s %.17g", cell["ctype"].text.c_str(), v.number);
    return buf;
}

// Compares one reference cell with what was delivered for it; returns the
// reason of a disagreement or "".
inline std::string Compare(const Json& ref, const JunctionEvent& got, bool biff5, int32_t codePage) {
    const std::string& ctype = ref["ctype"].text;
    const Json& value = ref["value"];
    if (ctype == "text") {
        if (got.type != cdtText) return "reference text, delivered type " + std::to_string(got.type);
        const std::string ours = biff5 ? CodePageToUtf8(got.text, codePage) : got.text;
        if (ours == value.text) return "";
        if (!ours.empty() && value.text.compare(0, ours.size(), ours) == 0) return "text: ours is a prefix";
        return "text differs";
    }
    if (ctype == "error") return got.type == cdtNone && got.number == 0.0 ? "" : "error cell delivered with a value";
    if (got.type == cdtText) return "reference " + ctype + ", delivered text";
    if (got.type == cdtNone) return "reference " + ctype + ", delivered without value";
    double expected = value.number;
    if (Is1900Date(got.type) && expected > 60.0) expected -= 1.0;
    if (got.number == expected) return "";
    if (std::fabs(got.number - expected) <= 1e-9 * std::max(1.0, std::fabs(expected))) return "number: rounding";
    if (Is1900Date(got.type) && got.number == value.number) return "number: day-60 rule not applied";
    return "number differs (" + ctype + ")";
}

struct SheetRef {
    int32_t directoryIndex = -1;
    std::string name;
    std::vector<const Json*> cells;
};

// The visible number of a sheet-directory index, as a host finds it in the
// sheet list it shows; -1 when the sheet is not visible.
class DirectoryFilter : public TQ_ExcelFilter {
public:
    int32_t VisibleNumberOf(int32_t directoryIndex) const {
        for (int32_t v = 0; v < m_waSheetIndex.GetSize(); ++v)
            if (m_waSheetIndex.GetAt(v) == directoryIndex) return v;
        return -1;
    }
};

// What the importing host asks for: the whole sheet (a rectangle of every
// row and column the format allows), or the rectangle the library offers, as
// a plain host and the command line take it.
enum class HostRectangle { kWholeSheet, kOffered };

// Imports every sheet the reference loaded (with `password` when given)
// and compares it cell by cell.
inline void CompareWorkbook(const std::string& file, const std::string& rel, const std::vector<Json>& lines,
                            Tally& tally, const char* password = nullptr,
                            HostRectangle rectangle = HostRectangle::kWholeSheet) {
    if (lines.empty()) return;
    const Json& head = lines[0];
    const bool biff5 = head["biff_version"].Int() < 80;
    const int32_t codePage = head["codepage"].Int();
    // The reference numbers the sheets it loaded, skipping chart sheets.
    std::vector<int32_t> loadable;
    const Json& bound = head["boundsheets"];
    for (size_t i = 0; i < bound.items.size(); ++i) {
        if (bound.items[i]["kind"].text != "chart") loadable.push_back(static_cast<int32_t>(i));
    }
    std::map<int, SheetRef> sheets;
    for (size_t i = 1; i < lines.size(); ++i) {
        const Json& line = lines[i];
        const int sheet = line["sheet"].Int();
        if (line.fields.count("row") == 0) {
            if (line["visibility"].Int() != 0 || line["kind"].text != "worksheet") {
                ++tally.hidden;
                continue;
            }
            SheetRef& ref = sheets[sheet];
            ref.name = line["name"].text;
            for (size_t k = 0; k < bound.items.size(); ++k) {
                if (bound.items[k]["name"].text == ref.name) ref.directoryIndex = static_cast<int32_t>(k);
            }
            // By position among the loadable sheets (names the reference's
            // directory walk decoded differently still match this way).
            if (sheet < static_cast<int>(loadable.size()) &&
                (ref.directoryIndex < 0 || bound.items[loadable[sheet]]["name"].text == ref.name)) {
                ref.directoryIndex = loadable[sheet];
            }
            continue;
        }
        auto it = sheets.find(sheet);
        if (line["ctype"].text == "blank") continue;
        if (it != sheets.end()) {
            it->second.cells.push_back(&line);
        } else {
            ++tally.skippedCells;
        }
    }
    for (auto& [number, ref] : sheets) {
        if (ref.directoryIndex < 0) {
            ++tally.unmatched;
            tally.skippedCells += ref.cells.size();
            continue;
        }
        ++tally.sheets;
        DirectoryFilter filter;
        if (password != nullptr) filter.SetFilePassword(password);
        RecordingJunction junction;
        if (rectangle == HostRectangle::kOffered) {
            // A host picks a visible sheet by number before the import, and
            // the import offers that sheet's used area.
            RECT extent;
            if (filter.IsFilePswdProtected(file.c_str()) != 0 || filter.ReadSheetNames() != 1 ||
                filter.SetFileStats(filter.VisibleNumberOf(ref.directoryIndex), extent) != 1) {
                tally.Disagree("sheet not measured", rel + " [" + ref.name + "]");
            }
        } else {
            junction.SetSheet(ref.directoryIndex);
        }
        junction.SetFirstRowNames(0);
        // Room for the longest text a cell holds (32,767 characters of up to
        // 3 UTF-8 bytes), as the command line gives its junction.
        junction.SetExportBuffer(TQ_Junction::kWholeTextBufferSize);
        if (rectangle == HostRectangle::kWholeSheet) {
            junction.SetMaxExtents(1u << 20, 1u << 14);
            junction.SetSelection(RECT{0, 0, (1 << 14) - 1, (1 << 20) - 1});
        }
        const int32_t rc = filter.DoImport(9, &junction, file.c_str(), 0, 0);
        std::map<std::pair<int32_t, int32_t>, const JunctionEvent*> got;
        for (const JunctionEvent& e : junction.Events()) {
            if (e.kind == JunctionEvent::kPut) got.emplace(std::make_pair(e.row, e.col), &e);
        }
        const std::string where = rel + " [" + ref.name + "]";
        for (const Json* cell : ref.cells) {
            ++tally.cells;
            const auto key = std::make_pair((*cell)["row"].Int(), (*cell)["col"].Int());
            const auto found = got.find(key);
            const std::string at = where + " " + std::to_string(key.first) + "," + std::to_string(key.second);
            if (found == got.end()) {
                tally.Disagree(rc != 0 ? "import failed, rc " + std::to_string(rc) : "not delivered",
                               at + ": " + DescribeRef(*cell));
                continue;
            }
            const std::string reason = Compare(*cell, *found->second, biff5, codePage);
            if (reason.empty()) {
                ++tally.agree;
                ++tally.typing[(*cell)["ctype"].text + " -> type " + std::to_string(found->second->type)];
            } else {
                tally.Disagree(reason, at + ": " + DescribeRef(*cell) + " | ours " + Describe(*found->second));
            }
            got.erase(found);
        }
        for (const auto& [key, e] : got) {
            ++tally.extra;
            tally.Disagree("extra: delivered, no reference value",
                           where + " " + std::to_string(key.first) + "," + std::to_string(key.second) + ": " +
                               Describe(*e));
        }
    }
}

}  // namespace tqtest
