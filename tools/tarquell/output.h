// Delivering a command's output. Standard output gets the text only when the
// command has succeeded, all at once. A file named with -o appears complete
// or not at all: the text goes, as it is made, to a temporary file beside it
// that is renamed over the target when the command has succeeded and removed
// otherwise.
#pragma once

#include <string>

#include "failure.h"
#include "text_sink.h"

namespace tqcli {

class OutputTarget : public TextSink {
public:
    // path "" or "-": standard output.
    explicit OutputTarget(const std::string& path);
    ~OutputTarget() override;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Creates the temporary file (nothing for standard output).
    bool Open(Failure* failure);
    // Writes what is left and puts the file in place.
    bool Commit(Failure* failure);

    void Expect(size_t bytes) override;

private:
    void Drain() override;
    bool ToFile() const { return !m_path.empty() && m_path != "-"; }

    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
    int m_error = 0;  // the first failed write
};

}  // namespace tqcli
