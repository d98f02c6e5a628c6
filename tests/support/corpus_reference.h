// Reads the reference cells another reader found in a corpus workbook
// (corpus/expected/<relpath>.jsonl.gz): one JSON object per line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tqtest {

// Just enough JSON for the reference lines: objects, arrays, strings,
// numbers, true/false/null.
struct Json {
    // The kind tells which member holds the value: number for numbers and for booleans (1 or 0),
    // text for strings, items for arrays, fields for objects. A new Json is null with all of them
    // empty.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    // A missing key, or a value that is no object, yields one shared null instead of an error.
    // Lookups can therefore be chained: on a line without "a", line["a"]["b"].Int() is 0.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        const auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
    // Cuts the fraction off, so 3.9 gives 3. A true gives 1, while null and strings give 0 because
    // their number is untouched. The number must fit an int.
    int Int() const { return static_cast<int>(number); }
};

class JsonParser {
public:
    // Only a reference to the text is kept, so the string must outlive the parser.
    explicit JsonParser(const std::string& text) : s_(text) {}
    // Reads one value and stops right behind it, which leaves a line's newline unread. Pass a new
    // Json: strings and arrays are appended to what out already holds.
    bool Parse(Json& out) { return Value(out); }

private:
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    // Moves on only after a full match, so that Value can try the next word at the same place. The
    // position must not lie past the end of the text, or compare throws.
    bool Literal(const char* word) {
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    // Splits a code point into six-bit groups behind a lead byte that tells the length. For
    // example 0x20AC takes the three-byte branch and becomes E2 82 AC.
    static void AppendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool Hex4(unsigned& v) {
        if (i_ + 4 > s_.size()) return false;
        v = static_cast<unsigned>(std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16));
        i_ += 4;
        return true;
    }
    // Starts on the opening quote and ends just past the closing one. Bytes outside escapes are
    // copied as they are, so UTF-8 in the text passes through unchanged. Text that ends before the
    // closing quote is a failure.
    bool String(std::string& out) {
        ++i_;  // opening quote
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            c = s_[i_++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
                        i_ += 2;
                        unsigned lo = 0;
                        if (!Hex4(lo)) return false;
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
                            // 0x200 = 0x1F600.
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            // The high half has no partner, so it becomes the replacement
                            // character, and the second escape is appended after it as a character
                            // of its own.
                            AppendUtf8(out, 0xFFFD);
                            cp = lo;
                        }
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        // A surrogate half standing alone has no valid UTF-8 form.
                        cp = 0xFFFD;
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                default: out += c; break;
            }
        }
        if (i_ >= s_.size()) return false;
        ++i_;
        return true;
    }
    // Picks the form by the first character after white space and calls itself for nested values.
    // After a false, out may be partly filled.
    bool Value(Json& out) {
        Space();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') {
            out.kind = Json::kObject;
            ++i_;
            Space();
            if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
            for (;;) {
                Space();
                if (i_ >= s_.size() || s_[i_] != '"') return false;
                std::string key;
                if (!String(key)) return false;
                Space();
                if (i_ >= s_.size() || s_[i_++] != ':') return false;
                if (!Value(out.fields[key])) return false;
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    // A comma must be followed by another key: in {"a":1,} the next round finds
                    // the brace instead of a quote and fails.
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == '}';
            }
        }
        if (c == '[') {
            out.kind = Json::kArray;
            ++i_;
            Space();
            if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
            for (;;) {
                // The element is parsed in place. The reference stays valid because the nested
                // call grows the element's own vectors, not this one.
                out.items.emplace_back();
                if (!Value(out.items.back())) return false;
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == ']';
            }
        }
        if (c == '"') {
            out.kind = Json::kString;
            return String(out.text);
        }
        if (Literal("true")) return out.kind = Json::kBool, out.number = 1, true;
        if (Literal("false")) return out.kind = Json::kBool, true;
        if (Literal("null")) return out.kind = Json::kNull, true;
        const char* start = s_.c_str() + i_;
        char* end = nullptr;
        // The end pointer shows how much was a number. If it has not moved, the text is no JSON
        // value at all.
        out.number = std::strtod(start, &end);
        if (end == start) return false;
        out.kind = Json::kNumber;
        i_ += static_cast<size_t>(end - start);
        return true;
    }

    const std::string& s_;
    size_t i_ = 0;
};

// Every line of a gzip-compressed JSON-lines file, parsed; false when the
// file cannot be read or a line does not parse.
inline bool ReadJsonLines(const std::string& path, std::vector<Json>& lines) {
    const std::string command = "zcat '" + path + "'";
    // The deleter closes the pipe and waits for the child process on every way out of the
    // function.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return false;
    std::string line;
    char chunk[65536];
    bool ok = true;
    while (std::fgets(chunk, sizeof chunk, pipe.get())) {
        // fgets delivers at most 65535 bytes at a time, so a line of 100000 bytes arrives in two
        // pieces and is parsed only once its newline is there.
        line += chunk;
        if (line.empty() || line.back() != '\n') continue;
        Json value;
        if (JsonParser(line).Parse(value)) {
            lines.push_back(std::move(value));
        } else {
            // Reading goes on after a bad line, so the good lines behind it are still delivered
            // along with the false.
            ok = false;
        }
        line.clear();
    }
    if (!line.empty()) {
        Json value;
        if (JsonParser(line).Parse(value)) lines.push_back(std::move(value));
    }
    return ok;
}

}  // namespace tqtest
