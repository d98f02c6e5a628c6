/*
 * Writes one cell value to the sink as delimited field text or as JSON, in the form its type calls
 * for. Dates and numbers are formed directly in room taken from the sink, and count as output once
 * Advance gets their end.
 */
#include "cell_values.h"

#include "cell_dates.h"
#include "text_format.h"

namespace tqcli {

void AppendFieldValue(TextSink& out, CellDataType type, double number, std::string_view text, char delimiter) {
    switch (type) {
    case cdtNone:
        return;
    case cdtText:
        AppendDelimitedField(out, text, delimiter);
        return;
    case cdtBoolean:
        out.Put(number != 0 ? std::string_view("TRUE") : std::string_view("FALSE"));
        return;
    case cdtNumber:
        AppendNumber(out, number);
        return;
    default: {
        // The number starts again at p when no date was written, over the same bytes. If neither
        // writer gives an end, nothing is advanced and the field stays empty.
        char* p = out.Room(kDateRoom + kNumberRoom);
        char* end = WriteIsoDate(p, number, type);
        if (!end) end = WriteNumber(p, number);
        if (end) out.Advance(end);
        return;
    }
    }
}

void AppendJsonValue(TextSink& out, CellDataType type, double number, std::string_view text) {
    switch (type) {
    case cdtNone:
        out.Put("null");
        return;
    case cdtText:
        AppendJsonString(out, text);
        return;
    case cdtBoolean:
        out.Put(number != 0 ? std::string_view("true") : std::string_view("false"));
        return;
    default: {
        // An ISO date has no character that JSON escapes.
        char* p = out.Room(kDateRoom + kNumberRoom + 2);
        // Starts one byte in, leaving p[0] for the opening quote; the 2 extra bytes of room are
        // the quotes.
        char* end = WriteIsoDate(p + 1, number, type);
        if (end) {
            *p = '"';
            *end++ = '"';
        } else {
            // From p, not p + 1: a number goes out unquoted.
            end = WriteNumber(p, number);
        }
        if (end) {
            out.Advance(end);
        } else {
            out.Put("null");
        }
        return;
    }
    }
}

}  // namespace tqcli
