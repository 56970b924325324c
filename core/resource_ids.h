// The ids of the updater's own resources, shared by the updater, which reads
// them, and skpack, which writes them into an updater.
#pragma once

#include "core/core.h"

// The three "DATA" resources of an update.
const int kDescriptorResource = 1000;  // "SKUpdate.ini" in the work folder
const int kFileListResource = 1001;    // "temp1.cab", the file list
const int kPackedStoreResource = 1002; // the packed-file store

// The items of the progress window, dialog template 1.
const int kStatusItem = 1;
const int kCountItem = 2;
const int kProgressBarItem = 3;
