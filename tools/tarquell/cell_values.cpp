#include "cell_values.h"

#include "cell_dates.h"
#include "text_format.h"

namespace tqcli {

void AppendFieldValue(std::string& out, const HostCall& call, std::string_view text, char delimiter) {
    switch (call.type()) {
    case cdtNone:
        return;
    case cdtText:
        AppendDelimitedField(out, text, delimiter);
        return;
    case cdtBoolean:
        out += call.number != 0 ? "TRUE" : "FALSE";
        return;
    default:
        if (AppendIsoDate(out, call.number, call.type())) return;
        AppendNumber(out, call.number);
        return;
    }
}

void AppendJsonValue(std::string& out, const HostCall& call, std::string_view text) {
    switch (call.type()) {
    case cdtNone:
        out += "null";
        return;
    case cdtText:
        AppendJsonString(out, text);
        return;
    case cdtBoolean:
        out += call.number != 0 ? "true" : "false";
        return;
    default: {
        std::string date;
        if (AppendIsoDate(date, call.number, call.type())) {
            AppendJsonString(out, date);
        } else if (!AppendNumber(out, call.number)) {
            out += "null";
        }
        return;
    }
    }
}

}  // namespace tqcli
