// Test access to the filter's protected walks and members, and an in-memory
// workbook stream whose reads can be made to fail, so a walk is tested on the
// exact bytes a fixture gives it.
#pragma once

#include <cstring>
#include <string>

#include "tarquell/TQ_ExcelFilter.h"

namespace tqtest {

class MemoryStream : public IStream {
public:
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

    // From this offset on, a read delivers what lies before it and then fails.
    void FailReadsAt(size_t offset, HRESULT hr = STG_E_READFAULT) {
        failAt_ = offset;
        failHr_ = hr;
    }
    uint64_t Position() const { return pos_; }

    HRESULT Read(void* buffer, ULONG bytes, ULONG* bytesRead) override {
        ULONG got = 0;
        HRESULT hr = S_OK;
        uint64_t end = bytes_.size();
        if (failAt_ != kNever && failAt_ < end) end = failAt_;
        if (pos_ < end) got = static_cast<ULONG>(std::min<uint64_t>(bytes, end - pos_));
        if (got) std::memcpy(buffer, bytes_.data() + pos_, got);
        pos_ += got;
        if (got < bytes && failAt_ != kNever && pos_ >= failAt_) hr = failHr_;
        if (bytesRead) *bytesRead = got;
        return hr;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? int64_t(pos_) : int64_t(bytes_.size());
        const int64_t target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        pos_ = static_cast<uint64_t>(target);
        if (newPosition) newPosition->QuadPart = pos_;
        return S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

private:
    static constexpr size_t kNever = static_cast<size_t>(-1);
    std::string bytes_;
    uint64_t pos_ = 0;
    size_t failAt_ = kNever;
    HRESULT failHr_ = S_OK;
};

// A filter whose protected parts tests can reach. With a stream set, every
// pass runs over that stream in memory instead of over a file.
class Probe : public TQ_ExcelFilter {
public:
    using TQ_ExcelFilter::AllocStreamBuf;
    using TQ_ExcelFilter::CheckXLFilePswdProtection;
    using TQ_ExcelFilter::GetXLSize;
    using TQ_ExcelFilter::IsDataCellType;
    using TQ_ExcelFilter::IsExcelFileEx;
    using TQ_ExcelFilter::IsLTExcel5FileEx;
    using TQ_ExcelFilter::ReadControlBlock;
    using TQ_ExcelFilter::ReadRecordBody;
    using TQ_ExcelFilter::ReadXLSheetNames;
    using TQ_ExcelFilter::SeekPastBOF;
    using TQ_ExcelFilter::SetupSheetNames;
    using TQ_ExcelFilter::TryOpen;
    using TQ_ExcelFilter::XLSeekToPosition;
    using TQ_ExcelFilter::m_bBiff5Stream;
    using TQ_ExcelFilter::m_bBiff8Stream;
    using TQ_ExcelFilter::m_bFirstRowNames;
    using TQ_ExcelFilter::m_bInsertCells;
    using TQ_ExcelFilter::m_dwaSheetOffsets;
    using TQ_ExcelFilter::m_hrCoInit;
    using TQ_ExcelFilter::m_lCodePage;
    using TQ_ExcelFilter::m_lCurSheet;
    using TQ_ExcelFilter::m_lGlobalsPos;
    using TQ_ExcelFilter::m_lSheetCols;
    using TQ_ExcelFilter::m_lSheetCount;
    using TQ_ExcelFilter::m_lSheetRows;
    using TQ_ExcelFilter::m_lSSRow;
    using TQ_ExcelFilter::m_pStorage;
    using TQ_ExcelFilter::m_rcSelection;
    using TQ_ExcelFilter::m_saSheetNames;
    using TQ_ExcelFilter::m_szFileName;
    using TQ_ExcelFilter::m_vExternSheets;
    using TQ_ExcelFilter::m_vNamedRanges;
    using TQ_ExcelFilter::m_waSheetIndex;

    // Passes read this stream image (BIFF8 layouts when biff8) in memory.
    void UseStream(const std::string& bytes, bool biff8) {
        stream_ = bytes;
        streamBiff8_ = biff8;
        inMemory_ = true;
    }
    int passes = 0;

    std::string SheetName(int i) const { return m_saSheetNames.GetText(i); }

protected:
    int AccessExcelFile(const char* path, Pass pass) override {
        if (!inMemory_) return TQ_ExcelFilter::AccessExcelFile(path, pass);
        ++passes;
        s_hrLastErrorState = 0;
        m_bBiff8Stream = streamBiff8_ ? 1 : 0;
        m_bBiff5Stream = streamBiff8_ ? 0 : 1;
        MemoryStream stream(stream_);
        return pass ? (this->*pass)(&stream) : 1;
    }

private:
    bool inMemory_ = false;
    bool streamBiff8_ = true;
    std::string stream_;
};

// Runs the directory walk over a stream image.
inline int ReadDirectory(Probe& probe, const std::string& stream, bool biff8) {
    MemoryStream memory(stream);
    probe.m_bBiff8Stream = biff8 ? 1 : 0;
    probe.m_bBiff5Stream = biff8 ? 0 : 1;
    return probe.ReadXLSheetNames(&memory);
}

}  // namespace tqtest
