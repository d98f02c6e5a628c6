// The buffered import: every call kept, with a copy of its text (the
// transfer buffer is overwritten by the next cell), and the table made from
// them in row order afterwards. `cat` falls back to it when the cells do not
// come in row order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host_call.h"
#include "table_stream.h"

namespace tqcli {

class CallRecorder : public CallHandler {
public:
    bool Cell(const HostCall& call, std::string_view text) override;
    void Label(const HostCall& call, std::string_view text) override;

    // The labels in call order, then the cells sorted by row and column (a
    // position delivered twice: the later call last). false if the table
    // refused them, which it does not for sorted calls.
    bool Replay(TableStream& table, TableShape shape) const;

private:
    void Keep(HostCall call, std::string_view text);
    std::string_view Text(const HostCall& call) const {
        return std::string_view(m_text).substr(call.textOffset, call.textLength);
    }

    std::vector<HostCall> m_calls;
    std::string m_text;
};

}  // namespace tqcli
