// The compiled half of the tarquell package: workbooks opened from a path or
// from bytes, sheets imported into tables without the interpreter lock, and
// the tables turned into Python rows, cells and DataFrame columns.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "book.h"
#include "cell_values.h"
#include "frame_columns.h"

namespace py = pybind11;
using namespace tqpy;

namespace {

// What the import freed (the shared strings, the decoding threads' buffers,
// much of it in those threads' own heaps) goes back to the system before the
// conversion to Python objects, which would otherwise come on top of it.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Set by the Python layer: raises the exception of a Problem's kind.
py::object g_raise;

const char* KindName(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::kNoFile: return "no_file";
    case ProblemKind::kIsDirectory: return "is_directory";
    case ProblemKind::kUnreadable: return "unreadable";
    case ProblemKind::kNotWorkbook: return "not_workbook";
    case ProblemKind::kOldGeneration: return "old_generation";
    case ProblemKind::kEncrypted: return "encrypted";
    case ProblemKind::kPasswordNeeded: return "password_needed";
    case ProblemKind::kWrongPassword: return "wrong_password";
    case ProblemKind::kDamaged: return "damaged";
    case ProblemKind::kNoMemory: return "no_memory";
    default: return "internal";
    }
}

[[noreturn]] void Raise(const Problem& problem, const std::string& name) {
    if (g_raise) g_raise(KindName(problem.kind), name, problem.reason, static_cast<uint32_t>(problem.hr), problem.error);
    throw std::runtime_error(name + ": " + problem.reason);
}

// The bytes of a workbook in memory: held through the buffer protocol for
// as long as the book reads them, so that they are neither copied nor
// resized or freed meanwhile.
class HeldBuffer {
public:
    explicit HeldBuffer(py::handle source) {
        if (PyObject_GetBuffer(source.ptr(), &m_view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
        m_held = true;
    }
    ~HeldBuffer() {
        if (m_held) PyBuffer_Release(&m_view);
    }
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;
    const void* data() const { return m_view.buf; }
    size_t size() const { return static_cast<size_t>(m_view.len); }

private:
    Py_buffer m_view{};
    bool m_held = false;
};

class NativeTable {
public:
    SheetTable table;
};

class NativeBook {
public:
    // path: the file's name as the file system has it (bytes), when `source` is None.
    NativeBook(const std::string& name, py::bytes path, py::object source, py::object password) : m_name(name) {
        if (!source.is_none()) m_buffer = std::make_unique<HeldBuffer>(source);
        m_book = std::make_unique<Book>(m_buffer ? name : std::string(path), m_buffer ? m_buffer->data() : nullptr,
                                        m_buffer ? m_buffer->size() : 0);
        std::string secret;
        const bool havePassword = !password.is_none();
        if (havePassword) secret = password.cast<std::string>();
        Problem problem;
        {
            py::gil_scoped_release unlocked;
            problem = m_book->Open(havePassword ? secret.c_str() : nullptr);
        }
        if (problem) Raise(problem, name);
    }

    const std::string& Name() const { return m_name; }

    py::list SheetNames() const {
        py::list names;
        for (const std::string& n : m_book->SheetNames()) names.append(py::str(n));
        return names;
    }

    // [(name, sheet or None, (top, left, bottom, right))]
    py::list Names() const {
        py::list names;
        for (const NamedArea& n : m_book->Names()) {
            py::object sheet = n.sheet ? py::object(py::str(*n.sheet)) : py::object(py::none());
            names.append(py::make_tuple(py::str(n.name), sheet,
                                        py::make_tuple(n.area.top, n.area.left, n.area.bottom, n.area.right)));
        }
        return names;
    }

    py::dict Info() {
        int32_t dateSystem = 0;
        Problem problem;
        {
            Using use(*this);
            py::gil_scoped_release unlocked;
            problem = m_book->DateSystem(&dateSystem);
        }
        if (problem) Raise(problem, Name());
        const BookInfo& info = m_book->Info();
        py::dict d;
        d["generation"] = info.generation;
        d["streams"] = py::tuple(py::cast(info.streams));
        d["code_page"] = info.codePage;
        d["date_system"] = dateSystem;
        d["encrypted"] = info.encrypted;
        d["encryption"] = info.encryption.empty() ? py::object(py::none()) : py::object(py::str(info.encryption));
        d["default_password"] = info.defaultPassword;
        return d;
    }

    // (top, left, bottom, right); bottom < top for an empty sheet.
    py::tuple UsedArea(int32_t visible) {
        CheckSheet(visible);
        RECT area{0, 0, -1, -1};
        Problem problem;
        {
            Using use(*this);
            py::gil_scoped_release unlocked;
            problem = m_book->UsedArea(visible, &area);
        }
        if (problem) Raise(problem, Name());
        return py::make_tuple(area.top, area.left, area.bottom, area.right);
    }

    std::unique_ptr<NativeTable> Import(int32_t visible, py::object range) {
        CheckSheet(visible);
        RECT rect{0, 0, 0, 0};
        const bool haveRange = !range.is_none();
        if (haveRange) {
            auto r = range.cast<std::tuple<int32_t, int32_t, int32_t, int32_t>>();
            rect.top = std::get<0>(r), rect.left = std::get<1>(r), rect.bottom = std::get<2>(r), rect.right = std::get<3>(r);
        }
        auto table = std::make_unique<NativeTable>();
        Problem problem;
        {
            Using use(*this);
            py::gil_scoped_release unlocked;
            problem = m_book->Import(visible, haveRange ? &rect : nullptr, &table->table);
            ReturnFreedMemory();
        }
        if (problem) Raise(problem, Name());
        return table;
    }

private:
    // One thread at a time: the filter holds a storage and tables between
    // its passes. Taken with the interpreter lock held.
    class Using {
    public:
        explicit Using(NativeBook& book) : m_hold(book.m_book->Lock(), std::try_to_lock) {
            if (!m_hold.owns_lock()) {
                throw std::runtime_error("this Workbook is in use by another thread; a Workbook serves one "
                                         "thread at a time (open the file once per thread)");
            }
        }

    private:
        std::unique_lock<std::mutex> m_hold;
    };

    void CheckSheet(int32_t visible) const {
        if (visible < 0 || static_cast<size_t>(visible) >= m_book->SheetNames().size())
            throw py::index_error("no visible worksheet " + std::to_string(visible));
    }

    std::string m_name;
    // Declared before the book, so that the bytes outlive the storage over them.
    std::unique_ptr<HeldBuffer> m_buffer;
    std::unique_ptr<Book> m_book;
};

// The cyclic garbage collector held off for a scope (as it was before, after).
class CollectorPause {
public:
#if PY_VERSION_HEX >= 0x030A0000
    CollectorPause() : m_wasEnabled(PyGC_Disable() == 1) {}
    ~CollectorPause() {
        if (m_wasEnabled) PyGC_Enable();
    }
#else
    CollectorPause() : m_wasEnabled(false) {}
#endif
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool m_wasEnabled;
};

py::list Row(const NativeTable& t, int32_t row, int32_t width, Style style) {
    py::list values(width);
    for (int32_t c = 0; c < width; ++c) {
        PyObject* item = CellObject(t.table, row, c, style);
        if (!item) throw py::error_already_set();
        PyList_SET_ITEM(values.ptr(), c, item);
    }
    return values;
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The compiled part of tarquell (use the tarquell package instead).";
    if (!InitCellValues()) throw py::error_already_set();

    m.def("_set_raiser", [](py::object raiser) { g_raise = raiser; });
    m.def("_library_version", [] { return std::string(TARQUELL_VERSION); });
    // Release the raiser before the interpreter goes away.
    auto atexit = py::module_::import("atexit");
    atexit.attr("register")(py::cpp_function([] { g_raise = py::object(); }));

    py::class_<NativeTable>(m, "Table")
        .def_property_readonly("top", [](const NativeTable& t) { return t.table.top; })
        .def_property_readonly("left", [](const NativeTable& t) { return t.table.left; })
        .def_property_readonly("height", [](const NativeTable& t) { return t.table.height; })
        .def_property_readonly("width", [](const NativeTable& t) { return t.table.width; })
        .def_property_readonly("filled_rows", [](const NativeTable& t) { return t.table.filledRows; })
        .def_property_readonly("filled_cols", [](const NativeTable& t) { return t.table.filledCols; })
        .def_property_readonly("cells", [](const NativeTable& t) { return t.table.cells; })
        // Rows [start, stop) as lists of `width` values (or a given width).
        .def("rows", [](const NativeTable& t, int32_t start, int32_t stop, int32_t width, bool pandas) {
            // Nothing made here refers back to anything: the collector need
            // not look for cycles while a chunk of lists is made.
            const CollectorPause pause;
            py::list rows;
            for (int32_t r = start; r < stop; ++r) rows.append(Row(t, r, width, pandas ? Style::kPandas : Style::kPython));
            return rows;
        })
        // The cells of rows [start, stop), row by row: (row, col, value) in the table's places.
        .def("cells_of_rows", [](const NativeTable& t, int32_t start, int32_t stop) {
            const CollectorPause pause;
            py::list cells;
            const int32_t cols = t.table.ColumnCount();
            for (int32_t r = start; r < stop; ++r) {
                for (int32_t c = 0; c < cols; ++c) {
                    if (t.table.TypeAt(r, c) == kNoCell) continue;
                    py::object value = py::reinterpret_steal<py::object>(CellObject(t.table, r, c, Style::kPython));
                    if (!value) throw py::error_already_set();
                    cells.append(py::make_tuple(r, c, value));
                }
            }
            return cells;
        })
        .def("frame_columns", [](NativeTable& t, int32_t first, int32_t last, const std::vector<int32_t>& cols) {
            const CollectorPause pause;
            return FrameColumns(t.table, first, last, cols);
        });

    py::class_<NativeBook>(m, "Book")
        .def(py::init<const std::string&, py::bytes, py::object, py::object>(), py::arg("name"), py::arg("path"),
             py::arg("source"), py::arg("password"))
        .def_property_readonly("name", &NativeBook::Name)
        .def("sheet_names", &NativeBook::SheetNames)
        .def("names", &NativeBook::Names)
        .def("info", &NativeBook::Info)
        .def("used_area", &NativeBook::UsedArea)
        .def("import_sheet", &NativeBook::Import, py::arg("visible"), py::arg("range") = py::none());
}
