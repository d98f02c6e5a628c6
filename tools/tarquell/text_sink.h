// Where a command's text goes while it is made. The writers append to
// `text` and mark the end of every row or record; a sink that writes as it
// goes (the -o file) takes the text there once enough has gathered, so a
// large table never sits in memory whole.
#pragma once

#include <cstddef>
#include <string>

namespace tqcli {

class TextSink {
public:
    virtual ~TextSink() = default;

    std::string text;

    void Boundary() {
        if (text.size() >= kChunk) Drain();
    }
    // The writer's estimate of what it will append.
    virtual void Expect(size_t bytes) { text.reserve(text.size() + bytes); }

protected:
    static constexpr size_t kChunk = 1 << 20;
    virtual void Drain() {}
};

}  // namespace tqcli
