// One PutCellValue or PutLabel call of an import, and what receives them.
#pragma once

#include <cstdint>
#include <string_view>

#include <tarquell/tarquell.h>

namespace tqcli {

// 32 bytes a call: the buffered import keeps a million of them.
struct HostCall {
    enum Kind : uint8_t { kCell, kLabel };
    Kind kind;
    uint8_t typeCode;       // kCell: the CellDataType
    uint16_t width;         // kCell: CellFormatInfo as passed
    int16_t decimals;
    int32_t row;            // kCell: host row
    int32_t col;            // host column
    uint32_t localeId;
    uint32_t textLength;
    union {
        double number;        // kCell of every type but cdtText
        uint64_t textOffset;  // cdtText cells and labels, where a store keeps them
    };

    CellDataType type() const { return static_cast<CellDataType>(typeCode); }
    bool HasText() const { return kind == kLabel || typeCode == cdtText; }
};

// Receives the calls as the library makes them. `text` is the call's text
// as the library passed it (8-bit, not yet UTF-8); it is valid only during
// the call.
class CallHandler {
public:
    virtual ~CallHandler() = default;
    // After the rectangle is chosen, before the first call.
    virtual void Begin(const RECT& selection, bool firstRowNames) {
        (void)selection;
        (void)firstRowNames;
    }
    // false stops the import (DoImport then fails with -19).
    virtual bool Cell(const HostCall& call, std::string_view text) = 0;
    virtual void Label(const HostCall& call, std::string_view text) = 0;
};

}  // namespace tqcli
