#pragma once

#include <QByteArrayView>

namespace corvane {

// Writes all bytes to a file descriptor, going on after partial writes and
// interrupted calls. False (errno set) when the descriptor refuses them.
bool writeFully(int fd, QByteArrayView bytes);

} // namespace corvane
