// Delivering a command's output. Nothing reaches the destination unless the
// command succeeds, and the text never sits in memory whole:
// - a file named with -o (a regular file, or none yet) appears complete or
//   not at all: the text goes, as it is made, to a temporary file beside it
//   that is renamed over the target when the command has succeeded and
//   removed otherwise;
// - standard output, and a device or pipe named with -o (/dev/null,
//   /dev/stdout, a FIFO), which is written in place and never replaced: the
//   text goes to an unnamed temporary file in $TMPDIR that is copied to the
//   destination when the command has succeeded. An output that fits the
//   memory buffer goes there directly, without the file; so does all output
//   to the null device, which keeps nothing.
// Until Commit, Rewind throws the text away so that it can be made again.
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

    // Creates the temporary file beside a named file, or opens the device or
    // pipe (nothing for standard output).
    bool Open(Failure* failure);
    // Writes what is left and puts it in place.
    bool Commit(Failure* failure);

    bool Rewind() override;

private:
    void Drain() override;
    bool ToStdout() const { return m_path.empty() || m_path == "-"; }
    std::string Name() const { return ToStdout() ? "standard output" : m_path; }
    bool CommitInPlace();

    std::string m_path;
    std::string m_temp;    // the temporary file beside a named file
    int m_fd = -1;         // that file, or the unnamed one of an in-place output
    int m_target = -1;     // the device or pipe written in place
    bool m_inPlace = false;
    bool m_direct = false;  // the null device, written as the text is made
    int m_error = 0;       // the first failed write
};

}  // namespace tqcli
