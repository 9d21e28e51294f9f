// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Writes a file whole or not at all: the bytes go to "path.partial", every write is checked (a full
// disk or a file size limit cuts a write short without an error the first time), the file is
// flushed to disk when it is to be kept and then renamed over path. A reader of the audio cache never finds half a file
// under a chunk's name. Plain C++ with no Qt, for the worker and the program alike. Any thread.
namespace WholeFile {

// Whether the file must outlive a crash of the whole machine, or may be lost to one (a part of a
// chunk being made, joined into the chunk's file right after; a chunk's joined file, which its
// reader checks against its header and has made again when short): only a kept file is flushed to
// disk before it takes its name, which costs a disk round trip per file.
enum class Lifetime
{
    kept,
    transient
};

// The pieces one after the other, creating the parent folder first. False on any failure, and
// then neither the file nor its partial form is left behind (an older file at path stays).
bool write(const std::string &path, std::initializer_list<std::string_view> pieces, Lifetime lifetime = Lifetime::kept);

} // namespace WholeFile
