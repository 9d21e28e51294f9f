// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_session.h"

// Keeps one process-wide session, created on first use, that records the last configuration and
// counts the calls.
AudioSession &AudioSession::instance()
{
    static AudioSession session;
    return session;
}

QCoro::Task<> AudioSession::configure(AudioSessionConfiguration configuration)
{
    ++_configureCount;
    _configuration = std::move(configuration);
    co_return;
}
