// One cell's value as the text of its field in the table: what `cat` writes
// for it between the separators (CSV/TSV) or as a JSON value. The writer
// holds no state of the table, so that several threads may each format
// cells with their own writer.
#pragma once

#include <string>
#include <string_view>

#include <tarquell/tarquell.h>

#include "options.h"
#include "text_decode.h"
#include "text_sink.h"

namespace tqcli {

class FieldWriter {
public:
    FieldWriter(const TextDecoder& text, OutputFormat format);

    // number: the value of every type but cdtText; text: the text of a
    // cdtText cell as the library passed it (8-bit, not yet UTF-8).
    void Append(TextSink& out, CellDataType type, double number, std::string_view text);

    char Delimiter() const { return m_delimiter; }
    bool Json() const { return m_json; }

private:
    const TextDecoder& m_text;
    char m_delimiter;
    bool m_json;
    std::string m_scratch;
};

}  // namespace tqcli
