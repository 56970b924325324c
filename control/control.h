// control/: the entry, the start-up checks, the work folder preparation, the
// copy with administrator rights, the run with its worker thread, the progress
// window's logic, the undo.
//
// How the control layer reports: a step answers whether the updater goes on,
// as bool (true: go on; StartUp, PrepareWorkFolder, PrepareRun,
// LocateAndIdentify, ResourceToFile: true when written). Whatever ends the run
// has already been shown to the user where it failed. The numbers that leave
// the process are written here: the descriptor's "CurStat" and "ErrorCode",
// and the entry's return: 0 (scripts read the outcome from "SKUpdate.ini"),
// but for a run with the unattended switch, which returns its outcome
// (control/exit_codes.h), and the copy with administrator rights (elevation.h).
// Each step that ends the run sets the run's outcome (run_log.h) where it
// knows it, and shows or logs why.
#pragma once
