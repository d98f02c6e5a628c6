/*
 * Writes each delivered cell or label to the sink as one JSON object on its own line, keeping
 * nothing between calls except a reused scratch string for text decoding. Cell never refuses a
 * call.
 */
#include "call_lines.h"

#include "text_format.h"

namespace tqcli {

void CallLines::Label(const HostCall& call, std::string_view text) {
    m_sink.Put("{\"label\":");
    AppendJsonString(m_sink, m_text.View(text, m_scratch));
    m_sink.Put(",\"col\":");
    AppendInteger(m_sink, call.col);
    m_sink.Put("}\n");
    m_sink.Boundary();
}

bool CallLines::Cell(const HostCall& call, std::string_view text) {
    m_sink.Put("{\"row\":");
    AppendInteger(m_sink, call.row);
    m_sink.Put(",\"col\":");
    AppendInteger(m_sink, call.col);
    m_sink.Put(",\"type\":");
    AppendInteger(m_sink, call.typeCode);
    m_sink.Put(",\"value\":");
    if (call.type() == cdtText) {
        AppendJsonString(m_sink, m_text.View(text, m_scratch));
    } else if (!AppendNumber(m_sink, call.number)) {
        m_sink.Put("null");
    }
    m_sink.Put(",\"width\":");
    AppendInteger(m_sink, call.width);
    m_sink.Put(",\"decimals\":");
    AppendInteger(m_sink, call.decimals);
    m_sink.Put(",\"locale\":");
    AppendInteger(m_sink, call.localeId);
    m_sink.Put("}\n");
    // Marked only after the newline, so a boundary never falls inside an object.
    m_sink.Boundary();
    return true;
}

}  // namespace tqcli
