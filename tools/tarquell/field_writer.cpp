/*
 * Formats one cell per Append: the type picks the branch, and the output format fixed at
 * construction decides between JSON and delimited text.
 */
#include "field_writer.h"

#include "cell_values.h"
#include "text_format.h"

namespace tqcli {

// Only a reference to the decoder is kept, so it must outlive the writer.
FieldWriter::FieldWriter(const TextDecoder& text, OutputFormat format)
    : m_text(text),
      m_delimiter(format == OutputFormat::kTsv ? '\t' : ','),
      m_json(format == OutputFormat::kJson || format == OutputFormat::kJsonl) {}

void FieldWriter::Append(TextSink& out, CellDataType type, double number, std::string_view text) {
    if (type == cdtNumber) {
        // Not finite: an empty field, or null.
        if (!AppendNumber(out, number) && m_json) out.Put("null");
    } else if (type == cdtText) {
        // Decoding may use m_scratch, so two threads must not share a writer.
        std::string_view utf8 = m_text.View(text, m_scratch);
        if (m_json) {
            AppendJsonString(out, utf8);
        } else {
            AppendDelimitedField(out, utf8, m_delimiter);
        }
    } else if (m_json) {
        AppendJsonValue(out, type, number, std::string_view());
    } else {
        AppendFieldValue(out, type, number, std::string_view(), m_delimiter);
    }
}

}  // namespace tqcli
