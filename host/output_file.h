// The files the host writes, through the Windows API rather than the C
// runtime: every write is checked, and a failure is named with the system's
// own reason (under Wine, the runtime reports a full disk as an invalid
// argument). Output is buffered a megabyte at a time.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// An output that cannot be written ends the run: `what` on stderr, status 1.
// A run whose outputs are cut short must never look like a finished one.
[[noreturn]] void FailOutput(const std::string& what);

// One output file, written from the start. A write or close that fails ends
// the run through FailOutput.
class OutputFile {
public:
    OutputFile(std::string path, const char* what) : path_(std::move(path)), what_(what) {}
    ~OutputFile();  // an early end: closed without its last buffer
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file; returns why it cannot be written, or "".
    std::string Open();
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Write(std::string_view text);
    // Writes what is buffered.
    void Flush();
    // Writes what is buffered and closes the file.
    void Close();

private:
    [[noreturn]] void Failed(DWORD error);

    std::string path_;
    const char* what_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string buffer_;
};

// Writes a whole small file (a frame, a sound); returns why it could not be
// written, or "".
std::string WriteWholeFile(const std::string& path, const char* what, std::string_view bytes);

// The system's text for a Windows error code, on one line.
std::string SystemErrorText(DWORD error);
