#pragma once

// The archive root's default, `default_archive_root()`, is shared with the packing run
// and the command line, so it lives with the profile folder it is made from.
#include "platform/user_folders.h"
