// `cells` output: every PutCellValue and PutLabel call as one JSON object per
// line, in call order, written as the calls come:
//   {"row":R,"col":C,"type":T,"value":V,"width":W,"decimals":D,"locale":L}
//   {"label":TEXT,"col":C}
// value is the string for cdtText and otherwise the double as delivered
// (null when not finite).
#pragma once

#include <string>
#include <string_view>

#include "host_call.h"
#include "text_decode.h"
#include "text_sink.h"

namespace tqcli {

class CallLines : public CallHandler {
public:
    CallLines(TextSink& sink, const TextDecoder& text) : m_sink(sink), m_text(text) {}

    bool Cell(const HostCall& call, std::string_view text) override;
    void Label(const HostCall& call, std::string_view text) override;

private:
    TextSink& m_sink;
    const TextDecoder& m_text;
    std::string m_scratch;
};

}  // namespace tqcli
