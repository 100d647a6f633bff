/*
 * Gathers output in memory and hands it to WriteFile in bulk, turning failures into one-line
 * messages. An OutputFile must be opened before anything is written; Write then fills the buffer,
 * and Flush empties it to the handle. Failures to open, and those in WriteWholeFile, return to the
 * caller as text, while a later failure in an OutputFile goes through Failed and does not return.
 */
#include "output_file.h"

#include <cstdio>

namespace {

constexpr size_t BufferBytes = 1 << 20;

std::string Problem(const std::string& path, const char* what, DWORD error)
{
    return path + ": cannot write the " + what + ": " + SystemErrorText(error);
}

}  // namespace

void FailOutput(const std::string& what)
{
    std::fprintf(stderr, "kelmora-host: %s\n", what.c_str());
    // ExitProcess bypasses exit(), so the C streams are flushed here first.
    std::fflush(nullptr);
    ExitProcess(1);
}

std::string SystemErrorText(DWORD error)
{
    char text[256];
    // No arguments are passed for a message's %1 inserts, so they must be left unexpanded.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) --length;
    if (length == 0) return "Windows error " + std::to_string(error);
    return std::string(text, length);
}

OutputFile::~OutputFile()
{
    if (IsOpen()) CloseHandle(handle_);
}

std::string OutputFile::Open()
{
    handle_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (!IsOpen()) return Problem(path_, what_, GetLastError());
    buffer_.reserve(BufferBytes);
    return "";
}

void OutputFile::Write(std::string_view text)
{
    if (text.size() > BufferBytes - buffer_.size()) Flush();
    buffer_.append(text);
}

void OutputFile::Flush()
{
    // WriteFile counts in a DWORD and may take less than it is given, so each pass resumes at
    // `done`.
    for (size_t done = 0; done < buffer_.size();) {
        DWORD wrote = 0;
        const DWORD chunk = DWORD(std::min<size_t>(buffer_.size() - done, 1u << 30));
        if (!WriteFile(handle_, buffer_.data() + done, chunk, &wrote, nullptr)) Failed(GetLastError());
        // A success that wrote nothing would otherwise repeat forever.
        if (wrote == 0) Failed(ERROR_DISK_FULL);
        done += wrote;
    }
    buffer_.clear();
}

void OutputFile::Close()
{
    Flush();
    HANDLE handle = handle_;
    // Cleared before closing, so the destructor cannot close the handle again.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) Failed(GetLastError());
}

void OutputFile::Failed(DWORD error) { FailOutput(Problem(path_, what_, error)); }

std::string WriteWholeFile(const std::string& path, const char* what, std::string_view bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Problem(path, what, GetLastError());
    DWORD wrote = 0;
    const bool written = WriteFile(file, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
    // Read before CloseHandle, which could replace the last error.
    const DWORD error = written ? 0 : GetLastError() ? GetLastError() : ERROR_DISK_FULL;
    const bool closed = CloseHandle(file);
    if (!written) return Problem(path, what, error);
    if (!closed) return Problem(path, what, GetLastError());
    return "";
}
