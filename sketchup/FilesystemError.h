#pragma once
// The filesystem error of the readers and the export: the platform's, under its old name.
#include "platform/os/FilesystemError.h"

using FilesystemError = os::FilesystemError;
