// SPDX-License-Identifier: GPL-3.0-or-later
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Builds the file under a second name and renames it into place once it is complete. One flag, ok,
// carries success from step to step, so after a failure the later steps are skipped, except
// closing and removing the partial file.
bool writeAll(int fd, std::string_view bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A short count is not an error by itself: the next write reports why (ENOSPC, EFBIG).
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool WholeFile::write(const std::string &path, std::initializer_list<std::string_view> pieces, Lifetime lifetime)
{
    std::error_code error;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const std::string_view piece : pieces)
        ok = ok && writeAll(fd, piece);
    ok = ok && (lifetime == Lifetime::transient || ::fdatasync(fd) == 0);
    // Closing stands on the left of && so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    // rename() replaces an older file at path in one step, both names being in one folder.
    ok = ok && ::rename(partial.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(partial.c_str());
    return ok;
}
