// IStorage over a storage of a compound file (the root, for what the library
// opens): stream lookup by name and the listing of its streams.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cfb/cfb_file.h"
#include "tarquell/storage.h"

namespace tq::cfb {

class Storage final : public IStorage {
public:
    Storage(std::shared_ptr<const File> file, uint32_t id, DWORD mode);

    HRESULT OpenStream(const char16_t* name, void* reserved1, DWORD mode, DWORD reserved2,
                       IStream** stream) override;
    HRESULT Stat(STATSTG* stat, DWORD statFlag) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // Names of the streams this storage holds, in directory order.
    std::vector<std::u16string> StreamNames() const;

private:
    ~Storage() override = default;

    std::shared_ptr<const File> file_;
    uint32_t id_;
    DWORD mode_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace tq::cfb
