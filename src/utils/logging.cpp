// SPDX-License-Identifier: GPL-3.0-or-later
#include "logging.h"

// Defines the log categories, each a variable with the dotted name by which logging rules select
// it.
Q_LOGGING_CATEGORY(lcShell, "quillwave.shell")
Q_LOGGING_CATEGORY(lcStorage, "quillwave.storage")
Q_LOGGING_CATEGORY(lcImport, "quillwave.import")
Q_LOGGING_CATEGORY(lcSpeech, "quillwave.speech")
Q_LOGGING_CATEGORY(lcPlayback, "quillwave.playback")
Q_LOGGING_CATEGORY(lcModels, "quillwave.models")
