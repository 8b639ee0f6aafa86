// What the platform sources share and the rest of the program does not see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/memory.h"

namespace draftsrt::platform {

// Refuses a file of size bytes when that is more than limit, before any
// memory is taken for it. Throws FileError naming the size.
void checkReadableSize(const std::string& path, std::uint64_t size, std::uint64_t limit);

// Makes room for bytes in buffer, keeping its first keep bytes; a file that
// does not fit in the memory the process can have fails, naming its size
// (fileSize). Throws FileError.
void reserveFor(const std::string& path, PageBuffer& buffer, std::size_t bytes, std::size_t keep,
                std::uint64_t fileSize);

// The error of a write through the C library's streams that just failed:
// errno, or on Windows the system's own code where it tells more (a closed
// pipe, which the C library reports as an invalid argument).
std::error_code streamWriteError() noexcept;

// Keeps the first failure of a write to standard output, for
// flushStandardOutput().
void noteStandardOutputFailure(std::error_code error) noexcept;

}  // namespace draftsrt::platform
