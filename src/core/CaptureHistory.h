#pragma once

// The history of recent captures and the saving of captures into the user's folders.

#include "CaptureHistoryStore.h"
#include "CaptureRecord.h"
#include "CaptureSaver.h"
#include "FileError.h"
#include "FileNaming.h"
