// One workbook opened for Python: the source (a path, or bytes that the
// Python object holding them keeps alive), the filter with its directory,
// and the imports of its sheets. Nothing here touches Python objects, so
// every call can run without the interpreter lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "book_filter.h"
#include "problem.h"
#include "sheet_table.h"
#include "text.h"

namespace tqpy {

struct BookInfo {
    std::string generation;  // "BIFF5" or "BIFF8"
    std::vector<std::string> streams;
    int32_t codePage = 0;    // the CODEPAGE record, 0 when there is none
    bool encrypted = false;
    std::string encryption;  // "", "XOR", "RC4", "RC4 CryptoAPI", "unknown"
    bool defaultPassword = false;
};

struct NamedArea {
    std::string name;
    std::optional<std::string> sheet;  // the visible worksheet, none for another sheet
    RECT area;
};

class Book {
public:
    // `data` null: the file at `path`; else `size` bytes that stay alive and
    // unchanged while the book exists, named `path` in messages only.
    Book(std::string path, const void* data, size_t size);

    // Probes the source and reads the directory; a Problem when it cannot.
    Problem Open(const char* password);

    const std::string& Name() const { return m_path; }
    const BookInfo& Info() const { return m_info; }
    const std::vector<std::string>& SheetNames() const { return m_sheetNames; }
    const std::vector<NamedArea>& Names() const { return m_names; }

    // 1900 or 1904, from the globals pass.
    Problem DateSystem(int32_t* system);
    // The used area of a visible sheet from A1 (right < left when it is empty).
    Problem UsedArea(int32_t visible, RECT* area);
    // Imports a visible sheet, the whole used area from A1 or `range`.
    Problem Import(int32_t visible, const RECT* range, SheetTable* table);

    // Serialises the calls of several threads on one book (the filter keeps
    // a storage and tables between passes).
    std::mutex& Lock() { return m_lock; }

private:
    Problem ImportFailure(int32_t result);
    Problem EncryptedFailure();

    std::string m_path;
    const void* m_data;
    size_t m_size;
    bool m_passwordGiven = false;
    BookFilter m_filter;
    TextDecoder m_text;
    BookInfo m_info;
    std::vector<std::string> m_sheetNames;
    std::vector<NamedArea> m_names;
    std::mutex m_lock;
};

}  // namespace tqpy
