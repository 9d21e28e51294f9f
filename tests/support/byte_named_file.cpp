// SPDX-License-Identifier: GPL-3.0-or-later
#include "byte_named_file.h"

#include "utils/local_file_name.h"

#include <fcntl.h>
#include <unistd.h>

// Opens and writes the file through its raw name bytes. The descriptor is closed even after a
// short write, and any failed step gives the empty string.
QString writeByteNamedFile(const QByteArray &path, const QByteArray &content)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0)
        return QString();
    const bool written = ::write(descriptor, content.constData(), size_t(content.size())) == content.size();
    return ::close(descriptor) == 0 && written ? LocalFileName::fromBytes(path) : QString();
}
