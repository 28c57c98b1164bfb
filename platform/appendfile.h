#pragma once

#include <QString>
#include <string_view>

namespace platform {

// A file opened for reading and writing, created when missing, written at its end.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    bool Open(const QString &path);
    bool IsOpen() const { return FHandle >= 0; }
    // One write call; a short or failed write is not reported.
    void Write(std::string_view bytes);
    // All the bytes or none: after a failed or short write the file is cut back to its old end,
    // so it never ends in half a record. Sound only while no one else appends (hold a lock).
    // Returns false with the OS's text in ErrorText.
    bool WriteWhole(std::string_view bytes, QString &ErrorText);
    void Close();

private:
    int FHandle = -1;
};

} // namespace platform
